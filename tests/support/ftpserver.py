"""ftpserver.py PORT PASSWORD [faulty]: the pyftpdlib server that `serve` runs."""

import logging
import os
import sys

from pyftpdlib import authorizers, handlers, servers


class FaultyHandler(handlers.FTPHandler):
    """Has no MLSD, and hides dot files unless LIST has the option -a. Names bring on faults.

    A folder named by a reply code answers "LIST -a" with that code. An upload to the name "cut"
    loses its last byte, as when a relay ends the data connection early.
    """

    proto_cmds = {name: facts for name, facts in handlers.proto_cmds.items() if name[:3] != "MLS"}

    def pre_process_command(self, line, cmd, arg):
        if cmd == "LIST":
            folder = os.path.basename(self.fs.cwd)
            if arg and folder.isdigit():
                return self.respond(folder + " Not done.")
            self.fs.listdir = lambda path: [n for n in os.listdir(path) if arg or n[0] != "."]
        return super().pre_process_command(line, cmd, arg)

    def on_file_received(self, file):
        if os.path.basename(file) == "cut":
            os.truncate(file, os.path.getsize(file) - 1)


port, password, *faulty = sys.argv[1:]
logging.basicConfig(level=logging.INFO)
handler = FaultyHandler if faulty else handlers.FTPHandler
handler.auth_failed_timeout = 0.001
handler.authorizer = authorizers.DummyAuthorizer()
handler.authorizer.add_user("tester", password, "/", perm="elradfmwMT")
servers.FTPServer(("127.0.0.1", int(port)), handler).serve_forever()
