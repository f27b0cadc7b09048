"""Runs the benchmark suites and prints their table: main.py PROGRAM_FOLDER [SUITE...] [--NAME=VALUE...]

The options are for the suites that take any (see each of them).
"""

import os
import sys
import tempfile

import distance
import local
import remote
import window
from harness import Bench

# Each takes a Bench and yields Rows.
SUITES = {"local": local.run, "scale": local.scale, "remote": remote.run, "window": window.run,
          "remote-distance": distance.run}


def make_home(folder):
    for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
        os.environ[variable] = tempfile.mkdtemp(dir=folder)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"


def main(programs, *words):
    suites = [word for word in words if not word.startswith("--")]
    options = dict(word[2:].partition("=")[::2] for word in words if word.startswith("--"))
    print("| Case | Measured | Result | At most | |\n|---|---|---|---|---|", flush=True)
    for suite in suites or SUITES:
        with tempfile.TemporaryDirectory() as folder:
            make_home(folder)
            for row in SUITES[suite](Bench(programs, folder, options)):
                verdict = "met" if row.value <= row.limit else "MISSED"
                print(f"| {row.name} | {row.details} | {row.value:.2f}{row.unit} "
                      f"| {row.limit}{row.unit} | {verdict} |", flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
