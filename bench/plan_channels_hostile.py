"""Hostile peers against the real binary: memory per save connection, what a
huge menu leaves behind, the plan-text bound, and an unrelated connection's
ping latency during save storms. Run by hand, in a network namespace of its
own, against a release build:

    tests/e2e/run_in_netns.sh bench/plan_channels_hostile.py build/release/writejson10 [measurement...]

Prints one line per measurement. Memory figures are the server process's
peak resident set (VmHWM) less its resident set before the connection.
"""
import asyncio
import json
import multiprocessing
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import websockets  # noqa: E402

SAVE_URL = "ws://127.0.0.1/socket"
LOAD_URL = "ws://127.0.0.1/socket2"
MIB = 1 << 20


def connect(url):
    return websockets.connect(url, compression=None, max_size=None, ping_interval=None,
                              write_limit=2 ** 24)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def empty_objects(size):
    count = max(1, (size - 1) // 3)
    return "[" + ",".join(["{}"] * count) + "]"


def items(size):
    one = json.dumps({"ItemKey": "rolled oats", "GmWt_1": 40.5}, separators=(",", ":"))
    return "[" + ",".join([one] * (size // (len(one) + 1))) + "]"


async def sync(ws):
    await (await ws.ping())


async def send_round(ws, meals):
    await ws.send('{"Menu":"v"}')
    await ws.send('{"Greeting":"hostile"}')
    for meal in meals:
        await ws.send(meal)


class Measured:
    """A fresh server, and its resident set before the measurement."""

    def __enter__(self):
        self.server = harness.Server().start()
        self.pid = self.server.process.pid
        self.before = status_kib(self.pid, "VmRSS")
        return self

    def __exit__(self, *exc):
        self.server.__exit__()

    def mib_above_before(self, field):
        return (status_kib(self.pid, field) - self.before) / 1024


async def peak_for_round(label, meals):
    with Measured() as measured:
        sent = sum(len(m) for m in meals)
        async with connect(SAVE_URL) as ws:
            await send_round(ws, meals)
            await sync(ws)  # answered once the round is saved
        peak = measured.mib_above_before("VmHWM")
        saved = os.path.getsize(measured.server.path("variety-diets", "hostile.txt"))
        print(f"{label}: sent {sent / MIB:.1f} MiB, plan {saved / MIB:.1f} MiB, "
              f"peak above before {peak:.1f} MiB ({peak * MIB / sent:.2f}x sent)")


async def huge_menu():
    with Measured() as measured:
        async with connect(SAVE_URL) as ws:
            await ws.send('{"Menu":"' + "m" * (60 * MIB) + '"}')
            await ws.send('{"Greeting":"menu"}')
            await sync(ws)
        await asyncio.sleep(1)
        print(f"60 MiB menu: peak above before {measured.mib_above_before('VmHWM'):.1f} MiB, "
              f"resident after the connection ended {measured.mib_above_before('VmRSS'):.1f} MiB above before")


async def plan_past_bound():
    with Measured() as measured:
        async with connect(SAVE_URL) as ws:
            try:
                await send_round(ws, [empty_objects(14 * MIB)] * 5)  # 28 MiB of plan text each
                await asyncio.wait_for(sync(ws), 120)  # answered only if the channel went on
            except websockets.exceptions.ConnectionClosed:
                pass
        saved = os.path.exists(measured.server.path("variety-diets", "hostile.txt"))
        print(f"plan text past 64 MiB: connection closed by the server: {ws.close_code == 1006}, plan saved: {saved}, "
              f"peak above before {measured.mib_above_before('VmHWM'):.1f} MiB")


def storm(seconds, size, ready):
    async def run():
        meal = items(size)
        async with connect(SAVE_URL) as ws:
            ready.set()
            deadline = time.monotonic() + seconds
            rounds = 0
            while time.monotonic() < deadline:
                await send_round(ws, [meal, "[]", "[]", "[]", "[]"])
                rounds += 1
            await sync(ws)
        print(f"  storm connection: {rounds} rounds of {size / MIB:.0f} MiB")
    asyncio.run(run())


async def pings_during_storms(storms, seconds=15, size=8 * MIB):
    with Measured():
        ready = [multiprocessing.Event() for _ in range(storms)]
        senders = [multiprocessing.Process(target=storm, args=(seconds, size, r)) for r in ready]
        for sender in senders:
            sender.start()
        for r in ready:
            r.wait()
        latencies = []
        async with connect(LOAD_URL) as ws:
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                start = time.perf_counter()
                await sync(ws)
                latencies.append((time.perf_counter() - start) * 1000)
                await asyncio.sleep(0.02)
        for sender in senders:
            sender.join()
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
        print(f"ping on an idle load connection during {storms} save storms of {size / MIB:.0f} MiB lists: "
              f"{len(latencies)} pings, p50 {statistics.median(latencies):.2f} ms, p99 {p99:.2f} ms, "
              f"max {latencies[-1]:.2f} ms")


MEASUREMENTS = {
    "memory": lambda: peak_for_round("one 16 MiB list [{},...]", [empty_objects(16 * MIB), "[]", "[]", "[]", "[]"]),
    "memory5": lambda: peak_for_round("five 4 MiB lists [{},...]", [empty_objects(4 * MIB)] * 5),
    "menu": huge_menu,
    # Without the bound a server holds gigabytes here: leave it out for such a binary.
    "bound": plan_past_bound,
    "quiet": lambda: pings_during_storms(0, seconds=5),
    "storms": lambda: pings_during_storms(2),
}


async def main(names):
    for name in names:
        await MEASUREMENTS[name]()


if __name__ == "__main__":
    # Arguments: the binary, then the measurements to run (all by default).
    harness.BINARY = os.path.abspath(sys.argv[1])
    asyncio.run(main(sys.argv[2:] or list(MEASUREMENTS)))
