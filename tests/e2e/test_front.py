"""The front end's files from the real binary, fetched with curl."""
import email.parser
import email.utils
import os
import socket
import subprocess
import unittest

import harness

MTIME = 1700000000
LAST_MODIFIED = email.utils.formatdate(MTIME, usegmt=True)  # Tue, 14 Nov 2023 22:13:20 GMT
INDEX = b"<!doctype html><p>front</p>\n"
STYLE = b"body{color:red}\n"
DIGITS = b"0123456789"
BIG = bytes(range(256)) * 800  # 204,800 bytes


def curl(path, *options):
    """Status, headers (lower-case names) and body of one answer, never following redirects."""
    run = subprocess.run(["curl", "-s", "-i", "--path-as-is", *options, "http://127.0.0.1" + path],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("curl failed with %d: %r" % (run.returncode, run.stderr))
    head, _, body = run.stdout.partition(b"\r\n\r\n")
    status_line, *fields = head.decode("latin-1").split("\r\n")
    headers = {}
    for field in fields:
        name, _, value = field.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(status_line.split()[1]), headers, body


class FrontFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server()
        for name, data in (("index.html", INDEX), ("style.css", STYLE), ("digits.txt", DIGITS)):
            cls.server.write("dist/" + name, data)
            os.utime(cls.server.path("dist", name), (MTIME, MTIME))
        for name in ("B.txt", "a&b.txt", "x y.txt", "sub/keep"):
            cls.server.write("dist/assets/" + name, b"x")
        cls.server.write("dist/big.bin", BIG)
        for i in range(100, 140):
            cls.server.write("dist/many/entry-%d-of-a-long-listing.txt" % i, b"")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close_expecting_silence()

    def test_files_with_type_and_last_modified(self):
        for path, body, media_type in (("/style.css", STYLE, "text/css; charset=utf-8"),
                                       ("/", INDEX, "text/html; charset=utf-8")):
            with self.subTest(path=path):
                status, headers, got = curl(path)
                self.assertEqual((status, got), (200, body))
                self.assertEqual(headers["content-type"], media_type)
                self.assertEqual(headers["last-modified"], LAST_MODIFIED)
                self.assertEqual(headers["accept-ranges"], "bytes")
                self.assertEqual(headers["content-length"], str(len(body)))
                self.assertNotIn("etag", headers)

    def test_directory_listing(self):
        status, headers, body = curl("/assets/")
        self.assertEqual((status, headers["content-type"]), (200, "text/html; charset=utf-8"))
        self.assertEqual(body, b'<pre>\n<a href="B.txt">B.txt</a>\n<a href="a&b.txt">a&amp;b.txt</a>\n'
                               b'<a href="sub/">sub/</a>\n<a href="x%20y.txt">x y.txt</a>\n</pre>\n')

    def test_redirects_and_not_found(self):
        for path, status, location, body in (("/index.html", 301, "./", b""),
                                             ("/assets/index.html?v=2", 301, "./?v=2", b""),
                                             ("/assets?x=1", 301, "assets/?x=1", b""),
                                             ("/style.css/", 301, "../style.css", b""),
                                             ("/nothing", 404, None, b"404 page not found\n"),
                                             ("/style.css/x", 404, None, b"404 page not found\n")):
            with self.subTest(path=path):
                got_status, headers, got = curl(path)
                self.assertEqual((got_status, headers.get("location"), got), (status, location, body))
                if status == 404:
                    self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
                    self.assertEqual(headers["x-content-type-options"], "nosniff")

    def test_single_range(self):
        status, headers, body = curl("/digits.txt", "-H", "Range: bytes=3-5")
        self.assertEqual((status, headers["content-range"], body), (206, "bytes 3-5/10", b"345"))

    def test_multipart_ranges_parse_back(self):
        status, headers, body = curl("/digits.txt", "-H", "Range: bytes=7-,0-2")
        self.assertEqual(status, 206)
        self.assertRegex(headers["content-type"], r"\Amultipart/byteranges; boundary=[0-9a-f]{60}\Z")
        self.assertEqual(headers["content-length"], str(len(body)))
        message = email.parser.BytesParser().parsebytes(
            b"Content-Type: " + headers["content-type"].encode() + b"\r\n\r\n" + body)
        self.assertTrue(message.is_multipart())
        self.assertFalse(message.defects)
        parts = [(part["Content-Range"], part["Content-Type"], part.get_payload(decode=True))
                 for part in message.get_payload()]
        self.assertEqual(parts, [("bytes 7-9/10", "text/plain; charset=utf-8", b"789"),
                                 ("bytes 0-2/10", "text/plain; charset=utf-8", b"012")])

    def test_if_modified_since(self):
        for since, status, body in ((LAST_MODIFIED, 304, b""),
                                    (email.utils.formatdate(MTIME - 1, usegmt=True), 200, STYLE)):
            with self.subTest(since=since):
                got_status, headers, got = curl("/style.css", "-H", "If-Modified-Since: " + since)
                self.assertEqual((got_status, got), (status, body))
                self.assertEqual(headers["last-modified"], LAST_MODIFIED)
                if status == 304:
                    self.assertNotIn("content-type", headers)

    def test_head_has_the_headers_of_get_and_no_body(self):
        for path in ("/style.css", "/assets/"):
            with self.subTest(path=path):
                get_status, get_headers, _ = curl(path)
                head_status, head_headers, _ = curl(path, "-I")
                get_headers.pop("date")
                head_headers.pop("date")
                self.assertEqual((head_status, head_headers), (get_status, get_headers))
                # Curl knows HEAD has no body; the raw bytes show that none was sent.
                raw = harness.exchange(b"HEAD " + path.encode() + b" HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
                self.assertTrue(raw.endswith(b"\r\n\r\n") and raw.count(b"\r\n\r\n") == 1, raw)

    def test_long_listing_framed_by_the_server(self):
        status, headers, body = curl("/many/", "--raw")
        self.assertEqual(status, 200)
        self.assertNotIn("content-length", headers)
        self.assertEqual(headers["transfer-encoding"], "chunked")
        status, headers, body = curl("/many/", "--http1.0")
        self.assertEqual(status, 200)
        self.assertNotIn("content-length", headers)
        self.assertNotIn("transfer-encoding", headers)
        self.assertGreater(len(body), 2048)
        self.assertTrue(body.startswith(b'<pre>\n<a href="entry-100-of-a-long-listing.txt">'))
        self.assertTrue(body.endswith(b"entry-139-of-a-long-listing.txt</a>\n</pre>\n"))

    def test_nul_in_the_path_names_no_file(self):
        # The parent of dist/ unlisted, a text file not served as an image, no NUL in a header.
        for path in ("/..%00/", "/digits.txt%00.png", "/..%00"):
            with self.subTest(path=path):
                raw = harness.exchange(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
                head, _, body = raw.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 500 "), raw)
                self.assertNotIn(b"\0", head)
                self.assertNotIn(b"\r\nLocation:", head)
                self.assertEqual(body, b"500 Internal Server Error\n")

    @unittest.skipUnless(harness.ON_WINE, "a name with a colon is an ordinary file on Linux")
    def test_a_name_with_a_colon_is_no_file(self):
        # On NTFS "style.css:Zone.Identifier" is the file's download marker and
        # "style.css::$DATA" the file itself; Wine has no streams but opens a
        # file of that name, which stands in for the marker.
        self.server.write("dist/style.css:Zone.Identifier", b"[ZoneTransfer]\r\nHostUrl=http://intranet/\r\n")
        for path in ("/style.css:Zone.Identifier", "/style.css::$DATA", "/style.css:"):
            with self.subTest(path=path):
                status, _, body = curl(path)
                self.assertEqual((status, body), (404, b"404 page not found\n"))

    def test_many_ranges_to_a_peer_that_does_not_read(self):
        """Every byte of a file as a range of its own: the parts' heads are made as
        they are sent, not all held while the peer does not read."""
        def rss_kib():
            with open("/proc/%d/status" % self.server.process.pid) as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
            raise AssertionError("no VmRSS")

        ranges = b"bytes=0-0" + b",0-0" * (200000 - 1)
        before = rss_kib()
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(30)
            s.connect(("127.0.0.1", 80))
            s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: h\r\nRange: " + ranges + b"\r\n\r\n")
            head = b""
            while not head.endswith(b"\r\n\r\n"):
                head += s.recv(1)
            self.assertTrue(head.startswith(b"HTTP/1.1 206 "), head)
            grown = rss_kib() - before
        # Measured: about 14 MB under the sanitizers; the part heads made all
        # at once took 35 MB and more without them, 140 MB with them.
        self.assertLess(grown, 32 * 1024, "resident set grew by %d KiB" % grown)
        # The connection's end frees the server to serve the next request.
        self.assertEqual(curl("/digits.txt")[2], DIGITS)

    def test_large_file_and_range_stream_exactly(self):
        for options, status, body in (((), 200, BIG), (("-H", "Range: bytes=65530-165540"), 206, BIG[65530:165541])):
            with self.subTest(options=options):
                got_status, headers, got = curl("/big.bin", *options)
                self.assertEqual((got_status, headers["content-length"]), (status, str(len(body))))
                self.assertTrue(got == body, "the body differs")

    def test_gzip_accepted_still_gets_the_plain_bytes(self):
        status, headers, body = curl("/style.css", "-H", "Accept-Encoding: gzip")
        self.assertEqual((status, body), (200, STYLE))
        self.assertNotIn("content-encoding", headers)


@unittest.skipUnless(harness.ON_WINE, "the Windows registry's types")
class RegisteredTypes(unittest.TestCase):
    """Types that the registry gives extensions, added before the server reads them."""

    @classmethod
    def setUpClass(cls):
        for extension, media_type in ((".w10x", "application/x-w10"), (".css", "text/plain"),
                                      (".js", "text/plain"), (".mjs", "application/javascript")):
            subprocess.run(["wine", "reg", "add", "HKCR\\" + extension, "/v", "Content Type", "/t", "REG_SZ",
                            "/d", media_type, "/f"], check=True, capture_output=True, timeout=60)
        cls.server = harness.Server()
        for name in ("thing.w10x", "THING.W10X", "style.css", "app.js", "module.mjs"):
            cls.server.write("dist/" + name, b"x")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close_expecting_silence()

    def test_registered_types_win_over_built_in_ones_but_scripts_keep_a_javascript_type(self):
        # A browser runs no module script served as text/plain.
        for path, media_type in (("/thing.w10x", "application/x-w10"), ("/THING.W10X", "application/x-w10"),
                                 ("/style.css", "text/plain; charset=utf-8"),
                                 ("/app.js", "text/javascript; charset=utf-8"),
                                 ("/module.mjs", "application/javascript")):
            with self.subTest(path=path):
                status, headers, _ = curl(path)
                self.assertEqual((status, headers["content-type"]), (200, media_type))


if __name__ == "__main__":
    unittest.main(verbosity=2)
