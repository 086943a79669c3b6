#!/usr/bin/python3
"""SMTP server for tests: listens on 127.0.0.1 and saves every accepted message.

Usage: smtp_server.py PORT FOLDER [options]   (PORT 0: the system picks a free port)

Each accepted message is saved as FOLDER/<n>.eml (the bytes exactly as received, after
the dot-unstuffing of the SMTP transfer) and FOLDER/<n>.json (envelope sender, recipients
and the number of the connection it came on); the .json is written last. Every connection
and every EHLO/HELO is logged, one line each, in FOLDER/connections.log. Prints
"READY <port>" on stdout once it listens.
"""

import argparse
import asyncio
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("folder")
    parser.add_argument("--reject", action="append", default=[], metavar="ADDR",
                        help="answer 550 to RCPT TO of this address (repeatable)")
    parser.add_argument("--tempfail", action="append", default=[], metavar="ADDR",
                        help="answer 451 to RCPT TO of this address (repeatable)")
    parser.add_argument("--rcpt-reply", action="append", default=[], metavar="ADDR=REPLY",
                        help="answer RCPT TO of this address with this reply (repeatable)")
    parser.add_argument("--max-recipients", type=int, default=0, metavar="R",
                        help="answer 452 to every RCPT after the first R of a transaction")
    parser.add_argument("--drop-after", type=int, default=0, metavar="N",
                        help="the Nth message's end of data drops the connection without a reply, unsaved")
    parser.add_argument("--commit-then-drop", type=int, default=0, metavar="N",
                        help="the Nth message is saved, then the connection drops without a reply")
    parser.add_argument("--late-reply", default="", metavar="N:SECONDS",
                        help="the Nth message is saved and its reply comes SECONDS later")
    parser.add_argument("--drop-at-data", type=int, default=0, metavar="N",
                        help="the Nth DATA command drops the connection before any data")
    parser.add_argument("--close-at-mail", type=int, default=0, metavar="N",
                        help="the Nth MAIL FROM gets 421 and the connection is closed")
    parser.add_argument("--reject-data", default="", metavar="TEXT",
                        help="a message holding TEXT gets 552 after its data")
    parser.add_argument("--stall-mail", type=float, default=0, metavar="SECONDS",
                        help="every MAIL FROM is answered SECONDS late")
    parser.add_argument("--no-pipelining", action="store_true",
                        help="do not offer PIPELINING")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="offer STARTTLS with this certificate and key")
    parser.add_argument("--require-tls", action="store_true",
                        help="refuse mail commands before STARTTLS (needs --tls)")
    parser.add_argument("--auth", metavar="USER:PASS",
                        help="require AUTH PLAIN or LOGIN with these credentials")
    parser.add_argument("--lifetime", type=float, default=300, metavar="SECONDS",
                        help="stop by itself after this long")
    arguments = parser.parse_args()
    if arguments.require_tls and not arguments.tls:
        parser.error("--require-tls needs --tls")
    if arguments.auth is not None and ":" not in arguments.auth:
        parser.error("--auth takes USER:PASS")
    return arguments


def append_line(path, line):
    # Opened and closed per line, so a test reading the file sees every line written so far.
    with open(path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


class Recorder:
    """The aiosmtpd handler: answers RCPT as told and saves what it accepts."""

    def __init__(self, arguments):
        self.folder = arguments.folder
        self.reject = {address.lower() for address in arguments.reject}
        self.tempfail = {address.lower() for address in arguments.tempfail}
        self.drop_after = arguments.drop_after
        self.commit_then_drop = arguments.commit_then_drop
        self.late_at, self.late_seconds = 0, 0.0
        if arguments.late_reply:
            at, seconds = arguments.late_reply.split(":")
            self.late_at, self.late_seconds = int(at), float(seconds)
        self.drop_at_data = arguments.drop_at_data
        self.close_at_mail = arguments.close_at_mail
        self.reject_data = arguments.reject_data.encode()
        self.stall_mail = arguments.stall_mail
        self.pipelining = not arguments.no_pipelining
        self.max_recipients = arguments.max_recipients
        self.rcpt_replies = {}
        for entry in arguments.rcpt_reply:
            address, reply = entry.split("=", 1)
            self.rcpt_replies[address.lower()] = reply
        self.mail_count = 0
        self.data_commands = 0
        self.data_count = 0
        self.saved_count = 0
        self.open_connections = 0
        self.log_path = os.path.join(self.folder, "connections.log")

    def log(self, line):
        append_line(self.log_path, line)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.log(f"EHLO {server.connection_number} {hostname}")
        if self.pipelining:
            responses.insert(1, "250-PIPELINING")
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.mail_count += 1
        # Commands sent in one write by a pipelining client wait in the buffer already.
        buffered = len(getattr(server._reader, "_buffer", b"")) > 0
        self.log(f"MAIL {server.connection_number} {'pipelined' if buffered else 'single'}")
        if self.stall_mail:
            await asyncio.sleep(self.stall_mail)
        if self.mail_count == self.close_at_mail:
            await server.push("421 4.3.2 Service shutting down (test server)")
            server.transport.close()
            await asyncio.Event().wait()
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        self.log(f"HELO {server.connection_number} {hostname}")
        return f"250 {server.hostname}"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.rcpt_replies:
            return self.rcpt_replies[address.lower()]
        if self.max_recipients and len(envelope.rcpt_tos) >= self.max_recipients:
            return "452 4.5.3 Too many recipients"
        if address.lower() in self.reject:
            return "550 5.1.1 Recipient rejected by test server"
        if address.lower() in self.tempfail:
            return "451 4.3.0 Recipient deferred by test server"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.data_count += 1
        if self.data_count == self.drop_after:
            self.log(f"DROP {server.connection_number}")
            server.transport.abort()
            # Losing the connection cancels this coroutine; no reply is ever sent.
            await asyncio.Event().wait()
        if self.reject_data and self.reject_data in envelope.original_content:
            return "552 5.3.4 Message refused by test server: too big"
        self.save(server, envelope)
        if self.data_count == self.commit_then_drop:
            self.log(f"DROP {server.connection_number}")
            server.transport.abort()
            await asyncio.Event().wait()
        if self.data_count == self.late_at:
            await asyncio.sleep(self.late_seconds)
        return f"250 OK saved as {self.saved_count}"

    def save(self, server, envelope):
        self.saved_count += 1
        base = os.path.join(self.folder, str(self.saved_count))
        with open(base + ".eml", "wb") as eml:
            eml.write(envelope.original_content)
        record = {
            "sender": envelope.mail_from,
            "recipients": envelope.rcpt_tos,
            "connection": server.connection_number,
        }
        with open(base + ".json.tmp", "w", encoding="utf-8") as meta:
            json.dump(record, meta)
        os.replace(base + ".json.tmp", base + ".json")


class FaultySMTP(SMTP):
    """aiosmtpd's server with the faults that need more than its handler hooks."""

    async def smtp_DATA(self, arg):
        recorder = self.event_handler
        recorder.data_commands += 1
        if recorder.data_commands == recorder.drop_at_data:
            recorder.log(f"DROP {self.connection_number}")
            self.transport.abort()
            return
        await super().smtp_DATA(arg)

    def connection_lost(self, error):
        self.event_handler.open_connections -= 1
        super().connection_lost(error)


def make_authenticator(credentials):
    user, password = credentials.split(":", 1)
    expected = LoginPassword(user.encode(), password.encode())

    def authenticator(server, session, envelope, mechanism, auth_data):
        accepted = isinstance(auth_data, LoginPassword) and auth_data == expected
        return AuthResult(success=accepted, handled=False)

    return authenticator


def make_tls_context(certificate, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certificate, key)
    return context


async def serve(arguments):
    loop = asyncio.get_running_loop()
    recorder = Recorder(arguments)
    connections = 0
    options = {"hostname": "test.smtp.local"}
    if arguments.tls:
        options["tls_context"] = make_tls_context(*arguments.tls)
        options["require_starttls"] = arguments.require_tls
    if arguments.auth is not None:
        options["authenticator"] = make_authenticator(arguments.auth)
        options["auth_required"] = True
        options["auth_require_tls"] = False   # loopback only: the password may go in clear

    def make_protocol():
        nonlocal connections
        connections += 1
        recorder.open_connections += 1
        recorder.log(f"CONNECT {connections} open={recorder.open_connections}")
        protocol = FaultySMTP(recorder, loop=loop, **options)
        protocol.connection_number = connections
        return protocol

    server = await loop.create_server(make_protocol, "127.0.0.1", arguments.port)
    port = server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), arguments.lifetime)
    except asyncio.TimeoutError:
        pass
    server.close()


def main():
    arguments = parse_arguments()
    os.makedirs(arguments.folder, exist_ok=True)
    logging.basicConfig(filename=os.path.join(arguments.folder, "server.log"), level=logging.INFO,
                        format="%(asctime)s %(levelname)s %(message)s")
    warnings.simplefilter("ignore")   # aiosmtpd warns about AUTH without TLS, wanted here
    asyncio.run(serve(arguments))
    return 0


if __name__ == "__main__":
    sys.exit(main())
