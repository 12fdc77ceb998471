#!/usr/bin/python3
"""Reads a stored message with Python's email package and prints what the
mail tests compare, one "KEY value" line each; attachments are written
decoded as OUTDIR/att-N."""
import email
import email.policy
import email.utils
import sys

raw = open(sys.argv[1], "rb").read()
outdir = sys.argv[2]
msg = email.message_from_bytes(raw, policy=email.policy.default)
print("CRLF", "yes" if b"\n" not in raw.replace(b"\r\n", b"") else "no")
print("MIME-VERSION", str(msg["MIME-Version"]), len(msg.get_all("MIME-Version") or []))
print("CONTENT-TYPE", msg.get_content_type())
print("SUBJECT", str(msg["Subject"]))
name, addr = email.utils.parseaddr(str(msg["From"]))
print("FROM-NAME", name)
print("FROM-ADDR", addr)
print("TO", ", ".join(a for _, a in email.utils.getaddresses([str(msg["To"] or "")])))
print("CC", ", ".join(a for _, a in email.utils.getaddresses([str(msg["Cc"] or "")])))
print("DATE", "valid" if msg["Date"] and email.utils.parsedate_to_datetime(str(msg["Date"])) else "missing")
print("MESSAGE-ID", "valid" if str(msg["Message-ID"] or "").startswith("<") else "missing")
n = 0
for part in msg.iter_parts():
    if part.get_content_disposition() == "attachment":
        n += 1
        with open(f"{outdir}/att-{n}", "wb") as f:
            f.write(part.get_payload(decode=True))
        print("ATTACH", part.get_filename(), part.get_content_type(), part["Content-Transfer-Encoding"])
    else:
        print("BODY-TYPE", part.get_content_type(), part.get_content_charset(), part["Content-Transfer-Encoding"])
        with open(f"{outdir}/body", "wb") as f:
            f.write(part.get_content().replace("\r\n", "\n").encode("utf-8"))
