"""Backups to servers at a distance, against sftp and lftp. Needs root.

The servers run in a network namespace of their own, joined to the client's by a link that delays
each direction: a hub with a tap device on the client's side, and a filter that delays the frames
between the hub and a tap device on the servers' side. The options (see main.py) are `delays` in
milliseconds each way, `files`, `kinds` (sftp, ftp, network) and `rounds`.

The round trips per small file are counted, at the first delay, in runs of their own: a relay
between Pellimor and the server (see turns.py) would slow the runs that are timed.
"""

import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import time
from contextlib import ExitStack, contextmanager
from functools import partial

import harness
from harness import (FTP, NETWORK, SFTP, SMALL_FILES_PER_FOLDER, Location, Row, local,
                     make_small_files, measure, verify)
from remote import (FTP_PORT, NETWORK_PORT, PASSWORD, SFTP_PORT, USER, is_listening, lftp,
                    running, serving, sftp)
from turns import counting

CLONE_NEWNET = 0x40000000
CLIENT, SERVER = "10.201.0.1", "10.201.0.2"
LARGE_MEGABYTES = 256
TRANSFERS = 4
# The fewer files of the runs that count round trips are this part of the small files.
FEW_PART = 10


def ip(*arguments, namespace=None):
    prefix = ["ip", "netns", "exec", namespace] if namespace else []
    subprocess.run([*prefix, "ip", *arguments], check=True)


def wait_for(condition, what, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"Failed: {what}")
        time.sleep(0.05)


def end_group(pid_file):
    """Ends the processes of a group that this bench started, if it has begun."""
    try:
        os.killpg(int(pid_file.read_text()), signal.SIGKILL)
    except (FileNotFoundError, ValueError, ProcessLookupError):
        pass


@contextmanager
def namespace(name):
    ip("netns", "add", name)
    try:
        yield name
    finally:
        ip("netns", "delete", name)


@contextmanager
def delayed_link(folder, delay):
    """Yields the namespace of the servers; this process is in the client's meanwhile."""
    tag = f"pellimor-bench-{os.getpid()}-{delay}"
    with ExitStack() as stack:
        client = stack.enter_context(namespace(f"{tag}-client"))
        server = stack.enter_context(namespace(f"{tag}-server"))
        logs = folder / "link"
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir()
        hub, filter_pid = logs / "hub.pid", logs / "filter.pid"
        stack.callback(end_group, hub)
        stack.callback(end_group, filter_pid)
        with open(logs / "hub.log", "wb") as log:
            subprocess.run(["ip", "netns", "exec", client, "vde_switch", "--daemon", "--hub",
                            "--tap", "near", "--sock", logs / "hub", "--pidfile", hub],
                           stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True)
        wait_for(hub.exists, "vde_switch")
        # The filter ends when its input does; its shell leads a group of its own.
        with open(logs / "filter.log", "wb") as log:
            script = (f'echo $$ >"{filter_pid}"; '
                      f'sleep infinity | wirefilter -v "{logs}/hub:tap://far" -d {delay}')
            subprocess.run(["ip", "netns", "exec", server, "setsid", "-f", "sh", "-c", script],
                           stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True)
        for name, device, address in ((client, "near", CLIENT), (server, "far", SERVER)):
            wait_for(lambda: subprocess.run(["ip", "netns", "exec", name, "ip", "link", "show",
                                             device], capture_output=True).returncode == 0,
                     f"tap device {device}")
            ip("link", "set", "lo", "up", namespace=name)
            ip("address", "add", f"{address}/24", "dev", device, namespace=name)
            ip("link", "set", device, "up", namespace=name)
        stack.enter_context(entered(client))
        yield server


@contextmanager
def entered(name):
    libc = ctypes.CDLL(None, use_errno=True)
    with open("/proc/self/ns/net") as home, open(f"/run/netns/{name}") as target:
        if libc.setns(target.fileno(), CLONE_NEWNET) != 0:
            raise SystemExit("The distance benchmarks need root.")
        try:
            yield
        finally:
            libc.setns(home.fileno(), CLONE_NEWNET)


def make_large_file(folder):
    folder.mkdir(parents=True)
    with open(folder / "large.dat", "wb") as file:
        for _ in range(LARGE_MEGABYTES):
            file.write(os.urandom(1 << 20))
    return folder


def median(function, rounds):
    return statistics.median(function().seconds for _ in range(rounds))


class Place:
    """One kind of server, with the peers that copy to it and the folder that they copy to."""

    def __init__(self, bench, name, location, peers, unchanged_peer, peer_trips):
        """`peer_trips` are the round trips per small file of a peer with one connection."""
        self.bench, self.name, self.location = bench, name, location
        self.peers, self.unchanged_peer, self.peer_trips = peers, unchanged_peer, peer_trips
        self.target = bench.folder / "target"
        # A Network PC is always at the file server's own port.
        self.port = location[1] or NETWORK_PORT

    def backup(self, source):
        place = Location(self.location[0], SERVER, f"{self.target}/", *self.location[1:])
        return self.bench.backup(local(source), place)

    def first(self, command, source):
        return self.bench.first_backup(command, source, self.target)

    def unchanged(self, command, source, rounds):
        """The median time of runs after a first one."""
        self.first(command, source)
        seconds = []
        for _ in range(rounds):
            # Two runs of a task never share a second, and that wait is not what is measured.
            time.sleep(1)
            seconds.append(measure(command).seconds)
            verify(source, self.target)
        return statistics.median(seconds)

    def trips_per_file(self, many, few):
        """Counts Pellimor's round trips in first Backups of two sets of small files: those of the
        login and of the history files are the same in both, and cancel out. `many` and `few` are
        the sets' folders and their numbers of files."""
        (many_folder, many_files), (few_folder, few_files) = many, few
        with counting(SERVER, self.port) as counter:
            self.first(self.backup(many_folder), many_folder)
            many_turns = counter.turns()
            self.first(self.backup(few_folder), few_folder)
            few_turns = counter.turns() - many_turns
        return (many_turns - few_turns) / (many_files - few_files)


def against_peers(place, ours, measure_peer, rounds):
    """Pellimor's median time and each peer's."""
    return median(ours, rounds), {name: median(lambda: measure_peer(tool), rounds)
                                  for name, tool in place.peers}


def ratio_row(name, limit, our_time, peers):
    """Pellimor's time against the fastest of the peers."""
    details = ", ".join(f"{peer} {seconds:.2f} s" for peer, seconds in peers.items())
    return Row(name, f"{our_time:.2f} s, {details}", our_time / min(peers.values()), limit)


def places(bench):
    ssh = partial(sftp, host=SERVER)
    over = partial(lftp, host=SERVER, transfers=TRANSFERS)
    name = f"lftp -P {TRANSFERS}"
    return {
        "sftp": Place(bench, "SFTP", (SFTP, SFTP_PORT, USER, PASSWORD),
                      [("sftp", ssh), (name, partial(over, over_sftp=True))],
                      partial(over, over_sftp=True), 3),
        "ftp": Place(bench, "FTP", (FTP, FTP_PORT, USER, PASSWORD),
                     [(name, over)], over, 6),
        "network": Place(bench, "Network PC", (NETWORK, 0, "", PASSWORD), [("sftp", ssh)],
                         partial(over, over_sftp=True), 3),
    }


@contextmanager
def servers(bench, server):
    prefix = ["ip", "netns", "exec", server]
    file_server = [*prefix, bench.programs.parent / "test-bin/BareFileServer", PASSWORD]
    with (serving(bench, "sshd", SFTP_PORT, SERVER, prefix),
          serving(bench, "vsftpd", FTP_PORT, SERVER, prefix),
          running(file_server, NETWORK_PORT, SERVER)):
        yield


def measure_place(place, delay, small, large, rounds, files):
    """The rows for one kind of server at one delay."""
    ours = place.backup(small)
    our_time, peers = against_peers(
        place, lambda: place.first(ours, small),
        lambda tool: place.first(tool(place.bench, small, place.target), small), rounds)
    heading = f"{place.name}, {delay} ms each way"
    rows = [ratio_row(f"{heading}, {files:,} small files", 1.0, our_time, peers)]

    unchanged_peer = place.unchanged_peer(place.bench, small, place.target)
    rows.append(ratio_row(f"{heading}, unchanged", 1.0, place.unchanged(ours, small, rounds),
                          {f"lftp -P {TRANSFERS}": place.unchanged(unchanged_peer, small,
                                                                   rounds)}))

    large_ours = place.backup(large)
    rows.append(ratio_row(f"{heading}, one file of {LARGE_MEGABYTES} MB", 1.1, *against_peers(
        place, lambda: place.first(large_ours, large),
        lambda tool: place.first(tool(place.bench, large, place.target), large), rounds)))
    return rows


def options(bench):
    option = bench.options.get
    return ([int(delay) for delay in option("delays", "10,30").split(",")],
            int(option("files", "500")), option("kinds", "sftp,ftp,network").split(","),
            int(option("rounds", str(harness.ROUNDS))))


def run(bench):
    delays, files, kinds, rounds = options(bench)
    small = make_small_files(bench.folder / "small", files)
    few_files = max(1, files // FEW_PART)
    # In as many folders as the small files, so that the folders' own round trips cancel out too.
    few = make_small_files(bench.folder / "few", few_files, SMALL_FILES_PER_FOLDER // FEW_PART)
    large = make_large_file(bench.folder / "large")
    known = places(bench)
    trips = {}
    for delay in delays:
        with delayed_link(bench.folder, delay) as server, servers(bench, server):
            wait_for(lambda: is_listening(SERVER, NETWORK_PORT), "the file server")
            for kind in kinds:
                yield from measure_place(known[kind], delay, small, large, rounds, files)
                if delay == delays[0] and files > few_files:
                    trips[kind] = known[kind].trips_per_file((small, files), (few, few_files))
    for kind, count in trips.items():
        yield Row(f"{known[kind].name}, round trips per small file",
                  f"counted from the requests at {delays[0]} ms, summed over connections", count,
                  known[kind].peer_trips, "")
