"""Backups between local folders, against rsync."""

import shutil
import time

from harness import Row, compare, local, make_large_files, make_small_files, measure

KEPT_STEPS = 10


def rsync(source, target):
    return ["rsync", "-rt", "--delete", "--exclude=/Pellimor_*", f"{source}/", target]


def cp(source, target):
    return ["cp", "-r", "--", f"{source}/.", target]


def again(command):
    # Two runs of a task never share a second, and that wait is not what is being measured.
    time.sleep(1)
    return measure(command)


def compare_first(bench, name, limit, source, tool="rsync", command=rsync):
    ours, theirs = bench.folder / "ours", bench.folder / "theirs"
    backup = bench.backup(local(source), local(ours))
    return compare(name, limit, lambda: bench.first_backup(backup, source, ours),
                   tool, lambda: bench.first_backup(command(source, theirs), source, theirs))


def compare_unchanged(bench, name, limit, source, fast_scan):
    backup = bench.backup(local(source), local(bench.folder / "ours"), fast_scan=fast_scan)
    # A new task finds the copies of another there, and its first run asks before it replaces them.
    again(backup + ["accept"])
    return compare(name, limit, lambda: again(backup),
                   "rsync", lambda: again(rsync(source, bench.folder / "theirs")))


def run(bench):
    small = make_small_files(bench.folder / "small", 100_000)
    yield compare_first(bench, "100,000 small files, first Backup", 0.6, small)
    yield compare_unchanged(bench, "100,000 small files, unchanged", 0.6, small, True)
    yield compare_unchanged(bench, "The same without fast scan", 1.0, small, False)
    large = make_large_files(bench.folder / "large")
    yield compare_first(bench, "Four files of 256 MB", 1.0, large, "cp -r", cp)


def with_kept_steps(bench, count):
    """The first Backup of `count` files, and an unchanged one once all its steps are kept."""
    source = make_small_files(bench.folder / "source", count) if count else bench.folder / "source"
    source.mkdir(exist_ok=True)
    target = bench.folder / "target"
    backup = bench.backup(local(source), local(target), kept_steps=KEPT_STEPS)
    first = bench.first_backup(backup, source, target)
    for _ in range(KEPT_STEPS):
        last = again(backup)
    shutil.rmtree(source)
    shutil.rmtree(target)
    return first, last


def bytes_per_file(run, empty_run, count):
    return (run.peak_megabytes - empty_run.peak_megabytes) * 1024 * 1024 / count


def scale(bench):
    """Ten times the files may cost ten times the time, and a fifth more for noise. Memory is
    counted above what a Backup of an empty Source takes."""
    empty_first, empty_last = with_kept_steps(bench, 0)
    first, last = with_kept_steps(bench, 100_000)
    for name, run, empty_run in [("first Backup", first, empty_first),
                                 ("10 steps", last, empty_last)]:
        details = f"{run.peak_megabytes:.1f} MB, empty Source {empty_run.peak_megabytes:.1f} MB"
        yield Row(f"Memory, 100,000 files, {name}", details,
                  bytes_per_file(run, empty_run, 100_000), 200, " B per file")

    big_first, big_last = with_kept_steps(bench, 1_000_000)
    for name, small, big in [("first Backup", first.seconds, big_first.seconds),
                             ("unchanged, 10 steps", last.seconds, big_last.seconds)]:
        details = f"{big:.1f} s, for 100,000 files {small:.1f} s"
        yield Row(f"1,000,000 files, {name}", details, big / small, 12)
    yield Row("1,000,000 files, memory, 10 steps", f"for 100,000 files {last.peak_megabytes:.1f} MB",
              big_last.peak_megabytes, 200, " MB")
