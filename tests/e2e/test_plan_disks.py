"""The plan channels of the real binary against disks that stall, fill up or
refuse, and under a file-size limit. Linux and root only: the test runs in a
mount namespace of its own, where it mounts small file systems and a stalling
one (stalled_fuse)."""
import asyncio
import json
import os
import socket
import subprocess
import unittest

import harness
import stalled_fuse
from test_plans import HEADERS_ONLY, LOAD_URL, connect, load, numbered_plan, plan_round, save, stop, sync

if __name__ == "__main__" and not harness.ON_WINE and os.geteuid() == 0:
    stalled_fuse.in_private_mounts()

LINUX_ROOT = not harness.ON_WINE and os.geteuid() == 0
# More than the plan work's four slots, and not tied to the machine's cores.
STUCK_LOADS = 6


class ServerWithStalledPlans(unittest.IsolatedAsyncioTestCase):
    """A server whose plan "plain" is an ordinary file and whose plans
    "stuck0", "stuck1", ... lead to the stalling file system."""

    async def asyncSetUp(self):
        self.server = harness.Server()
        os.makedirs(self.server.path("stalled"))
        self.fs = stalled_fuse.StalledFileSystem(self.server.path("stalled"))
        for k in range(STUCK_LOADS + 20):
            os.symlink("../stalled/stalled.txt", self.server.path("variety-diets", f"stuck{k}.txt"))
        self.server.write("variety-diets/plain.txt", "plain\n")
        self.server.start()

    async def asyncTearDown(self):
        try:
            self.fs.release()
            stop(self.server)
        finally:
            self.fs.close()
            self.server.__exit__()

    def thread_name(self, tid):
        with open(f"/proc/{self.server.process.pid}/task/{tid}/comm") as f:
            return f.read().strip()

    async def stuck_loads(self, count):
        connections = [await connect(LOAD_URL) for _ in range(count)]
        for k, ws in enumerate(connections):
            await ws.send(json.dumps({"Greeting": f"stuck{k}"}))
        return connections


@unittest.skipUnless(LINUX_ROOT, "mounts file systems")
class FileWorkAside(ServerWithStalledPlans):
    """Plan files whose open never returns (a hung mount) hold up only the
    loads that asked for them."""

    async def test_loads_stuck_in_their_files_leave_other_connections_served(self):
        async with connect(LOAD_URL) as idle:
            stuck = await self.stuck_loads(STUCK_LOADS)
            # Every one of them is in its open, each on a plan worker: none on
            # a thread that serves connections.
            threads = await asyncio.to_thread(self.fs.wait_for_opens, STUCK_LOADS)
            self.assertEqual({self.thread_name(tid) for tid in threads}, {"plan-disk"})
            await asyncio.wait_for(sync(idle), 10)
            await idle.send('{"Greeting":"plain"}')
            self.assertEqual(json.loads(await asyncio.wait_for(idle.recv(), 10)), ["plain"])

            self.fs.release()
            for ws in stuck:
                self.assertEqual(json.loads(await asyncio.wait_for(ws.recv(), 10)), [])
                await ws.close()


@unittest.skipUnless(LINUX_ROOT, "mounts file systems")
class GoneLoads(ServerWithStalledPlans):
    async def test_a_load_whose_peer_has_hung_up_is_dropped_and_a_save_is_not(self):
        # Four loads take every slot; the loads queued behind them hang up.
        stuck = await self.stuck_loads(4)
        await asyncio.to_thread(self.fs.wait_for_opens, 4)
        for k in range(4, 24):
            await asyncio.to_thread(hang_up_after, json.dumps({"Greeting": f"stuck{k}"}))
        meals, text = numbered_plan("after hang-up", 3)
        await save(*plan_round("saved", meals))  # closes at once after its round
        async with connect(LOAD_URL) as ws:
            await ws.send('{"Greeting":"plain"}')
            self.assertEqual(json.loads(await asyncio.wait_for(ws.recv(), 20)), ["plain"])
        # Queued before "plain", every one of them has been dropped: no open.
        self.assertEqual(len(self.fs.opens), 4)
        with open(self.server.path("variety-diets", "saved.txt"), "rb") as f:
            self.assertEqual(f.read(), text)
        self.fs.release()
        for ws in stuck:
            await ws.close()


def hang_up_after(message):
    """Opens a load channel, sends one message and closes at once."""
    with socket.create_connection(("127.0.0.1", 80), timeout=10) as s:
        s.sendall(b"GET /socket2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
        answer = b""
        while not answer.endswith(b"\r\n\r\n"):
            answer += s.recv(1)
        payload = message.encode()
        s.sendall(bytes([0x81, 0x80 | len(payload), 0, 0, 0, 0]) + payload)  # masked with a zero key


def mount(kind, target, scratch):
    """A small file system at `target`: few inodes and little room."""
    if kind == "tmpfs":
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=16", "tmpfs", target], check=True)
    else:
        image = os.path.join(scratch, "plans.img")
        subprocess.run(["truncate", "-s", "2M", image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-N", "32", "-O", "^has_journal", image], check=True)
        subprocess.run(["mount", "-o", "loop", image, target], check=True)


def fill(directory):
    """Takes every free inode, then every free block, of the file system."""
    fillers = []
    try:
        while True:
            path = os.path.join(directory, f"filler{len(fillers)}")
            with open(path, "wb"):
                pass
            fillers.append(path)
    except OSError:
        pass
    try:
        with open(fillers[0], "wb") as f:
            while True:
                f.write(b"f" * 4096)
                f.flush()
    except OSError:
        pass
    return fillers


@unittest.skipUnless(LINUX_ROOT, "mounts file systems")
class FullFileSystem(unittest.IsolatedAsyncioTestCase):
    """No free inode and too little room for the new text: the save fails and
    the older plan stays byte for byte."""

    async def test_a_save_that_finds_no_room_keeps_the_older_plan(self):
        for kind in ("tmpfs", "ext4"):
            with self.subTest(kind):
                server = harness.Server()
                plans = server.path("variety-diets")
                mount(kind, plans, server.workdir)
                try:
                    server.start()
                    older_meals, older = numbered_plan("older", 300)
                    await save(*plan_round("kept", older_meals))
                    fillers = fill(plans)
                    newer_meals, newer = numbered_plan("newer and longer", 3000)
                    await save(*plan_round("kept", newer_meals))
                    with open(os.path.join(plans, "kept.txt"), "rb") as f:
                        self.assertEqual(f.read(), older)
                    self.assertEqual(set(os.listdir(plans)) - set(map(os.path.basename, fillers)),
                                     {"kept.txt"} | ({"lost+found"} if kind == "ext4" else set()))
                    for filler in fillers:
                        os.remove(filler)
                    await save(*plan_round("kept", newer_meals))
                    self.assertEqual(await load("kept"), newer.decode().splitlines())
                    stop(server)
                finally:
                    server.kill()
                    subprocess.run(["umount", plans], check=True)
                    server.__exit__()


@unittest.skipUnless(not harness.ON_WINE, "a file-size limit and its signal are Linux's")
class FileSizeLimit(unittest.IsolatedAsyncioTestCase):
    async def test_a_save_past_the_limit_fails_and_the_server_goes_on(self):
        # 1,024 blocks of 1 KiB, as `ulimit -f 1024` sets it.
        server = harness.Server(prefix=["bash", "-c", 'ulimit -S -f 1024 && exec "$@"', "bash"])
        server.start()
        try:
            older_meals, older = numbered_plan("older", 10)
            await save(*plan_round("big", older_meals))
            huge_meals, _ = numbered_plan("past the limit", 120000)  # about 2 MiB of plan text
            await save(*plan_round("big", huge_meals), *plan_round("small"))
            self.assertIsNone(server.process.poll(), "the server ended")
            with open(server.path("variety-diets", "big.txt"), "rb") as f:
                self.assertEqual(f.read(), older)
            self.assertEqual(await load("small"), HEADERS_ONLY.decode().splitlines())
            self.assertEqual(sorted(os.listdir(server.path("variety-diets"))), ["big.txt", "small.txt"])
            stop(server)
        finally:
            server.kill()
            server.__exit__()


if __name__ == "__main__":
    unittest.main(verbosity=2)
