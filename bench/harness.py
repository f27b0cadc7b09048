"""What the benchmark suites share: test data, task files, timing and the rows of the table."""

import os
import random
import shutil
import statistics
import struct
import subprocess
import time
import uuid
from dataclasses import dataclass
from pathlib import Path

LOCAL, FTP, SFTP, DRIVE, NETWORK = range(5)
ROUNDS = 3
SMALL_FILES_PER_FOLDER = 100


@dataclass
class Row:
    """One line of the table: `value` is to be at most `limit`."""

    name: str
    details: str
    value: float
    limit: float
    unit: str = "x"


@dataclass
class Location:
    kind: int
    host: str
    root: str = ""
    port: int = 0
    user: str = ""
    password: str = ""


@dataclass
class Measurement:
    seconds: float
    peak_megabytes: float


def local(path):
    return Location(LOCAL, str(path))


def make_small_files(folder, count, per_folder=SMALL_FILES_PER_FOLDER):
    """Files of 0 to 8 KB."""
    generator = random.Random(count)
    for index in range(count):
        parent = folder / f"folder{index // per_folder:05}"
        if index % per_folder == 0:
            parent.mkdir(parents=True)
        contents = generator.randbytes(generator.randint(0, 8192))
        (parent / f"file{index:07}.dat").write_bytes(contents)
    return folder


def make_large_files(folder):
    """Four files of 256 MB."""
    folder.mkdir(parents=True)
    for index in range(4):
        with open(folder / f"large{index}.dat", "wb") as file:
            for _ in range(256):
                file.write(os.urandom(1 << 20))
    return folder


def empty(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)


def verify(source, copy):
    """A fast run counts only when it made a true copy."""
    subprocess.run(["diff", "-rq", "-x", "Pellimor_*", source, copy], check=True)


def measure(command):
    """Times a command and the `sync` after it."""
    os.sync()
    start = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    os.sync()
    seconds = time.monotonic() - start
    if status != 0:
        raise SystemExit(f"Failed: {command}")
    return Measurement(seconds, usage.ru_maxrss / 1024)


def compare(name, limit, ours, tool, theirs):
    """The ratio of the median times of two functions that each return a Measurement."""
    rounds = [(ours().seconds, theirs().seconds) for _ in range(ROUNDS)]
    our_time, their_time = map(statistics.median, zip(*rounds))
    details = f"{our_time:.2f} s, {tool} {their_time:.2f} s"
    return Row(name, details, our_time / their_time, limit)


def _string(text):
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def _location(place):
    return (_string(place.host) + _string(place.password) + struct.pack(">i", place.port)
            + _string(place.root) + _string(place.user) + struct.pack(">i", place.kind))


class Bench:
    """The built programs and a work folder, which is also their home."""

    def __init__(self, programs, folder, options=None):
        self.programs = Path(programs).resolve()
        self.folder = Path(folder)
        self.options = options or {}

    def backup(self, source, target, kept_steps=0, fast_scan=True):
        """The command that runs a new Backup task. Fast scan is what the wizard would set."""
        no_date = struct.pack(">IIb", 0, 0xFFFFFFFF, -1)
        manual_schedule = bytes(13 * 4 + 1)
        source_wins, precision, normal_priority = 4, 15, 3
        task_id = f"{{{uuid.uuid4()}}}"
        path = self.folder / f"{task_id}.tsk"
        path.write_bytes(
            _string("319dc89e-0915-4336-8a4f-bfcca3286cd9") + struct.pack(">i", 1)
            + _string("Bench") + _string(task_id) + no_date + no_date + struct.pack(">i", 0)
            + _location(source) + _location(target)
            + struct.pack(">i??4i", 0, False, kept_steps > 0, 0, kept_steps, 0, 0)
            + struct.pack(">ii?i", fast_scan, source_wins, False, precision) + _string("")
            + struct.pack(">ii", normal_priority, 0) + manual_schedule)
        return [self.programs / "runtask", path]

    @staticmethod
    def first_backup(command, source_folder, target_folder):
        """Measures `command` on an empty Target, and checks the copy."""
        (source_folder / "Pellimor_History.dat").unlink(missing_ok=True)
        empty(target_folder)
        measurement = measure(command)
        verify(source_folder, target_folder)
        return measurement
