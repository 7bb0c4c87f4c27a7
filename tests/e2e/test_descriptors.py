"""The real binary with few descriptors and more clients than it can hold:
it warns that accepting must wait, answers the connections it holds, takes
the waiting ones as others leave, and loses no plan."""
import asyncio
import contextlib
import json
import os
import re
import resource
import selectors
import socket
import time
import unittest

import websockets

import harness

DESCRIPTORS = 64
CLIENTS = 150
# Answered by the path-cleaning redirect, which opens no file: with every
# descriptor taken by a connection, a file could not be opened.
REQUEST = b"GET /a/../page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
ANSWER = b"HTTP/1.1 301 Moved Permanently\r\nLocation: /page.html\r\n"
PAGE = b"<!doctype html><title>few descriptors</title>\n"
ACCEPT_WARNING = re.compile(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: Accept error: .+; retrying in \d+m?s")


@contextlib.contextmanager
def descriptor_limit(limit):
    """Children started inside inherit the lower limit; this process gets its own back."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


OPTIONS = dict(compression=None, ping_interval=None)


def save(name, items):
    meals = [json.dumps([{"ItemKey": f"{name}-{i}", "GmWt_1": i}]) for i in range(items)] + ["null"] * (5 - items)

    async def run():
        async with websockets.connect("ws://127.0.0.1/socket", **OPTIONS) as ws:
            for message in [json.dumps({"Menu": "v"}), json.dumps({"Greeting": name}), *meals]:
                await ws.send(message)

    asyncio.run(run())


def load(name):
    async def run():
        async with websockets.connect("ws://127.0.0.1/socket2", **OPTIONS) as ws:
            await ws.send(json.dumps({"Greeting": name}))
            return json.loads(await ws.recv())

    return asyncio.run(run())


def wait_for_descriptors(process, count, timeout):
    """True once the process holds `count` descriptors; false if it ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        if len(os.listdir(f"/proc/{process.pid}/fd")) >= count:
            return True
        time.sleep(0.05)
    return False


def serve_out(clients, quiet_for):
    """Reads the answers as they come and closes each answered client, which
    frees a descriptor for a waiting one. Gives the answers, and the clients
    that got none before nothing came for `quiet_for` seconds."""
    answers = []
    pending = {sock: b"" for sock in clients}
    with selectors.DefaultSelector() as selector:
        for sock in clients:
            selector.register(sock, selectors.EVENT_READ)
        while pending:
            ready = selector.select(quiet_for)
            if not ready:
                break
            for key, _ in ready:
                sock = key.fileobj
                try:
                    more = sock.recv(65536)
                except ConnectionError:
                    more = b""
                pending[sock] += more
                if more and not pending[sock].endswith(b"\r\n\r\n"):
                    continue
                answers.append(pending.pop(sock))
                selector.unregister(sock)
                sock.close()
    return answers, list(pending)


class FewDescriptors(unittest.TestCase):
    def test_waits_warns_and_serves_again_without_losing_plans(self):
        server = harness.Server()
        server.write("dist/page.html", PAGE)
        with descriptor_limit(DESCRIPTORS):
            server.start()
        try:
            clients = []
            save("kept", 3)
            kept = load("kept")
            for _ in range(CLIENTS):
                sock = socket.create_connection(("127.0.0.1", 80), timeout=10)
                sock.sendall(REQUEST)
                clients.append(sock)

            # Read nothing until the server has taken every descriptor, so the
            # limit bites however fast it accepts.
            self.assertTrue(wait_for_descriptors(server.process, DESCRIPTORS, timeout=20),
                            "the server ended, or never held all its descriptors")
            # Held connections answer; the rest wait in the listen queue and
            # are taken, and answered, as the answered ones leave.
            answers, clients = serve_out(clients, quiet_for=5)
            self.assertEqual(len(clients), 0, f"{len(clients)} of {CLIENTS} connections never answered")
            for answer in answers:
                self.assertTrue(answer.startswith(ANSWER),
                                f"answered {answer[:100]!r}; server exit status {server.process.poll()}")

            # Normal again: the plan saved before is whole, a new one saves.
            time.sleep(1.5)  # past the longest retry delay
            self.assertEqual(load("kept"), kept)
            self.assertEqual(kept[:2], ["breakfast", "kept-0:0.00"])
            save("after", 2)
            self.assertEqual(load("after")[:4], ["breakfast", "after-0:0.00", "morning", "after-1:1.00"])
            self.assertIsNone(server.process.poll(), "the server ended")
        finally:
            for sock in clients:
                sock.close()
            server.__exit__()  # stops it, keeping what it wrote
        lines = server.stderr.splitlines()
        self.assertTrue(lines, "no accept warning was written: did the limit bite?")
        for line in lines:
            self.assertRegex(line, ACCEPT_WARNING)


if __name__ == "__main__":
    unittest.main()
