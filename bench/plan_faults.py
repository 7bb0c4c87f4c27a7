"""Triggers of plan-work faults against a real binary, one figure each: what a
file-size limit, a full disk, in-place saves, named pipes, hung-up and
non-reading peers, large upgrade heads, huge weights and a second process on
the same directory do to the server. Run as root, in a network namespace of
its own (it makes a mount namespace of its own too):

    tests/e2e/run_in_netns.sh /usr/bin/python3 bench/plan_faults.py BINARY [trigger...]

Triggers: fsize inodes inplace fifo hungup replies heads exponents getp95 shared
(all by default). Each prints one or more lines "trigger: figure".
"""
import asyncio
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
import stalled_fuse  # noqa: E402
import websockets  # noqa: E402
from test_plan_disks import fill, hang_up_after  # noqa: E402

SAVE_URL = "ws://127.0.0.1/socket"
LOAD_URL = "ws://127.0.0.1/socket2"
MIB = 1 << 20
NOBODY = 65534
HEADERS = ("breakfast", "morning", "lunch", "afternoon", "dinner")


def connect(url, **options):
    return websockets.connect(url, compression=None, max_size=None, ping_interval=None, write_limit=2 ** 24,
                              **options)


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def round_messages(name, meals):
    return ['{"Menu":"v"}', json.dumps({"Greeting": name}), *meals]


async def save(name, meals, timeout=600):
    async with connect(SAVE_URL, close_timeout=timeout) as ws:
        for message in round_messages(name, meals):
            await ws.send(message)
        await asyncio.wait_for((await ws.ping()), timeout)


async def load(name, timeout=600):
    async with connect(LOAD_URL, close_timeout=1) as ws:
        await ws.send(json.dumps({"Greeting": name}))
        return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def timed_load(name, timeout):
    start = time.monotonic()
    try:
        await load(name, timeout)
        return f"{time.monotonic() - start:.2f} s"
    except (asyncio.TimeoutError, websockets.exceptions.WebSocketException, OSError):
        return f"no reply in {timeout} s"


def meal_of(items):
    return json.dumps(items, separators=(",", ":"))


def server_state(server):
    status = server.process.poll()
    if status is None:
        return "running"
    return f"ended with status {status}"


def upgraded_socket(extra_fields=""):
    s = socket.create_connection(("127.0.0.1", 80), timeout=30)
    s.sendall(("GET /socket2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra_fields +
               "\r\n").encode())
    answer = b""
    while not answer.endswith(b"\r\n\r\n"):
        answer += s.recv(1)
    return s


def masked_text(payload):
    payload = payload.encode()
    return bytes([0x81, 0x80 | len(payload), 0, 0, 0, 0]) + payload


async def save_big_angle_plan(megabytes):
    """A plan of `megabytes` MiB of "<" in lines of 1,000 bytes, whose reply escapes each to six bytes."""
    item = {"ItemKey": "<" * 990, "GmWt_1": 1}
    per_meal = megabytes * MIB // 1000 // 5
    meal = meal_of([item] * per_meal)
    await save("big", [meal] * 5)


# 1. A file-size limit and a save past it.
async def fsize():
    server = harness.Server(prefix=["bash", "-c", 'ulimit -S -f 1024 && exec "$@"', "bash"]).start()
    try:
        meal = meal_of([{"ItemKey": f"item {i}", "GmWt_1": i} for i in range(100000)])  # about 2 MiB of plan text
        try:
            await save("big", [meal, "[]", "[]", "[]", "[]"], timeout=30)
        except (websockets.exceptions.WebSocketException, OSError, asyncio.TimeoutError):
            pass
        time.sleep(0.5)
        print(f"fsize: a 2 MiB save under ulimit -f 1024: server {server_state(server)}")
    finally:
        server.__exit__()


# 2. No free inode and too little room.
async def inodes():
    for kind in ("tmpfs", "ext4"):
        server = harness.Server()
        plans = server.path("variety-diets")
        if kind == "tmpfs":
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k,nr_inodes=64", "tmpfs", plans], check=True)
        else:
            image = server.path("plans.img")
            subprocess.run(["truncate", "-s", "2M", image], check=True)
            subprocess.run(["mkfs.ext4", "-q", "-N", "32", "-O", "^has_journal", image], check=True)
            subprocess.run(["mount", "-o", "loop", image, plans], check=True)
        try:
            server.start()
            older = meal_of([{"ItemKey": f"older {i}", "GmWt_1": i} for i in range(2000)])
            await save("kept", [older, "[]", "[]", "[]", "[]"])
            with open(os.path.join(plans, "kept.txt"), "rb") as f:
                before = f.read()
            fill(plans)
            newer = meal_of([{"ItemKey": f"newer and longer {i}", "GmWt_1": i} for i in range(30000)])
            await save("kept", [newer, "[]", "[]", "[]", "[]"])
            with open(os.path.join(plans, "kept.txt"), "rb") as f:
                after = f.read()
            kept = "older plan kept byte for byte" if after == before else \
                f"older plan gone: {len(after):,} bytes, starting {after[:24]!r}, ending {after[-12:]!r}"
            print(f"inodes ({kind}, no free inode, no room): {kept}")
        finally:
            server.kill()
            subprocess.run(["umount", plans])
            server.__exit__()


# 3. Saves of one plan in place, with loads.
async def inplace():
    server = harness.Server(prefix=["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                    "--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"])
    os.chmod(server.workdir, 0o755)
    plan = server.path("variety-diets", "race.txt")
    server.write("variety-diets/race.txt", "")
    os.chown(plan, NOBODY, NOBODY)
    os.chmod(server.path("variety-diets"), 0o555)
    server.start()
    try:
        short = meal_of([{"ItemKey": "short", "GmWt_1": 1}])
        long = meal_of([{"ItemKey": f"long {i}", "GmWt_1": i} for i in range(3000)])
        texts = set()
        for meal in (short, long):
            items = json.loads(meal)
            texts.add("breakfast\n" + "".join(f"{i['ItemKey']}:{i['GmWt_1']}.00\n" for i in items) +
                      "morning\nlunch\nafternoon\ndinner\n")
        whole_replies = {json.dumps(t.splitlines(), separators=(",", ":")) + "\n" for t in texts} | {"[]\n"}
        mixed = 0
        replies = []

        async def keep_loading(until):
            async with connect(LOAD_URL) as ws:
                while not until.done():
                    await ws.send('{"Greeting":"race"}')
                    replies.append(await ws.recv())

        async def save_on(ws, meal):
            for message in round_messages("race", [meal, "[]", "[]", "[]", "[]"]):
                await ws.send(message)
            await (await ws.ping())

        for _ in range(10):
            done = asyncio.get_running_loop().create_future()
            loaders = [asyncio.create_task(keep_loading(done)) for _ in range(3)]
            savers = [await connect(SAVE_URL) for _ in range(8)]
            await asyncio.gather(*(save_on(ws, meal) for ws, meal in zip(savers, [short, long] * 4)))
            for ws in savers:
                await ws.close()
            done.set_result(None)
            await asyncio.gather(*loaders)
            with open(plan) as f:
                if f.read() not in texts:
                    mixed += 1
        # The first loads may find the empty file that was there before.
        partial = sum(1 for reply in replies if reply not in whole_replies)
        print(f"inplace: {mixed} of 10 bursts left a mixed plan; {partial} of {len(replies)} loads saw a partial plan")
    finally:
        server.__exit__()


# 4. Loads of a named pipe.
async def fifo():
    server = harness.Server()
    os.mkfifo(server.path("variety-diets", "pipe.txt"))
    server.write("variety-diets/other.txt", "other\n")
    server.start()
    try:
        stuck = [await connect(LOAD_URL) for _ in range(4)]
        for ws in stuck:
            await ws.send('{"Greeting":"pipe"}')
        await asyncio.sleep(0.5)
        start = time.monotonic()
        try:
            await save("unrelated", ["[]"] * 5, timeout=5)
            saved = f"{time.monotonic() - start:.2f} s"
        except (asyncio.TimeoutError, websockets.exceptions.WebSocketException, OSError):
            saved = "not saved in 5 s"
        loaded = await timed_load("other", 5)
        print(f"fifo: with four loads of a named pipe, an unrelated save: {saved}; an unrelated load: {loaded}")
    finally:
        server.__exit__()


# 5. Load requests that hang up at once, for a 60 MiB plan.
async def hungup():
    server = harness.Server()
    server.write("variety-diets/small.txt", "breakfast\nmorning\nlunch\nafternoon\ndinner\n")
    server.start()
    try:
        await save_big_angle_plan(60)
        start = time.monotonic()
        await asyncio.gather(*(asyncio.to_thread(hang_up_after, '{"Greeting":"big"}') for _ in range(60)))
        sent = time.monotonic() - start
        cpu = cpu_seconds(server.process.pid)
        waited = await timed_load("small", 120)
        time.sleep(2)
        print(f"hungup: 60 hung-up loads of a 60 MiB plan ({sent:.2f} s to send), then a 41-byte plan's load: "
              f"{waited}; server CPU meanwhile {cpu_seconds(server.process.pid) - cpu:.1f} s")
    finally:
        server.__exit__()


# 6. Replies held for peers that do not read, and a plan that never ends.
async def replies():
    server = harness.Server()
    server.start()
    try:
        await save_big_angle_plan(60)
        before = rss_mib(server.process.pid)
        silent = []
        for _ in range(6):
            s = upgraded_socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(masked_text('{"Greeting":"big"}'))
            silent.append(s)
        peak = before
        for _ in range(40):
            time.sleep(0.5)
            peak = max(peak, rss_mib(server.process.pid))
        print(f"replies: six peers asking for a 60 MiB plan and not reading: RSS {before:,.0f} -> {peak:,.0f} MiB")
        for s in silent:
            s.close()
    finally:
        server.__exit__()

    server = harness.Server()
    os.symlink("/dev/urandom", server.path("variety-diets", "endless.txt"))
    server.start()
    try:
        before = rss_mib(server.process.pid)
        s = upgraded_socket()
        s.sendall(masked_text('{"Greeting":"endless"}'))
        time.sleep(10.5)
        s.settimeout(0.1)
        try:
            answered = bool(s.recv(16))
        except OSError:
            answered = False
        print(f"replies: a plan linked to /dev/urandom, one request: RSS {before:,.0f} -> "
              f"{rss_mib(server.process.pid):,.0f} MiB after 10.5 s, answered: {answered}")
        s.close()
    finally:
        server.__exit__()


# 7. Save upgrades with large heads, then idle.
async def heads():
    server = harness.Server()
    server.start()
    try:
        fields = ""
        k = 0
        while len(fields) < 1000 * 1024:
            fields += f"X-Filler-{k}: value\r\n"
            k += 1
        time.sleep(0.5)
        before = rss_mib(server.process.pid)
        idle = []
        for _ in range(8):
            s = socket.create_connection(("127.0.0.1", 80), timeout=30)
            s.sendall(("GET /socket HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + fields +
                       "\r\n").encode())
            answer = b""
            while not answer.endswith(b"\r\n\r\n"):
                answer += s.recv(1)
            idle.append(s)
        time.sleep(1)
        soon = rss_mib(server.process.pid) - before
        time.sleep(5)  # past the allocator's decay of freed pages
        print(f"heads: eight idle save channels upgraded with ~1 MiB of fields each: RSS +{soon:.1f} MiB after 1 s, "
              f"+{rss_mib(server.process.pid) - before:.1f} MiB after 6 s")
        for s in idle:
            s.close()
    finally:
        server.__exit__()


# 8. Huge-exponent weights. The static GETs go over enough connections that
# some share the looping peer's event loop, whatever the number of loops.
GETTERS = 64


async def exponents():
    for label, weight in (("3e38", "3e38"), ("1", "1")):
        server = harness.Server().start()
        try:
            meal = "[" + ",".join(['{"GmWt_1":' + weight + '}'] * 100000) + "]"
            cpu = cpu_seconds(server.process.pid)
            await save("weights", [meal] * 5)
            print(f"exponents: 5 meals x 100k items of weight {label}: server CPU "
                  f"{cpu_seconds(server.process.pid) - cpu:.2f} s")
        finally:
            server.__exit__()

    server = harness.Server()
    server.write("variety-diets/small.txt", "breakfast\nmorning\nlunch\nafternoon\ndinner\n")
    server.start()
    try:
        huge = "[" + ",".join(['{"GmWt_1":3e38}'] * (60 * MIB // 16)) + "]"
        cpu = cpu_seconds(server.process.pid)
        peers = [await connect(SAVE_URL) for _ in range(4)]
        for ws in peers:
            for message in round_messages("huge", [huge]):
                await ws.send(message)
        await asyncio.sleep(0.5)
        waited = await timed_load("small", 300)
        for ws in peers:
            await ws.close()
        print(f"exponents: four peers each sending a 60 MiB list of 3e38, a fifth peer's load: {waited}; "
              f"server CPU {cpu_seconds(server.process.pid) - cpu:.1f} s")
    finally:
        server.__exit__()



async def getp95():
    for label, weight in (("3e38", "3e38"), ("1", "1")):
        server = harness.Server()
        server.write("dist/a.txt", "a" * 100)
        server.start()
        try:
            stop = threading.Event()

            def meal_loop():
                async def run():
                    # Just within the size decoded on the event loop.
                    meal = "[" + ",".join(['{"GmWt_1":' + weight + '}'] * ((64 * 1024 - 1) // (len(weight) + 12))) + "]"
                    async with connect(SAVE_URL) as ws:
                        await ws.send('{"Menu":"v"}')
                        await ws.send('{"Greeting":"loop"}')
                        while not stop.is_set():
                            for _ in range(5):
                                await ws.send(meal)
                            await (await ws.ping())
                            await ws.send('{"Menu":"v"}')
                            await ws.send('{"Greeting":"loop"}')
                asyncio.run(run())

            looper = threading.Thread(target=meal_loop)
            looper.start()
            time.sleep(0.5)
            latencies = []
            getters = [socket.create_connection(("127.0.0.1", 80)) for _ in range(GETTERS)]
            request = b"GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                for s in getters:
                    start = time.perf_counter()
                    s.sendall(request)
                    answer = b""
                    while not answer.endswith(b"a" * 100):
                        answer += s.recv(4096)
                    latencies.append((time.perf_counter() - start) * 1000)
            stop.set()
            looper.join()
            latencies.sort()
            p95 = latencies[int(len(latencies) * 0.95)]
            p99 = latencies[int(len(latencies) * 0.99)]
            print(f"exponents: one peer looping 64 KiB meal lists of weight {label}: static GET p95 {p95:.2f} ms, "
                  f"p99 {p99:.2f} ms ({len(latencies)} GETs on {GETTERS} connections)")
            for s in getters:
                s.close()
        finally:
            server.__exit__()


# 9. Two server processes on one working directory.
def instance_b(workdir, binary, seconds):
    """In a network namespace of its own: a second server in `workdir`, replacing b0, b1, ... for `seconds`."""
    process = subprocess.Popen([binary], cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    harness.wait_for_port()

    async def run():
        await asyncio.gather(*(keep_replacing(f"b{k}", time.monotonic() + seconds) for k in range(SAVERS)))
    asyncio.run(run())
    process.kill()
    process.wait()


SAVERS = 8  # connections per server, each replacing a plan of its own


async def keep_replacing(name, until):
    number = 0
    async with connect(SAVE_URL) as ws:
        while time.monotonic() < until:
            for message in round_messages(name, [meal_of([{"ItemKey": f"{name} #{number}"}])] + ["[]"] * 4):
                await ws.send(message)
            number += 1
            if number % 16 == 0:
                await (await ws.ping())


async def shared():
    seconds = 6
    server = harness.Server().start()
    other = subprocess.Popen(["unshare", "-n", "bash", "-c", 'ip link set lo up && exec "$@"', "bash",
                              sys.executable, os.path.abspath(__file__), "--instance-b", server.workdir,
                              harness.BINARY, str(seconds)])
    try:
        time.sleep(1)
        swapped = 0
        looked = 0
        until = time.monotonic() + seconds
        savers = [asyncio.create_task(keep_replacing(f"a{k}", until)) for k in range(SAVERS)]
        while time.monotonic() < until:
            for prefix in "ab":
                for k in range(SAVERS):
                    try:
                        with open(server.path("variety-diets", f"{prefix}{k}.txt")) as f:
                            text = f.read()
                    except FileNotFoundError:
                        continue
                    looked += 1
                    other_prefix = "b" if prefix == "a" else "a"
                    if any(f"\n{other_prefix}{j} #" in text for j in range(SAVERS)):
                        swapped += 1
            await asyncio.sleep(0.005)
        await asyncio.gather(*savers)
        other.wait()
        print(f"shared: two servers on one directory for {seconds} s: a plan seen holding the other server's "
              f"plan {swapped} times in {looked} looks")
    finally:
        other.kill()
        server.__exit__()


TRIGGERS = {"fsize": fsize, "inodes": inodes, "inplace": inplace, "fifo": fifo, "hungup": hungup,
            "replies": replies, "heads": heads, "exponents": exponents, "getp95": getp95, "shared": shared}


async def main(names):
    for name in names:
        await TRIGGERS[name]()


if __name__ == "__main__":
    if sys.argv[1] == "--instance-b":
        harness.BINARY = sys.argv[3]
        instance_b(sys.argv[2], sys.argv[3], float(sys.argv[4]))
        sys.exit(0)
    stalled_fuse.in_private_mounts()
    harness.BINARY = os.path.abspath(sys.argv[1])
    harness.COMMAND = [*harness.LAUNCHER, harness.BINARY]
    asyncio.run(main(sys.argv[2:] or list(TRIGGERS)))
