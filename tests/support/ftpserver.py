"""ftpserver.py PORT PASSWORD [VARIANT [STATE_FOLDER]]: the pyftpdlib server that `serve` runs.

VARIANT names one of the handlers below by the word before "Handler", in lower case. The TLS
variant keeps its certificate in STATE_FOLDER.
"""

import logging
import os
import sys

from pyftpdlib import authorizers, filesystems, handlers, servers


def commands_without(*names):
    return {name: facts for name, facts in handlers.proto_cmds.items() if name not in names}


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


class PlainHandler(handlers.FTPHandler):
    """Knows the commands of RFC 959, with SIZE and EPSV, but neither MLST, MLSD nor MDTM."""

    proto_cmds = commands_without("MLST", "MLSD", "MDTM", "MFMT")


class UndatedHandler(PlainHandler):
    """As PlainHandler, with month names in its listings that no client reads."""


class NomdtmHandler(handlers.FTPHandler):
    """Has no MLST, and names MDTM among its features, but refuses it as if it were forbidden."""

    proto_cmds = commands_without("MLST", "MLSD")

    def ftp_MDTM(self, path):
        self.respond("550 Not allowed.")


class RenamingHandler(handlers.FTPHandler):
    """Stores a name that ends in a blank with "_" in place of the blank, and says nothing of it.
    Refuses a name with a backslash."""

    def pre_process_command(self, line, cmd, arg):
        if cmd in ("STOR", "MKD", "RNTO") and "\\" in arg:
            return self.respond("553 Prohibited file name.")
        return super().pre_process_command(line, cmd, arg)

    @staticmethod
    def stored(path):
        return path[:-1] + "_" if path.endswith(" ") else path

    def ftp_STOR(self, file, mode="w"):
        return super().ftp_STOR(self.stored(file), mode)

    def ftp_MKD(self, path):
        return super().ftp_MKD(self.stored(path))

    def ftp_RNTO(self, path):
        return super().ftp_RNTO(self.stored(path))


class NoepsvHandler(handlers.FTPHandler):
    """Has no EPSV, only PASV, and logs each time that it is asked for EPSV."""

    proto_cmds = commands_without("EPSV", "EPRT")

    def pre_process_command(self, line, cmd, arg):
        if cmd == "EPSV":
            logging.info("EPSV refused")
        return super().pre_process_command(line, cmd, arg)


class UnpipelinedHandler(handlers.FTPHandler):
    """Takes up only the first of the commands that one read brings, and refuses the others."""

    def recv(self, buffer_size):
        self.commands_in_read = 0
        return super().recv(buffer_size)

    def pre_process_command(self, line, cmd, arg):
        self.commands_in_read += 1
        if self.commands_in_read > 1:
            return self.refuse_pipelining()
        return super().pre_process_command(line, cmd, arg)

    def refuse_pipelining(self):
        logging.info("pipelining refused")
        self.respond("503 One command at a time, please.")


class HangupHandler(UnpipelinedHandler):
    """As UnpipelinedHandler, but closes the connection in place of the refusal."""

    def refuse_pipelining(self):
        logging.info("pipelining refused")
        self.close_when_done()


class TlsHandler(handlers.TLS_FTPHandler):
    """Takes a login only once the control connection is encrypted."""

    tls_control_required = True
    tls_data_required = True


port, password, *options = sys.argv[1:]
variant = options[0] if options else ""
logging.basicConfig(level=logging.INFO)
handler = globals()[variant.capitalize() + "Handler"] if variant else handlers.FTPHandler
if handler is UndatedHandler:
    names = "tammi helmi maalis huhti touko kesä heinä elo syys loka marras joulu".split()
    filesystems._months_map = dict(enumerate(names, 1))
if handler is TlsHandler:
    handler.certfile = os.path.join(options[1], "tls_certificate")
    handler.keyfile = os.path.join(options[1], "tls_key")
handler.auth_failed_timeout = 0.001
handler.authorizer = authorizers.DummyAuthorizer()
handler.authorizer.add_user("tester", password, "/", perm="elradfmwMT")
servers.FTPServer(("127.0.0.1", int(port)), handler).serve_forever()
