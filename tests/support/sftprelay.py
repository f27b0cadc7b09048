"""sftprelay.py: the SFTP service of the sshd that `serve` runs as "sshd-unordered".

It runs OpenSSH's sftp-server, and hands it the requests that arrive together in the reverse order,
but those on one handle in theirs, as the protocol demands of every server. The server's answers
then come out of order, as they may from a server that works on several requests at once.

A rename to the name "stubborn", and the removal of a folder of that name, are refused as if they
were not allowed, without reaching the server, so that a test can have a change fail to be undone.
"""

import os
import select
import struct
import subprocess

SERVER = "/usr/lib/openssh/sftp-server"
CLOSE, READ, WRITE, FSTAT, FSETSTAT, READDIR, RMDIR, RENAME, EXTENDED = 4, 5, 6, 8, 10, 12, 15, 18, 200
ON_A_HANDLE = {CLOSE, READ, WRITE, FSTAT, FSETSTAT, READDIR}
EXTENSIONS_ON_A_HANDLE = {b"fsync@openssh.com", b"fstatvfs@openssh.com"}
STATUS, PERMISSION_DENIED = 101, 3
REFUSED_NAME = b"stubborn"


def string(packet, offset):
    (size,) = struct.unpack_from(">I", packet, offset)
    return packet[offset + 4 : offset + 4 + size], offset + 4 + size


def handle(packet):
    """The handle that a request names, or None. The packet starts with its type and number."""
    if packet[0] in ON_A_HANDLE:
        return string(packet, 5)[0]
    if packet[0] == EXTENDED:
        name, offset = string(packet, 5)
        if name in EXTENSIONS_ON_A_HANDLE:
            return string(packet, offset)[0]
    return None


def refusal(packet):
    """The answer that refuses the request, or None for one that goes to the server."""
    if packet[0] == RENAME:
        path = string(packet, string(packet, 5)[1])[0]
    elif packet[0] == RMDIR:
        path = string(packet, 5)[0]
    else:
        return None
    if os.path.basename(path) != REFUSED_NAME:
        return None
    (number,) = struct.unpack_from(">I", packet, 1)
    message = b"Permission denied"
    body = struct.pack(">BIII", STATUS, number, PERMISSION_DENIED, len(message)) + message
    body += struct.pack(">I", 0)
    return struct.pack(">I", len(body)) + body


def reordered(packets):
    keys = [handle(packet[4:]) for packet in packets]
    order = list(reversed(range(len(packets))))
    for key in set(keys) - {None}:
        members = [index for index, other in enumerate(keys) if other == key]
        places = [place for place, index in enumerate(order) if keys[index] == key]
        for place, index in zip(places, members):
            order[place] = index
    return [packets[index] for index in order]


def take_packets(buffer):
    """Removes the whole packets from the front of the buffer, and returns them with their lengths."""
    packets = []
    while len(buffer) >= 4:
        (size,) = struct.unpack_from(">I", buffer)
        if len(buffer) < 4 + size:
            break
        packets.append(bytes(buffer[: 4 + size]))
        del buffer[: 4 + size]
    return packets


def main():
    server = subprocess.Popen([SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    to_server, from_server = server.stdin.fileno(), server.stdout.fileno()
    for descriptor in (1, to_server):
        os.set_blocking(descriptor, False)
    requests, answers = bytearray(), bytearray()
    outgoing = {to_server: bytearray(), 1: bytearray()}
    client_open = server_open = True
    while server_open or outgoing[1]:
        if not client_open and not outgoing[to_server] and server.stdin:
            server.stdin.close()
            server.stdin = None
        readers = [fd for fd, is_open in ((0, client_open), (from_server, server_open)) if is_open]
        writers = [fd for fd, data in outgoing.items() if data and (fd == 1 or server.stdin)]
        readable, writable, _ = select.select(readers, writers, [])
        if 0 in readable:
            data = os.read(0, 65536)
            client_open = bool(data)
            requests += data
            forwarded = []
            for packet in take_packets(requests):
                answer = refusal(packet[4:])
                if answer:
                    outgoing[1] += answer
                else:
                    forwarded.append(packet)
            outgoing[to_server] += b"".join(reordered(forwarded))
        if from_server in readable:
            data = os.read(from_server, 65536)
            server_open = bool(data)
            answers += data
            outgoing[1] += b"".join(take_packets(answers))
        for descriptor in writable:
            try:
                written = os.write(descriptor, outgoing[descriptor])
            except BlockingIOError:
                continue
            del outgoing[descriptor][:written]
    server.wait()


main()
