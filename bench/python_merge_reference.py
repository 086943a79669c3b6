#!/usr/bin/python3
"""Reference: how popular merge tools send. Merges the same CSV into the same template with
email.message and sends every copy over one persistent smtplib connection.

    python_merge_reference.py HOST PORT CSV
"""
import csv
import smtplib
import sys
import time
from email.message import EmailMessage

host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
subject = "Our offer for #Name# in #City#"
html = "<html><body><p>Dear #Name#,</p>"
while len(html) < 1800:
    html += "<p>We are glad to tell you about the new season in #City#. Lorem ipsum dolor sit amet.</p>"
html += "<p>Regards</p></body></html>"

with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))

start = time.monotonic()
with smtplib.SMTP(host, port) as smtp:
    for row in rows:
        def merge(text):
            for field, value in row.items():
                text = text.replace("#" + field + "#", value)
            return text
        msg = EmailMessage()
        msg["From"] = "bench@example.org"
        msg["To"] = row["EMail"]
        msg["Subject"] = merge(subject)
        msg.set_content("Plain version")
        msg.add_alternative(merge(html), subtype="html")
        smtp.send_message(msg)
seconds = time.monotonic() - start
print(f"python smtplib merge: {len(rows)} messages in {seconds:.2f} s: {len(rows) / seconds:.0f} messages/s")
