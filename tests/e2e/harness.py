"""Starts the real server binary in a scratch working directory.

The tests run inside a private network namespace, so the server takes port 80.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("W10_BINARY", "")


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
        self.process = subprocess.Popen(self.prefix + [BINARY], cwd=self.workdir,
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


def exchange(raw, port=80, timeout=10.0, end_sending=False):
    """Sends raw bytes and reads until the server closes the connection;
    with end_sending, also says that nothing more will come."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw)
        if end_sending:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                return b"".join(chunks)
            chunks.append(data)
