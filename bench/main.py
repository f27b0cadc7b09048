"""Runs the benchmark suites and prints their table: main.py PROGRAM_FOLDER [SUITE...] [--NAME=VALUE...]

The options are for the suites that take any (see each of them). With --record, each row that was
measured also takes the place of the row of the same case in docs/performance.md.
"""

import os
import sys
import tempfile
from pathlib import Path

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


PERFORMANCE_NOTES = Path(__file__).resolve().parent.parent / "docs" / "performance.md"


def line(row):
    verdict = "met" if row.value <= row.limit else "MISSED"
    return (f"| {row.name} | {row.details} | {row.value:.2f}{row.unit} | {row.limit}{row.unit} "
            f"| {verdict} |")


def record(lines):
    """Puts each line in place of the one of its case in the notes, and names those it lacks."""
    by_case = {text.split(" | ")[0]: text for text in lines}
    kept = PERFORMANCE_NOTES.read_text().split("\n")
    for index, text in enumerate(kept):
        case = text.split(" | ")[0]
        if text.startswith("| ") and case in by_case:
            kept[index] = by_case.pop(case)
    PERFORMANCE_NOTES.write_text("\n".join(kept))
    for case in by_case:
        print(f"Not in {PERFORMANCE_NOTES.name}, so not recorded: {case[2:]}", file=sys.stderr)


def main(programs, *words):
    suites = [word for word in words if not word.startswith("--")]
    options = dict(word[2:].partition("=")[::2] for word in words if word.startswith("--"))
    recording = options.pop("record", None) is not None
    print("| Case | Measured | Result | At most | |\n|---|---|---|---|---|", flush=True)
    lines = []
    for suite in suites or SUITES:
        with tempfile.TemporaryDirectory() as folder:
            make_home(folder)
            for row in SUITES[suite](Bench(programs, folder, options)):
                lines.append(line(row))
                print(lines[-1], flush=True)
    if recording:
        record(lines)


if __name__ == "__main__":
    main(*sys.argv[1:])
