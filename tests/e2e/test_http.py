"""The real binary on port 80: redirects, its own answers, the fatal line."""
import re
import socket
import subprocess
import unittest

import harness

DELIVERIES = (False, True)  # whole, then one byte at a time
DATE = rb"Date: [A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT\r\n"


class RunningServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def test_unclean_path_is_redirected_with_exact_bytes(self):
        for byte_by_byte in DELIVERIES:
            with self.subTest(byte_by_byte=byte_by_byte):
                answer = harness.exchange(b"GET //socket?x=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                                          byte_by_byte=byte_by_byte)
                self.assertRegex(answer, rb"\AHTTP/1.1 301 Moved Permanently\r\nLocation: /socket\?x=1\r\n"
                                 + DATE + rb"Content-Length: 0\r\nConnection: close\r\n\r\n\Z")

    def test_absolute_url_keeps_scheme_and_host(self):
        for byte_by_byte in DELIVERIES:
            with self.subTest(byte_by_byte=byte_by_byte):
                answer = harness.exchange(b"GET http://example.org HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                                          byte_by_byte=byte_by_byte)
                self.assertIn(b"\r\nLocation: http://example.org/\r\n", answer)

    def test_malformed_request_gets_its_exact_answer(self):
        cases = [
            (b"GARBAGE\r\n\r\n",
             b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
             b"Connection: close\r\n\r\n400 Bad Request"),
            (b"GET / HTTP/1.1\r\n\r\n",
             b"HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; "
             b"charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: missing required Host header"),
            (b"GET / HTTP/2.0\r\nHost: h\r\n\r\n",
             b"HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version\r\nContent-Type: "
             b"text/plain; charset=utf-8\r\nConnection: close\r\n\r\n505 HTTP Version Not Supported: "
             b"unsupported protocol version"),
        ]
        for request, expected in cases:
            for byte_by_byte in DELIVERIES:
                with self.subTest(request=request, byte_by_byte=byte_by_byte):
                    self.assertEqual(harness.exchange(request, byte_by_byte=byte_by_byte), expected)

    def test_bad_input_does_not_stop_other_connections(self):
        with socket.create_connection(("127.0.0.1", 80)) as idle:
            idle.sendall(b"GET / HTTP/1.1\r\nHost: h\r\n")  # a head that never ends
            for junk in (b"\x00" * 1000, b"\r\n\r\n", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n"):
                harness.exchange(junk, end_sending=True)
            answer = harness.exchange(b"OPTIONS * HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertEqual(self.server.process.poll(), None)


class PortTaken(unittest.TestCase):
    def test_fatal_line_and_exit_status(self):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        blocker.bind(("0.0.0.0", 80))
        blocker.listen()
        try:
            server = harness.Server()
            run = subprocess.run(harness.COMMAND, cwd=server.workdir, capture_output=True, timeout=20)
        finally:
            blocker.close()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertRegex(run.stderr, rb"\A\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} listen tcp :80: bind: [^\n]+\n\Z")
        self.assertNotIn(b"\r", run.stderr)  # a bare line feed, also where text mode would add "\r"


if __name__ == "__main__":
    unittest.main(verbosity=2)
