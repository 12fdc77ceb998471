#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests.

Listens on 127.0.0.1, a free port, prints "PORT <n>" once it listens, and
stores each message it accepts as OUTDIR/msg-N.eml with its envelope in
OUTDIR/msg-N.env ("FROM <addr>" and one "RCPT <addr>" line each). Runs
until it is killed.

Modes: plain, starttls (STARTTLS required), tls (TLS from the start),
silent (accepts connections and never answers), close-in-data (closes the
connection in the middle of the message).
"""
import argparse
import asyncio
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = f"{self.outdir}/msg-{self.count}"
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(f"FROM {envelope.mail_from}\n")
            for r in envelope.rcpt_tos:
                f.write(f"RCPT {r}\n")
        return "250 OK"


class ClosingSMTP(SMTP):
    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readuntil(b"\r\n")
        self.transport.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", default="plain")
    p.add_argument("--outdir", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    a = p.parse_args()

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    if a.mode == "silent":
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sock.listen(8)
        print(f"PORT {sock.getsockname()[1]}", flush=True)
        held = []
        while True:
            conn, _ = sock.accept()
            held.append(conn)

    context = None
    if a.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, data):
        if (isinstance(data, LoginPassword) and a.user is not None
                and data.login.decode() == a.user and data.password.decode() == a.password):
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    store = Store(a.outdir)
    kwargs = dict(hostname="localhost", auth_require_tls=False)
    if a.user is not None:
        kwargs.update(authenticator=authenticator, auth_required=True)
    if a.mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    cls = ClosingSMTP if a.mode == "close-in-data" else SMTP

    server = loop.run_until_complete(loop.create_server(
        lambda: cls(store, **kwargs), "127.0.0.1", 0,
        ssl=context if a.mode == "tls" else None))
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
