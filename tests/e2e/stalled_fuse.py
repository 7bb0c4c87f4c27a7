"""A file system that stalls: served by this process over /dev/fuse, it holds
one regular file, "stalled.txt", whose every open waits until released. Which
thread asked for each open is recorded, so a test can tell where the file
work ran. Needs root and a mount namespace of the test's own (see
in_private_mounts).
"""
import ctypes
import os
import stat
import struct
import sys
import threading

LOOKUP, GETATTR, RELEASE, FLUSH, OPEN, INIT, INTERRUPT, DESTROY = 1, 3, 18, 25, 14, 26, 36, 38
ENOENT, ENOSYS = 2, 38
ROOT, FILE = 1, 2
NAME = b"stalled.txt"

IN_HEADER = struct.Struct("<IIQQIIIHH")  # len, opcode, unique, nodeid, uid, gid, pid, extlen, padding
OUT_HEADER = struct.Struct("<IiQ")  # len, error, unique
ATTR = struct.Struct("<QQQQQQIIIIIIIIII")  # fuse_attr
INIT_OUT = struct.Struct("<IIIIHHIIHHI7I")


def in_private_mounts():
    """Runs this test program again in a mount namespace of its own, once."""
    if os.environ.get("W10_PRIVATE_MOUNTS") != "1":
        os.environ["W10_PRIVATE_MOUNTS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable, *sys.argv])


def attr(node):
    if node == ROOT:
        return ATTR.pack(ROOT, 0, 0, 0, 0, 0, 0, 0, 0, stat.S_IFDIR | 0o755, 2, 0, 0, 0, 4096, 0)
    return ATTR.pack(FILE, 100, 1, 0, 0, 0, 0, 0, 0, stat.S_IFREG | 0o644, 1, 0, 0, 0, 4096, 0)


class StalledFileSystem:
    def __init__(self, mount_point):
        self.mount_point = mount_point
        self.fd = os.open("/dev/fuse", os.O_RDWR)
        options = f"fd={self.fd},rootmode=40000,user_id=0,group_id=0".encode()
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.mount(b"stalled", mount_point.encode(), b"fuse", 0, options) != 0:
            raise OSError(ctypes.get_errno(), "mount fuse")
        self.libc = libc
        self.lock = threading.Condition()
        self.pending = []  # (unique, thread id) of opens not answered
        self.opens = []  # thread ids of every open asked for
        self.released = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def path(self):
        return os.path.join(self.mount_point, NAME.decode())

    def _reply(self, unique, error=0, body=b""):
        try:
            os.write(self.fd, OUT_HEADER.pack(OUT_HEADER.size + len(body), -error, unique) + body)
        except OSError:
            pass  # the request was interrupted meanwhile

    def _serve(self):
        while True:
            try:
                request = os.read(self.fd, 1 << 18)
            except OSError:
                return  # unmounted
            _, opcode, unique, node, _, _, tid, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:]
            if opcode == INIT:
                major, minor = struct.unpack_from("<II", body)
                self._reply(unique, body=INIT_OUT.pack(7, min(minor, 31), 0, 0, 1, 1, 4096, 1, 1, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0))
            elif opcode == LOOKUP:
                if node == ROOT and body.rstrip(b"\0") == NAME:
                    self._reply(unique, body=struct.pack("<QQQQII", FILE, 0, 0, 0, 0, 0) + attr(FILE))
                else:
                    self._reply(unique, ENOENT)
            elif opcode == GETATTR:
                self._reply(unique, body=struct.pack("<QII", 0, 0, 0) + attr(node))
            elif opcode == OPEN:
                with self.lock:
                    self.opens.append(tid)
                    if self.released:
                        self._reply(unique, ENOENT)
                    else:
                        self.pending.append(unique)
                    self.lock.notify_all()
            elif opcode in (INTERRUPT,):
                pass
            elif opcode in (RELEASE, FLUSH):
                self._reply(unique)
            elif opcode == DESTROY:
                return
            else:
                self._reply(unique, ENOSYS)

    def wait_for_opens(self, count, timeout=20):
        """Thread ids of the first `count` opens, once that many were asked for."""
        with self.lock:
            if not self.lock.wait_for(lambda: len(self.opens) >= count, timeout):
                raise AssertionError(f"{len(self.opens)} opens of the stalled file, not {count}")
            return list(self.opens)

    def release(self):
        """Every open waiting, and every later one, fails: no such file."""
        with self.lock:
            self.released = True
            for unique in self.pending:
                self._reply(unique, ENOENT)
            self.pending.clear()

    def close(self):
        self.release()
        self.libc.umount2(self.mount_point.encode(), 2)  # MNT_DETACH
        os.close(self.fd)
