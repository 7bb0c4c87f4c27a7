"""Starts the real server binary in a scratch working directory.

The tests run inside a private network namespace, so the server takes port 80.
"""
import os
import shlex
import shutil
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("W10_BINARY", "")
# What runs the binary: nothing for the native build, Wine for the Windows one.
LAUNCHER = shlex.split(os.environ.get("W10_LAUNCHER", ""))
ON_WINE = bool(LAUNCHER)
# Each suite runs twice, with the server on every CPU this process may use
# and on the first of them alone, so that what depends on the number of
# event loops shows on any machine.
ONE_CPU = (["taskset", "-c", str(min(os.sched_getaffinity(0)))]
           if os.environ.get("W10_SERVER_ON_ONE_CPU") else [])
COMMAND = [*ONE_CPU, *LAUNCHER, BINARY]


def wait_for_port(port=80, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("server did not start listening")


class Server:
    """The binary in a fresh working directory holding dist/ and both plan directories."""

    def __init__(self, dirs=("dist", "variety-diets", "normal-diets"), prefix=()):
        """prefix: a command that runs the binary, e.g. one that drops privileges."""
        self.prefix = list(prefix)
        self.workdir = tempfile.mkdtemp(prefix="w10-e2e-")
        for d in dirs:
            os.makedirs(os.path.join(self.workdir, d), exist_ok=True)
        self.process = None
        self.stdout = b""
        self.stderr = b""

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def write(self, relative, data):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def start(self):
        # The CPU is given first: a prefix that drops privileges may leave
        # taskset unable to reach the binary.
        self.process = subprocess.Popen([*ONE_CPU, *self.prefix, *LAUNCHER, BINARY], cwd=self.workdir,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_for_port()
        return self

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
        if self.process:
            self.stdout, self.stderr = self.process.communicate()
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.kill()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def close_expecting_silence(self):
        """Stops the server; fails if it wrote anything to standard error,
        where sanitizer reports would land."""
        self.__exit__()
        if self.stderr:
            raise AssertionError("standard error: %r" % self.stderr)


def exchange(raw, port=80, timeout=10.0, end_sending=False, byte_by_byte=False):
    """Sends raw bytes (one at a time if asked) and reads until the server
    closes the connection; with end_sending, also says that nothing more
    will come."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        if byte_by_byte:
            send_byte_by_byte(s, raw)
        else:
            s.sendall(raw)
        if end_sending:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                return b"".join(chunks)
            chunks.append(data)


def send_byte_by_byte(sock, raw):
    """Sends each byte in a segment of its own."""
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for i in range(len(raw)):
        sock.sendall(raw[i:i + 1])


class ByteByByteRelay:
    """Listens on a loopback port and relays each connection to port 80,
    passing what the client sends one byte at a time and the answers as
    they come, ends of sending included."""

    def __init__(self, port=81):
        import threading
        self.port = port
        self.listener = socket.create_server(("127.0.0.1", port))
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        import threading
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", 80))
            threading.Thread(target=self._pass, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self._pass, args=(server, client, False), daemon=True).start()

    @staticmethod
    def _pass(source, sink, one_byte_at_a_time):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    sink.shutdown(socket.SHUT_WR)
                    return
                if one_byte_at_a_time:
                    send_byte_by_byte(sink, data)
                else:
                    sink.sendall(data)
        except OSError:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()
