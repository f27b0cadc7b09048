"""How long the main window keeps its user waiting, with a task of 100,000 files."""

import os
import subprocess

from harness import Row, empty, make_small_files, verify


def run(bench):
    source = make_small_files(bench.folder / "source", 100_000)
    target = bench.folder / "target"
    empty(target)
    os.sync()  # Or the first run would flush the files that were just made.
    output = subprocess.check_output([bench.programs / "timewindow", source, target], text=True)
    verify(source, target)
    for line in output.splitlines():
        name, seconds = line.split("\t")
        limit = 1.0 if name.startswith("Stop") else 0.25
        yield Row(name, "100,000 files, in the main window", float(seconds), limit, " s")
