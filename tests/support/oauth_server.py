#!/usr/bin/python3
"""OAuth 2.0 authorization server for tests: listens on 127.0.0.1.

Usage: oauth_server.py PORT FOLDER [options]   (PORT 0: the system picks a free port)

Endpoints: GET /authorize (redirects to the redirect_uri with a code and the state),
POST /token (authorization_code with PKCE S256, refresh_token with rotation, the device
code grant), POST /devicecode, and for the test: POST /control/revoke (every refresh token
is refused from then on), POST /control/expire (the current access token stops working).
The access tokens the SMTP fixture accepts are kept in FOLDER/access-tokens.json: only the
newest one, until it expires. Every token issued is listed in FOLDER/issued.log. Every request is logged as one JSON line in FOLDER/requests.log.
Prints "READY <port>" on stdout once it listens.
"""

import argparse
import base64
import hashlib
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlencode, urlsplit


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("folder")
    parser.add_argument("--client-id", default="test-client")
    parser.add_argument("--account", default="ann@example.org",
                        help="the address the ID token names")
    parser.add_argument("--lifetime", type=int, default=3600,
                        help="seconds an access token lives")
    parser.add_argument("--deny", action="store_true",
                        help="the authorization endpoint answers error=access_denied")
    parser.add_argument("--wrong-state", action="store_true",
                        help="the authorization endpoint sends back another state")
    parser.add_argument("--no-rotation", action="store_true",
                        help="a refresh keeps the refresh token")
    parser.add_argument("--device-script", default="",
                        help="comma-separated answers to the device polls before the token: "
                             "authorization_pending, slow_down, access_denied, expired_token")
    parser.add_argument("--interval", type=int, default=5, help="device polling interval")
    parser.add_argument("--lifetime-server", type=float, default=300,
                        help="the server stops by itself after this many seconds")
    return parser.parse_args()


class State:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.codes = {}            # code -> (challenge, redirect_uri)
        self.refresh = {}          # refresh token -> "valid" | "used"
        self.revoked = False
        self.access = None         # (token, expiry)
        self.device_answers = [a for a in options.device_script.split(",") if a]
        self.device_codes = set()
        self.tokens_file = os.path.join(options.folder, "access-tokens.json")
        self.log_file = os.path.join(options.folder, "requests.log")
        self.write_access()

    def log(self, entry):
        with open(self.log_file, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def write_access(self):
        tokens = [] if self.access is None else [{"token": self.access[0], "expires": self.access[1]}]
        temporary = self.tokens_file + ".new"
        with open(temporary, "w") as out:
            json.dump(tokens, out)
        os.replace(temporary, self.tokens_file)

    def issue(self, with_refresh=True, old_refresh=None):
        access = "at-" + secrets.token_urlsafe(16)
        self.access = (access, time.time() + self.options.lifetime)
        self.write_access()
        answer = {"access_token": access, "token_type": "Bearer", "expires_in": self.options.lifetime}
        if with_refresh:
            if old_refresh and self.options.no_rotation:
                refresh = old_refresh
            else:
                refresh = "rt-" + secrets.token_urlsafe(16)
                self.refresh[refresh] = "valid"
                if old_refresh:
                    self.refresh[old_refresh] = "used"
            answer["refresh_token"] = refresh
        with open(os.path.join(self.options.folder, "issued.log"), "a") as log:
            log.write(access + "\n" + answer.get("refresh_token", "") + "\n")
        claims = base64.urlsafe_b64encode(json.dumps({"email": self.options.account}).encode()).rstrip(b"=")
        answer["id_token"] = "e30." + claims.decode() + ".c2ln"
        return answer


class Handler(BaseHTTPRequestHandler):
    server_version = "TestAuth/1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, code, description=""):
        self.answer(400, {"error": code, "error_description": description})

    def do_GET(self):
        state = self.server.state
        url = urlsplit(self.path)
        query = dict(parse_qsl(url.query))
        state.log({"path": url.path, "query": query})
        if url.path != "/authorize":
            self.send_error(404)
            return
        redirect = query.get("redirect_uri", "")
        if query.get("client_id") != state.options.client_id or not redirect.startswith("http://127.0.0.1:"):
            self.send_error(400, "unknown client or redirect")
            return
        if query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            answer = {"error": "invalid_request", "error_description": "PKCE S256 required"}
        elif state.options.deny:
            answer = {"error": "access_denied", "error_description": "The user said no"}
        else:
            code = "code-" + secrets.token_urlsafe(8)
            with state.lock:
                state.codes[code] = (query["code_challenge"], redirect)
            answer = {"code": code}
        answer["state"] = "forged" if state.options.wrong_state else query.get("state", "")
        self.send_response(302)
        self.send_header("Location", redirect + "?" + urlencode(answer))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(parse_qsl(self.rfile.read(length).decode()))
        path = urlsplit(self.path).path
        state.log({"path": path, "form": form})
        with state.lock:
            if path == "/control/revoke":
                state.revoked = True
                self.answer(200, {})
            elif path == "/control/expire":
                state.access = None
                state.write_access()
                self.answer(200, {})
            elif form.get("client_id") != state.options.client_id:
                self.error("invalid_client", "unknown client")
            elif path == "/devicecode":
                device = "dc-" + secrets.token_urlsafe(8)
                state.device_codes.add(device)
                self.answer(200, {"device_code": device, "user_code": "WDJB-MJHT",
                                  "verification_uri": "http://127.0.0.1:%d/device" % self.server.server_port,
                                  "interval": state.options.interval, "expires_in": 900})
            elif path == "/token":
                self.token(state, form)
            else:
                self.send_error(404)

    def token(self, state, form):
        grant = form.get("grant_type")
        if grant == "authorization_code":
            entry = state.codes.pop(form.get("code", ""), None)
            if entry is None:
                self.error("invalid_grant", "unknown or used code")
            elif entry[1] != form.get("redirect_uri"):
                self.error("invalid_grant", "redirect_uri differs")
            else:
                digest = hashlib.sha256(form.get("code_verifier", "").encode()).digest()
                if base64.urlsafe_b64encode(digest).rstrip(b"=").decode() != entry[0]:
                    self.error("invalid_grant", "PKCE verification failed")
                else:
                    self.answer(200, state.issue())
        elif grant == "refresh_token":
            token = form.get("refresh_token", "")
            if state.revoked or state.refresh.get(token) != "valid":
                self.error("invalid_grant", "refresh token revoked or used")
            else:
                self.answer(200, state.issue(old_refresh=token))
        elif grant == "urn:ietf:params:oauth:grant-type:device_code":
            if form.get("device_code") not in state.device_codes:
                self.error("invalid_grant", "unknown device code")
            elif state.device_answers:
                self.error(state.device_answers.pop(0))
            else:
                state.device_codes.discard(form.get("device_code"))
                self.answer(200, state.issue())
        else:
            self.error("unsupported_grant_type")


def main():
    options = parse_arguments()
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    server.state = State(options)
    threading.Timer(options.lifetime_server, server.shutdown).start()
    print("READY %d" % server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
