"""The real binary against peers as real networks make them: bytes in pieces
or late, floods of connections, a standard error nobody reads."""
import os
import re
import resource
import socket
import struct
import subprocess
import time
import unittest

import harness

WAIT = 20  # only so that a hung server fails the test instead of stalling it


def sanitized():
    """Whether the binary runs under the sanitizers, which need a free
    descriptor to check a call and keep freed memory for a while."""
    linked = subprocess.run(["ldd", harness.BINARY], capture_output=True).stdout
    return b"libasan" in linked or b"libubsan" in linked


_unread = {}  # bytes received past the answer read last, per socket


def read_answer(sock):
    """One answer with a Content-Length (none: empty body); the connection stays open."""
    data = _unread.pop(sock.fileno(), b"")
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("closed before the end of the head: %r" % data[:200])
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    match = re.search(rb"\r\nContent-Length: (\d+)\r\n", head + b"\r\n")
    length = int(match.group(1)) if match else 0
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    _unread[sock.fileno()] = body[length:]
    return head + b"\r\n\r\n" + body[:length]


def send_in_parts(parts, pause=0.3):
    """Sends each part after a pause, so that each arrives as a read of its own."""
    s = socket.create_connection(("127.0.0.1", 80), timeout=WAIT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for i, part in enumerate(parts):
        if i:
            time.sleep(pause)
        s.sendall(part)
    return s


class LatePieces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server()
        cls.server.write("dist/a.txt", b"some text\n")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close_expecting_silence()

    def test_a_late_body_leaves_the_head_as_it_was_sent(self):
        long_query = b"A" * 6000
        cases = [
            (b"GET //x?AAAAAAAA HTTP/1.1\r\nHost: h\r\nContent-Length: 16\r\n\r\n", b"Z" * 16,
             b"\r\nLocation: /x?AAAAAAAA\r\n"),
            (b"GET //x?" + long_query + b" HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\n", b"Z",
             b"\r\nLocation: /x?" + long_query + b"\r\n"),
        ]
        for head, body, location in cases:
            with self.subTest(head=head[:30]), send_in_parts([head, body]) as s:
                answer = read_answer(s)
                self.assertTrue(answer.startswith(b"HTTP/1.1 301 Moved Permanently\r\n"), answer[:100])
                self.assertIn(location, answer)

    def test_a_late_body_spelling_head_is_still_a_post(self):
        with send_in_parts([b"POST /a.txt HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\n", b"HEAD"]) as s:
            self.assertTrue(read_answer(s).endswith(b"\r\n\r\nsome text\n"))

    def test_an_upgrade_with_a_late_body_loses_the_connection(self):
        head = (b"GET /socket2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nContent-Length: 4\r\n\r\n")
        with send_in_parts([head, b"abcd"]) as s:
            self.assertEqual(s.recv(65536), b"")

    def test_final_cr_and_lf_in_separate_reads(self):
        with send_in_parts([b"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r", b"\n"]) as s:
            self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 200 OK\r\n"))

    def test_one_byte_at_a_time(self):
        request = b"GET //a.txt?q HTTP/1.1\r\nHost: h\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: h\r\n\r\n"
        with send_in_parts([bytes([b]) for b in request], pause=0.001) as s:
            self.assertIn(b"\r\nLocation: /a.txt?q\r\n", read_answer(s))
            self.assertTrue(read_answer(s).endswith(b"\r\n\r\nsome text\n"))

    def test_leading_empty_lines_cost_linear_time(self):
        # 512 KiB of empty lines took minutes when each one re-read the rest.
        with send_in_parts([b"\r\n" * (256 * 1024) + b"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n"]) as s:
            self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 200 OK\r\n"))


class UnreadStandardError(unittest.TestCase):
    def test_warnings_never_hold_up_serving(self):
        # The harness reads standard error only at the end: a pipe that fills
        # after some 300 warnings.
        with harness.Server() as server:
            request = b"GET /missing?a;b HTTP/1.1\r\nHost: h\r\n\r\n"
            with socket.create_connection(("127.0.0.1", 80), timeout=WAIT) as s:
                for _ in range(20):
                    s.sendall(request * 100)
                    for _ in range(100):
                        self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 404 Not Found\r\n"))
            self.assertIsNone(server.process.poll())


class PeersResetBeforeTheyAreAccepted(unittest.TestCase):
    def test_the_next_connection_is_accepted_at_once(self):
        # Under Wine each such peer fails one accept ("Unexpected network
        # error"), which ended the process; waited out one after another with
        # the pauses of running out of descriptors, 200 kept everyone else out
        # for minutes.
        with harness.Server() as server:
            for _ in range(200):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", 80))
                s.close()
            with send_in_parts([b"GET /missing HTTP/1.1\r\nHost: h\r\n\r\n"]) as s:
                self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 404 Not Found\r\n"))
            self.assertIsNone(server.process.poll())
        self.assertRegex(server.stderr, rb"\A(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: Accept error: [^\n]+; "
                                        rb"retrying in 0s\n)*\Z")


def descriptor_limit(n):
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))


def wait_for_descriptors(process, count):
    """True once the process holds `count` descriptors; false if it ends first."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and process.poll() is None:
        if len(os.listdir("/proc/%d/fd" % process.pid)) >= count:
            return True
        time.sleep(0.05)
    return False


@unittest.skipIf(harness.ON_WINE, "a Unix descriptor limit; under Wine the wineserver, not the program's process, accepts and holds the sockets")
class DescriptorsRunOut(unittest.TestCase):
    def test_the_accept_loop_waits_and_serves_again(self):
        limit = 48
        server = harness.Server()
        server.write("dist/a.txt", b"some text\n")
        server.process = subprocess.Popen(harness.COMMAND, cwd=server.workdir, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, preexec_fn=descriptor_limit(limit))
        request = b"GET /a.txt HTTP/1.1\r\nHost: h\r\n\r\n"
        try:
            harness.wait_for_port()
            # UndefinedBehaviorSanitizer checks a call the first time it meets
            # it, with a pipe of its own: meet the file service's calls while
            # there are descriptors for one.
            for path, status in ((b"/a.txt", b"200"), (b"/nothing", b"404")):
                with send_in_parts([b"GET " + path + b" HTTP/1.1\r\nHost: h\r\n\r\n"]) as s:
                    self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 " + status))
            clients = [socket.create_connection(("127.0.0.1", 80), timeout=WAIT) for _ in range(60)]
            self.assertTrue(wait_for_descriptors(server.process, limit), "the server ended, or never ran out")
            # Held, and answered, though the file cannot be opened now.
            clients[0].sendall(request)
            self.assertTrue(read_answer(clients[0]).startswith(b"HTTP/1.1 500 Internal Server Error\r\n"))
            time.sleep(0.3)
            self.assertIsNone(server.process.poll())
            for c in clients[:-1]:
                c.close()
            clients[-1].sendall(request)  # waited in the backlog
            self.assertTrue(read_answer(clients[-1]).endswith(b"\r\n\r\nsome text\n"))
            clients[-1].close()
        finally:
            server.__exit__()
        self.assertRegex(server.stderr, rb"\A(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: Accept error: Too many open files; "
                                        rb"retrying in \d+m?s\n)+\Z")


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


def settled_resident_bytes(pid):
    """The resident size once it has stopped moving: the threads the server
    starts (one event loop per CPU) count on neither side of a difference."""
    last = resident_bytes(pid)
    steady = 0
    deadline = time.monotonic() + WAIT
    while steady < 3 and time.monotonic() < deadline:
        time.sleep(0.2)
        now = resident_bytes(pid)
        steady = steady + 1 if abs(now - last) < 256 * 1024 else 0
        last = now
    return last


def resident_bytes_falling_to(pid, bound):
    """The resident size once it is at most `bound`, or at the deadline.
    Freed memory goes back late and all at once: the release allocator holds
    freed pages for about a second and then hands them back, so a size that
    holds still for a moment need not have settled."""
    deadline = time.monotonic() + WAIT
    now = resident_bytes(pid)
    while now > bound and time.monotonic() < deadline:
        time.sleep(0.2)
        now = resident_bytes(pid)
    return now


@unittest.skipIf(sanitized(), "the sanitizers keep freed memory; SplitDelivery measures this in-process")
class IdleConnectionsAfterLargeHeads(unittest.TestCase):
    def test_a_finished_heads_memory_is_given_back(self):
        fields = b"a: b\r\n" * 170000  # about 1 MiB of short fields
        with harness.Server() as server:
            before = settled_resident_bytes(server.process.pid)
            idle = []
            for _ in range(8):
                s = socket.create_connection(("127.0.0.1", 80), timeout=WAIT)
                s.sendall(b"OPTIONS * HTTP/1.1\r\nHost: h\r\n" + fields + b"\r\n")
                self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 200 OK\r\n"))
                idle.append(s)
            # Less than half of the heads: kept, they come to 1.2 MB a
            # connection (it was once about 11 MB); given back, 8 take about
            # 1.7 MB in all.
            bound = len(idle) * len(fields) // 2
            grown = resident_bytes_falling_to(server.process.pid, before + bound - 1) - before
            for s in idle:
                s.close()
        self.assertLess(grown, bound)


class PeerResetsDuringAFileBody(unittest.TestCase):
    def test_the_server_outlives_the_reset(self):
        # sendfile raised SIGPIPE on a reset peer, which ended the process
        # within a few dozen tries.
        with harness.Server() as server:
            server.write("dist/big.bin", os.urandom(8 << 20))
            for i in range(40):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.settimeout(WAIT)
                s.connect(("127.0.0.1", 80))
                s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n")
                s.recv(100)
                time.sleep(0.01 * (i % 5))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
            with send_in_parts([b"GET /missing HTTP/1.1\r\nHost: h\r\n\r\n"]) as s:
                self.assertTrue(read_answer(s).startswith(b"HTTP/1.1 404 Not Found\r\n"))
            self.assertIsNone(server.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
