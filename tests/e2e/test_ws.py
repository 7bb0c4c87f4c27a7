"""Both plan channels of the real binary through an independent WebSocket client."""
import asyncio
import json
import re
import socket
import unittest

import websockets

import harness

LOAD = "ws://127.0.0.1/socket2"
SAVE = "ws://127.0.0.1/socket"
WAIT = 30  # only so that a hung server fails the test instead of stalling it


def numbered_plan(count):
    return ["item-%05d:100.00" % i for i in range(count)]


def reply_for(lines):
    return json.dumps(lines, separators=(",", ":")) + "\n"


def connect(uri, **options):
    # Pings of our own only where a test sends them; the offered compression
    # stays on, since the server must decline it by not answering it.
    return websockets.connect(uri, ping_interval=None, open_timeout=WAIT, close_timeout=WAIT, **options)


async def ask(ws, message):
    await ws.send(message)
    return await asyncio.wait_for(ws.recv(), WAIT)


def http_answer(sock):
    """One HTTP answer read by its Content-Length, leaving the connection open."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError("connection closed before the end of the head: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"\r\nContent-Length: (\d+)\r\n", head + b"\r\n").group(1))
    while len(body) < length:
        body += sock.recv(4096)
    return head + b"\r\n\r\n" + body


class Channels(unittest.IsolatedAsyncioTestCase):
    PORT = 80
    LOAD = LOAD
    SAVE = SAVE
    ORIGIN = "http://127.0.0.1"

    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server()
        cls.server.write("variety-diets/short.txt", b"breakfast\ntea & toast<2>:10.00\r\nmorning\n")
        for count in (100, 4000):
            cls.server.write("variety-diets/n%d.txt" % count, "".join(line + "\n" for line in numbered_plan(count)))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close_expecting_silence()

    async def test_name_messages_get_their_plan_in_one_text_message(self):
        async with connect(self.LOAD, origin=self.ORIGIN) as ws:
            self.assertNotIn("Sec-WebSocket-Extensions", ws.response_headers)
            self.assertEqual(await ask(ws, '{"Greeting":"short"}'),
                             '["breakfast","tea \\u0026 toast\\u003c2\\u003e:10.00","morning"]\n')
            self.assertEqual(await ask(ws, '{"Greeting":"missing"}'), "[]\n")
            # No Greeting asks again for the previous name.
            self.assertEqual(await ask(ws, "{}"), "[]\n")

    async def test_fragmented_requests_are_read_whole(self):
        async with connect(self.LOAD) as ws:
            for fragments in (['{"Gree', 'ting":"sh', 'ort"}'], [b'{"Greeting"', b':"short"}']):
                with self.subTest(fragments=fragments):
                    reply = await ask(ws, fragments)
                    self.assertEqual(json.loads(reply), ["breakfast", "tea & toast<2>:10.00", "morning"])

    async def test_replies_of_every_framing(self):
        # One frame; frames of 1,024 bytes; above 2,076 bytes one long frame and
        # an empty final one, here with the 64-bit length form.
        async with connect(self.LOAD) as ws:
            for name, count, size in (("short", None, range(1, 1025)), ("n100", 100, range(1025, 2077)),
                                      ("n4000", 4000, range(65536, 10**6))):
                with self.subTest(name=name):
                    reply = await ask(ws, json.dumps({"Greeting": name}))
                    self.assertIsInstance(reply, str)
                    self.assertIn(len(reply), size)
                    if count:
                        self.assertEqual(reply, reply_for(numbered_plan(count)))

    async def test_pings_are_answered_with_their_payload(self):
        async with connect(self.LOAD) as ws:
            pong = await ws.ping(b"\x00\xffping")  # the library checks that the payload comes back
            await asyncio.wait_for(pong, WAIT)
            self.assertEqual(await ask(ws, '{"Greeting":"missing"}'), "[]\n")

    async def test_close_by_the_client_is_echoed_then_the_server_closes(self):
        for code, reason in ((1000, "bye"), (4000, "")):
            with self.subTest(code=code):
                ws = await connect(self.LOAD)
                await ask(ws, '{"Greeting":"short"}')
                # The client waits up to WAIT for the server to drop the TCP
                # connection before dropping it itself; half of it must do.
                await asyncio.wait_for(ws.close(code, reason), WAIT / 2)
                self.assertEqual((ws.close_code, ws.close_reason), (code, ""))

    async def test_saved_plan_is_loaded_back(self):
        async with connect(self.SAVE) as ws:
            await ws.send('{"Menu":"v"}')
            await ws.send(['{"Greeting":', '"monday"}'])
            await ws.send(['[{"ItemKey":"egg",', '"GmWt_1":50},', '{"ItemKey":"toast","GmWt_1":0.5}]'])
            for meal in ("null", "[]", '[{"ItemKey":"soup","GmWt_1":250}]', "[]"):
                await ws.send(meal)
        # The seventh message is handled before the close is read, so the file is complete.
        plan = ["breakfast", "egg:50.00", "toast:0.50", "morning", "lunch", "afternoon", "soup:250.00", "dinner"]
        with open(self.server.path("variety-diets", "monday.txt"), "rb") as f:
            self.assertEqual(f.read(), "".join(line + "\n" for line in plan).encode())
        async with connect(self.LOAD) as ws:
            self.assertEqual(await ask(ws, '{"Greeting":"monday"}'), reply_for(plan))

    def test_refusals_are_http_answers_on_a_connection_that_stays_open(self):
        upgrade = (b"GET /socket2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                   b"Sec-WebSocket-Version: 13\r\n")
        key = b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        cases = [
            (b"Origin: http://evil.example\r\n" + key, b"403 Forbidden", b"Forbidden\n"),
            (b"", b"400 Bad Request", b"Bad Request\n"),
            # The origin is tested before the key.
            (b"Origin: http://127.0.0.1:80\r\n", b"403 Forbidden", b"Forbidden\n"),
        ]
        for fields, status, body in cases:
            with self.subTest(fields=fields), socket.create_connection(("127.0.0.1", self.PORT), timeout=WAIT) as s:
                s.sendall(upgrade + fields + b"\r\n")
                self.assertRegex(http_answer(s), re.escape(b"HTTP/1.1 " + status + b"\r\nSec-Websocket-Version: 13\r\n"
                                 b"Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n")
                                 + rb"Date: [^\r]+ GMT\r\n" + re.escape(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                                 + rb"\Z")
                s.sendall(b"GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assertTrue(http_answer(s).startswith(b"HTTP/1.1 404 Not Found\r\n"))


class ChannelsByteByByte(Channels):
    """The same exchanges, each byte the client sends in a segment of its own."""
    PORT = 81
    LOAD = "ws://127.0.0.1:81/socket2"
    SAVE = "ws://127.0.0.1:81/socket"
    ORIGIN = "http://127.0.0.1:81"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.relay = harness.ByteByByteRelay(cls.PORT)

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()
        super().tearDownClass()


if __name__ == "__main__":
    unittest.main(verbosity=2)
