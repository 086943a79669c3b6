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
import base64
import hashlib
import hmac
import json
import logging
import os
import signal
import ssl
import sys
import time
import secrets
import warnings

from aiosmtpd.smtp import MISSING as MISSING_RESPONSE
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
    parser.add_argument("--implicit-tls", action="store_true",
                        help="TLS from the first byte (smtps://) with the certificate of --tls; no STARTTLS")
    parser.add_argument("--auth", metavar="USER:PASS",
                        help="require AUTH with these credentials")
    parser.add_argument("--auth-mechanisms", default="PLAIN LOGIN", metavar="LIST",
                        help="the mechanisms offered with --auth, of PLAIN LOGIN SCRAM-SHA-1 SCRAM-SHA-256")
    parser.add_argument("--oauth-tokens", metavar="FILE",
                        help="XOAUTH2 and OAUTHBEARER (offered through --auth-mechanisms) take only the "
                             "access token FILE lists, until it expires (oauth_server.py writes it)")
    parser.add_argument("--auth-equals", action="store_true",
                        help="offer the mechanisms only in the old form AUTH=...")
    parser.add_argument("--size", type=int, default=0, metavar="BYTES",
                        help="offer SIZE BYTES and refuse larger messages")
    parser.add_argument("--no-8bitmime", action="store_true", help="do not offer 8BITMIME")
    parser.add_argument("--smtputf8", action="store_true", help="offer SMTPUTF8")
    parser.add_argument("--refuse-ehlo", action="store_true", help="answer EHLO with 502, as an old server")
    parser.add_argument("--long-ehlo-line", action="store_true",
                        help="an EHLO reply line of 5000 bytes")
    parser.add_argument("--mixed-ehlo-codes", action="store_true",
                        help="an EHLO continuation line with another code")
    parser.add_argument("--inject-after-starttls", type=int, default=0, metavar="N",
                        help="the Nth STARTTLS gets plaintext reply lines behind its 220")
    parser.add_argument("--inject-after-greeting", type=int, default=0, metavar="N",
                        help="the Nth connection gets reply lines behind its greeting, before the client spoke")
    parser.add_argument("--hold-final-reply", type=int, default=0, metavar="N",
                        help="the Nth message is saved and its reply waits for SIGUSR1")
    parser.add_argument("--lifetime", type=float, default=300, metavar="SECONDS",
                        help="stop by itself after this long")
    arguments = parser.parse_args()
    if arguments.require_tls and not arguments.tls:
        parser.error("--require-tls needs --tls")
    if arguments.auth is not None and ":" not in arguments.auth:
        parser.error("--auth takes USER:PASS")
    if arguments.inject_after_starttls and not arguments.tls:
        parser.error("--inject-after-starttls needs --tls")
    if arguments.implicit_tls and (not arguments.tls or arguments.require_tls or arguments.inject_after_starttls):
        parser.error("--implicit-tls needs --tls and takes no STARTTLS option")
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
        self.eight_bit_mime = not arguments.no_8bitmime
        self.size = arguments.size
        self.refuse_ehlo = arguments.refuse_ehlo
        self.long_ehlo_line = arguments.long_ehlo_line
        self.mixed_ehlo_codes = arguments.mixed_ehlo_codes
        self.old_auth_form = arguments.auth_equals
        self.oauth_tokens = arguments.oauth_tokens
        self.inject_after_starttls = arguments.inject_after_starttls
        self.inject_after_greeting = arguments.inject_after_greeting
        self.starttls_count = 0
        self.hold_final_reply = arguments.hold_final_reply
        self.release = asyncio.Event()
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
        if self.refuse_ehlo:
            session.extended_smtp = False
            return ["502 5.5.1 Command unrecognized: EHLO"]
        if self.pipelining:
            responses.insert(1, "250-PIPELINING")
        if not self.eight_bit_mime:
            responses = [line for line in responses if line != "250-8BITMIME"]
        if self.old_auth_form:
            responses = [line.replace("250-AUTH ", "250-AUTH=") for line in responses]
        if self.long_ehlo_line:
            responses.insert(1, "250-X-LONG " + "x" * 5000)
        if self.mixed_ehlo_codes:
            responses.insert(1, "251-PIPELINING")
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
        self.log(f"OPTIONS {server.connection_number} {' '.join(mail_options)}")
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
        if self.data_count == self.hold_final_reply:
            self.log(f"HOLD {server.connection_number}")
            await self.release.wait()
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
            "options": envelope.mail_options,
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

    async def smtp_STARTTLS(self, arg):
        recorder = self.event_handler
        recorder.starttls_count += 1
        if recorder.starttls_count == recorder.inject_after_starttls:
            # Sent in clear behind the 220, as a man in the middle would: a client that reads
            # them after the handshake takes them for the server's answers over TLS.
            recorder.log(f"INJECT {self.connection_number}")
            self._writer.write(b"220 Ready to start TLS\r\n250-AUTH PLAIN\r\n250 OK\r\n")
            self.push = self.push_nothing_once
        await super().smtp_STARTTLS(arg)

    async def push_nothing_once(self, status):
        del self.push   # back to the class's push

    async def push_greeting_with_injection(self, status):
        """The greeting with reply lines nobody asked for behind it, in one write: a client that
        reads them takes them for the answers to its EHLO."""
        del self.push
        self.event_handler.log(f"INJECT {self.connection_number}")
        self._writer.write(status.encode() + b"\r\n250-AUTH PLAIN\r\n250 OK\r\n")
        await self._writer.drain()

    async def smtp_QUIT(self, arg):
        self.event_handler.log(f"QUIT {self.connection_number}")
        await super().smtp_QUIT(arg)

    async def smtp_AUTH(self, arg):
        self.event_handler.log(f"AUTH {self.connection_number} {arg.split()[0] if arg else ''}")
        await super().smtp_AUTH(arg)

    async def auth_SCRAM__SHA__256(self, _, args):
        return await self.scram("sha256", args)

    async def auth_SCRAM__SHA__1(self, _, args):
        return await self.scram("sha1", args)

    async def auth_XOAUTH2(self, _, args):
        return await self.oauth(args)

    async def auth_OAUTHBEARER(self, _, args):
        return await self.oauth(args)

    async def oauth(self, args):
        """XOAUTH2 and OAUTHBEARER (RFC 7628): the user of --auth with the access token the
        authorization server issued last, not expired; otherwise the error challenge of the
        mechanism, then 535."""
        recorder = self.event_handler
        response = base64.b64decode(args[1]) if len(args) > 1 else await self.challenge_auth("")
        if response is MISSING_RESPONSE:
            return AuthResult(success=False, handled=False)
        user = token = None
        for field in response.split(b"\x01"):
            if field.startswith(b"user="):
                user = field[5:]
            elif field.startswith(b"n,a="):
                user = field[4:].rstrip(b",").replace(b"=2C", b",").replace(b"=3D", b"=")
            elif field.startswith(b"auth=Bearer "):
                token = field[12:].decode()
        current = []
        if recorder.oauth_tokens:
            with open(recorder.oauth_tokens) as tokens:
                current = [entry["token"] for entry in json.load(tokens) if entry["expires"] > time.time()]
        accepted = user == recorder.credentials[0].encode() and token in current
        recorder.log(f"TOKEN {self.connection_number} {'accepted' if accepted else 'refused'} {token}")
        if accepted:
            return AuthResult(success=True)
        error = json.dumps({"status": "401", "schemes": "bearer", "scope": "smtp"}).encode()
        await self.challenge_auth(error)   # the client's answer ends the exchange
        return AuthResult(success=False, handled=False)

    async def scram(self, hash_name, args):
        """SCRAM (RFC 5802) with the credentials of --auth: checks the client's proof and
        sends the server's signature."""
        user, password = self.event_handler.credentials
        if len(args) > 1:
            client_first = base64.b64decode(args[1])
        else:
            client_first = await self.challenge_auth("")
        if client_first is MISSING_RESPONSE or not client_first.startswith(b"n,,"):
            return AuthResult(success=False, handled=False)
        bare = client_first[3:]
        fields = dict(item.split(b"=", 1) for item in bare.split(b","))
        if fields.get(b"n") != user.encode():
            return AuthResult(success=False, handled=False)
        nonce = fields[b"r"] + secrets.token_urlsafe(18).encode()
        salt = secrets.token_bytes(16)
        server_first = b"r=" + nonce + b",s=" + base64.b64encode(salt) + b",i=4096"
        client_final = await self.challenge_auth(server_first)
        if client_final is MISSING_RESPONSE:
            return AuthResult(success=False, handled=False)
        without_proof, _, proof = client_final.rpartition(b",p=")
        if not without_proof.startswith(b"c=biws,r=" + nonce):
            return AuthResult(success=False, handled=False)
        expected, signature = scram_proofs(hash_name, password.encode(), salt, 4096,
                                           bare + b"," + server_first + b"," + without_proof)
        if base64.b64decode(proof) != expected:
            return AuthResult(success=False, handled=False)
        if await self.challenge_auth(b"v=" + base64.b64encode(signature)) is MISSING_RESPONSE:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True)


def scram_proofs(hash_name, password, salt, iterations, auth_message):
    """The client's proof and the server's signature of SCRAM (RFC 5802 §3)."""
    salted = hashlib.pbkdf2_hmac(hash_name, password, salt, iterations)
    client_key = hmac.digest(salted, b"Client Key", hash_name)
    stored_key = hashlib.new(hash_name, client_key).digest()
    client_signature = hmac.digest(stored_key, auth_message, hash_name)
    server_key = hmac.digest(salted, b"Server Key", hash_name)
    proof = bytes(a ^ b for a, b in zip(client_key, client_signature))
    return proof, hmac.digest(server_key, auth_message, hash_name)


def check_scram_vector():
    """The RFC 7677 §3 example: user "user", password "pencil"."""
    client_first_bare = b"n=user,r=rOprNGfwEbeRWgbNEkqO"
    server_first = b"r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"
    without_proof = b"c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0"
    proof, signature = scram_proofs("sha256", b"pencil", base64.b64decode(b"W22ZaJ0SNY7soEsUEjb6gQ=="), 4096,
                                    client_first_bare + b"," + server_first + b"," + without_proof)
    assert base64.b64encode(proof) == b"dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=", proof
    assert base64.b64encode(signature) == b"6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", signature
    print("1 passed, 0 failed")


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
    options = {"hostname": "test.smtp.local", "enable_SMTPUTF8": arguments.smtputf8}
    if arguments.size:
        options["data_size_limit"] = arguments.size
    implicit_tls = None
    if arguments.tls and arguments.implicit_tls:
        implicit_tls = make_tls_context(*arguments.tls)
    elif arguments.tls:
        options["tls_context"] = make_tls_context(*arguments.tls)
        options["require_starttls"] = arguments.require_tls
    if arguments.auth is not None:
        options["authenticator"] = make_authenticator(arguments.auth)
        recorder.credentials = arguments.auth.split(":", 1)
        offered = arguments.auth_mechanisms.split()
        known = ["PLAIN", "LOGIN", "SCRAM-SHA-1", "SCRAM-SHA-256", "XOAUTH2", "OAUTHBEARER"]
        options["auth_exclude_mechanism"] = [name for name in known if name not in offered]
        options["auth_required"] = True
        options["auth_require_tls"] = False   # loopback only: the password may go in clear

    def make_protocol():
        nonlocal connections
        connections += 1
        recorder.open_connections += 1
        recorder.log(f"CONNECT {connections} open={recorder.open_connections}")
        protocol = FaultySMTP(recorder, loop=loop, **options)
        protocol.connection_number = connections
        if connections == recorder.inject_after_greeting:
            protocol.push = protocol.push_greeting_with_injection
        return protocol

    server = await loop.create_server(make_protocol, "127.0.0.1", arguments.port, ssl=implicit_tls)
    port = server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.add_signal_handler(signal.SIGUSR1, recorder.release.set)
    try:
        await asyncio.wait_for(stop.wait(), arguments.lifetime)
    except asyncio.TimeoutError:
        pass
    server.close()


def main():
    if sys.argv[1:] == ["--check-scram-vector"]:
        check_scram_vector()
        return 0
    arguments = parse_arguments()
    os.makedirs(arguments.folder, exist_ok=True)
    logging.basicConfig(filename=os.path.join(arguments.folder, "server.log"), level=logging.INFO,
                        format="%(asctime)s %(levelname)s %(message)s")
    warnings.simplefilter("ignore")   # aiosmtpd warns about AUTH without TLS, wanted here
    asyncio.run(serve(arguments))
    return 0


if __name__ == "__main__":
    sys.exit(main())
