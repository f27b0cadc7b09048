"""Counts the round trips that a client waits for on its connections to one port of a server.

A rule of the firewall turns the client's connections to the server's address and port aside to a
relay on 127.0.0.1, which forwards them there. The client still speaks to the server's address, so
what it does is what it does without the relay, and an FTP server's data connections, to other
ports, pass the relay by. Needs root, and is for a network namespace that the bench made.
"""

import selectors
import socket
import subprocess
import threading
import time
from contextlib import ExitStack, contextmanager

# The relay's own connections to the server carry this mark, and so are not turned aside.
MARK = 0x7e1a
TABLE = "pellimor_bench_turns"
POLL_SECONDS = 0.02
BUFFER_BYTES = 65536
SETTLE_SECONDS = 10


class Route:
    """A client's connection and the relay's own to the server."""

    def __init__(self, client, server):
        self.client, self.server = client, server
        self.has_server_spoken = False
        self.is_open = True


def is_answer(event):
    key, _ = event
    return key.data is not None and key.data[1]


class TurnCounter:
    """Relays connections to `server`, an address and port, and counts how often a client sends
    again after the server has answered: the round trips that the client waited for. The count is
    the sum over all connections, however many the client keeps at once."""

    def __init__(self, server):
        self._turns, self._routes = 0, 0
        self._server = server
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._listener, selectors.EVENT_READ)
        self._is_ending = threading.Event()
        self._thread = threading.Thread(target=self._relay, daemon=True)
        self._thread.start()

    def turns(self):
        """The turns so far, once the client's connections have all ended."""
        deadline = time.monotonic() + SETTLE_SECONDS
        while self._routes:
            if time.monotonic() > deadline:
                raise SystemExit("Failed: the connections through the relay did not end")
            time.sleep(POLL_SECONDS)
        return self._turns

    def close(self):
        self._is_ending.set()
        self._thread.join()
        for key in list(self._selector.get_map().values()):
            key.fileobj.close()
        self._selector.close()

    def _relay(self):
        while not self._is_ending.is_set():
            events = self._selector.select(POLL_SECONDS)
            # What the client sent in the same moment as an answer came was not sent in reply to it.
            events.sort(key=is_answer)
            for key, _ in events:
                if key.data is None:
                    self._accept()
                else:
                    self._forward(*key.data)

    def _accept(self):
        client, _ = self._listener.accept()
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_MARK, MARK)
        for end in (client, server):
            end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            server.connect(self._server)
        except OSError:
            client.close()
            server.close()
            return
        route = Route(client, server)
        self._routes += 1
        self._selector.register(client, selectors.EVENT_READ, (route, False))
        self._selector.register(server, selectors.EVENT_READ, (route, True))

    def _forward(self, route, from_server):
        if not route.is_open:
            return
        ends = (route.server, route.client)
        source, target = ends if from_server else reversed(ends)
        try:
            data = source.recv(BUFFER_BYTES)
            if data:
                self._note(route, from_server)
                target.sendall(data)
                return
        except OSError:
            pass
        self._end(route)

    def _note(self, route, from_server):
        if from_server:
            route.has_server_spoken = True
        elif route.has_server_spoken:
            self._turns += 1
            route.has_server_spoken = False

    def _end(self, route):
        route.is_open = False
        for end in (route.client, route.server):
            self._selector.unregister(end)
            end.close()
        self._routes -= 1


def nft(script):
    subprocess.run(["nft", "-f", "-"], input=script, text=True, check=True)


@contextmanager
def counting(address, port):
    """Yields a TurnCounter of the connections that this network namespace makes to the port."""
    with ExitStack() as stack:
        counter = TurnCounter((address, port))
        stack.callback(counter.close)
        nft(f"table ip {TABLE} {{\n"
            "    chain output {\n"
            "        type nat hook output priority -100; policy accept;\n"
            f"        meta mark != {MARK} ip daddr {address} tcp dport {port}"
            f" redirect to :{counter.port}\n"
            "    }\n"
            "}\n")
        stack.callback(nft, f"delete table ip {TABLE}\n")
        yield counter
