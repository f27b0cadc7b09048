"""First Backups to servers on the loopback interface, against sftp and lftp. Needs root."""

import ctypes
import os
import socket
import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

from harness import (FTP, NETWORK, SFTP, Location, compare, local, make_large_files,
                     make_small_files)

SERVE = Path(__file__).resolve().parent.parent / "tests/support/serve"
HOST, USER, PASSWORD = "127.0.0.1", "tester", "bench"
SFTP_PORT, FTP_PORT, NETWORK_PORT = 2200, 2100, 54545
CLONE_NEWNET = 0x40000000


def make_network_private():
    if ctypes.CDLL(None).unshare(CLONE_NEWNET) != 0:
        raise SystemExit("The remote benchmarks need root, for a network of their own.")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def is_listening(host, port):
    with socket.socket() as probe:
        return probe.connect_ex((host, port)) == 0


@contextmanager
def running(command, port, host=HOST, env=None):
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=env) as server:
        try:
            while not is_listening(host, port):
                if server.poll() is not None:
                    raise SystemExit(f"Failed: {command}")
                time.sleep(0.05)
            yield
        finally:
            server.kill()


def serving(bench, kind, port, host=HOST, prefix=()):
    """`prefix` is a command that the server runs under."""
    return running([*prefix, SERVE, kind, str(port), bench.folder, PASSWORD], port, host,
                   {**os.environ, "SERVE_ADDRESS": host})


def ssh_key(bench):
    key = bench.folder / "key"
    if not key.exists():
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        key.with_suffix(".pub").rename(bench.folder / "authorized_keys")
    return key


def ssh_options(bench):
    return ["-F", os.devnull, "-i", ssh_key(bench), "-o", "StrictHostKeyChecking=no",
            "-o", f"UserKnownHostsFile={os.devnull}"]


def sftp(bench, source, target, host=HOST):
    batch = bench.folder / "batch"
    batch.write_text(f'@put -r "{source}/." "{target}"\n')
    return ["sftp", "-q", *ssh_options(bench), "-b", batch, "-P", str(SFTP_PORT),
            f"{USER}@{host}"]


def lftp(bench, source, target, host=HOST, transfers=1, over_sftp=False):
    """`lftp mirror -R`, over FTP or SFTP, with `transfers` files at once."""
    if over_sftp:
        program = " ".join(["ssh", "-a", "-x", *map(str, ssh_options(bench))])
        setup, url = f'set sftp:connect-program "{program}"; ', f"sftp://{host}:{SFTP_PORT}"
    else:
        setup, url = "", f"ftp://{host}:{FTP_PORT}"
    return ["lftp", "--norc", "-u", f"{USER},{PASSWORD}",
            "-e", f'{setup}mirror -R -P {transfers} "{source}" "{target}"; exit', url]


def compare_first(bench, name, limit, source, place, tool):
    target = bench.folder / "target"
    kind, port, user = place
    backup = bench.backup(local(source), Location(kind, HOST, f"{target}/", port, user, PASSWORD))
    command = tool(bench, source, target)
    return compare(name, limit, lambda: bench.first_backup(backup, source, target),
                   tool.__name__, lambda: bench.first_backup(command, source, target))


def run(bench):
    make_network_private()
    sources = [("3,200 small files", make_small_files(bench.folder / "small", 3200)),
               ("four files of 256 MB", make_large_files(bench.folder / "large"))]
    kinds = [("SFTP", (SFTP, SFTP_PORT, USER), sftp, (2.0, 1.25)),
             ("FTP", (FTP, FTP_PORT, USER), lftp, (2.0, 1.25)),
             ("Network PC", (NETWORK, 0, ""), sftp, (1.5, 1.0))]
    file_server = [bench.programs.parent / "test-bin/BareFileServer", PASSWORD]
    with (serving(bench, "sshd", SFTP_PORT), serving(bench, "vsftpd", FTP_PORT),
          running(file_server, NETWORK_PORT)):
        for kind, place, tool, limits in kinds:
            for (files, source), limit in zip(sources, limits):
                yield compare_first(bench, f"{kind}, {files}", limit, source, place, tool)
