#!/usr/bin/python3
"""A plain IMAP fetch for comparison: every message of a folder over TLS with imaplib, in
batches of 200 (UID SEARCH, then UID FETCH BODY.PEEK[]), nothing recognised.
   python_imap_fetch.py HOST PORT USER PASSWORD CAFILE
Prints "<messages> messages in <seconds> s"."""
import imaplib
import ssl
import sys
import time

host, port, user, password, cafile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
start = time.monotonic()
imap = imaplib.IMAP4_SSL(host, port, ssl_context=ssl.create_default_context(cafile=cafile))
imap.login(user, password)
imap.select("INBOX", readonly=True)
uids = imap.uid("SEARCH", "UID", "1:*")[1][0].split()
count = 0
for first in range(0, len(uids), 200):
    batch = uids[first:first + 200]
    status, data = imap.uid("FETCH", b"%s:%s" % (batch[0], batch[-1]), "(UID BODY.PEEK[])")
    count += sum(1 for item in data if isinstance(item, tuple))
imap.logout()
print(f"{count} messages in {time.monotonic() - start:.3f} s")
