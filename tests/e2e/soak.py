"""A mixed soak of the real binary, bounded in time (SOAK_SECONDS, default 20).

At once: IDLE_SOCKETS idle WebSockets held open; BUSY_CLIENTS clients saving
and loading plans, every reply checked against what was saved under its name;
static GETs and HEADs with ranges, every byte checked; and hostile peers: a
head sent a byte at a time, a peer that never reads, a 100 MiB message.

Afterwards: every idle socket still answers, every plan file on disk equals
one of the texts saved under its name, nothing else is in the plan
directories, the server's resident memory stayed under its bound and it wrote
nothing to standard error. Prints the figures (sockets held, requests checked,
p99 answer time of the well-behaved clients, peak memory).

Faults already filed are listed in KNOWN_FAULTS: their checks still run and
are reported but do not fail the run; remove an entry when its fix lands.
"""
import asyncio
import json
import os
import random
import resource
import shutil
import socket
import struct
import sys
import time

import harness

SECONDS = float(os.environ.get("SOAK_SECONDS", "20"))
IDLE_SOCKETS = int(os.environ.get("SOAK_IDLE", "10000"))
BUSY_CLIENTS = int(os.environ.get("SOAK_BUSY", "1000"))
HOSTILE = os.environ.get("SOAK_HOSTILE", "1") == "1"  # 0: the well-behaved clients alone
SHARED_NAMES = 50  # plan names that every busy client saves under in turn
HUGE_MESSAGE = 100 * 1024 * 1024
MESSAGE_BOUND = 64 * 1024 * 1024  # the most of one message the server takes in
MANY_ITEMS_BYTES = 16 * 1024 * 1024

# Check name: why it fails today. Remove an entry once its fix is merged.
KNOWN_FAULTS = {}

# The server's resident memory may hold a fixed amount and a little for each
# socket; the hostile peers may add at most four times what they send in their
# current rounds. Judged only on a build without sanitizers, whose runtimes
# keep freed blocks in quarantine and shadow all memory.
SANITIZED = os.environ.get("SOAK_SANITIZED", "1") == "1"
RSS_FIXED = 64 * 1024 * 1024
RSS_PER_SOCKET = 16 * 1024
# The server runs an event loop per CPU it may use, and each costs a thread
# and its caches: about 2 MiB under Wine (27 MiB more for 15 loops than for
# one, a timer thread per loop besides), less on Linux.
RSS_PER_LOOP = 3 * 1024 * 1024
LOOPS = 1 if harness.ONE_CPU else len(os.sched_getaffinity(0))

HEADERS = ("breakfast", "morning", "lunch", "afternoon", "dinner")


# --- the client side of a WebSocket, over asyncio streams ------------------

UPGRADE = ("GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
SWITCHING = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")


def frame(opcode, payload, fin=True):
    """A client frame under the all-zero mask key, so the payload goes as it is."""
    first = (0x80 if fin else 0) | opcode
    size = len(payload)
    if size <= 125:
        head = struct.pack("!BB", first, 0x80 | size)
    elif size <= 0xFFFF:
        head = struct.pack("!BBH", first, 0x80 | 126, size)
    else:
        head = struct.pack("!BBQ", first, 0x80 | 127, size)
    return head + b"\0\0\0\0" + payload


async def open_channel(path):
    reader, writer = await asyncio.open_connection("127.0.0.1", 80)
    writer.write(UPGRADE.format(path=path).encode())
    answer = await reader.readexactly(len(SWITCHING))
    if answer != SWITCHING:
        raise AssertionError(f"upgrade of {path} answered {answer!r}")
    return reader, writer


async def read_message(reader):
    """One whole data message, or ("pong", payload); frames of either kind."""
    payload = b""
    while True:
        first, second = await reader.readexactly(2)
        size = second & 0x7F
        if size == 126:
            (size,) = struct.unpack("!H", await reader.readexactly(2))
        elif size == 127:
            (size,) = struct.unpack("!Q", await reader.readexactly(8))
        data = await reader.readexactly(size)
        opcode = first & 0x0F
        if opcode == 0xA:
            return "pong", data
        if opcode == 0x8:
            return "close", data
        payload += data
        if first & 0x80:
            return "message", payload


# --- plans -----------------------------------------------------------------

def plan(tag, items):
    """The seven messages of a round (without the name) and the lines it saves."""
    meals = [[{"ItemKey": f"{tag}-{i}", "GmWt_1": i} for i in range(m, items, 5)] for m in range(5)]
    lines = []
    for header, meal in zip(HEADERS, meals):
        lines.append(header)
        lines.extend(f"{item['ItemKey']}:{item['GmWt_1']}.00" for item in meal)
    return [json.dumps(meal).encode() for meal in meals], lines


def reply_for(lines):
    return (json.dumps(lines, separators=(",", ":")) + "\n").encode()


class Figures:
    def __init__(self):
        self.latencies = {"load": [], "save": [], "static": []}  # (when sent, seconds taken)
        self.hostile_from = float("inf")
        self.checked = {"load": 0, "save": 0, "static": 0}
        self.errors = []
        self.saved = {}  # plan name -> every text sent under it

    def error(self, text):
        if len(self.errors) < 20:
            self.errors.append(text)

    def answered(self, kind, started):
        self.latencies[kind].append((started, time.monotonic() - started))
        self.checked[kind] += 1

    def p99(self, kind, calm):
        """Over the answers asked for before the hostile peers came, or after."""
        values = sorted(taken for started, taken in self.latencies[kind]
                        if (started < self.hostile_from) == calm)
        return values[int(len(values) * 0.99)] * 1000 if values else float("nan")


# --- well-behaved clients ----------------------------------------------------

async def busy_client(number, deadline, figures):
    """Saves its own plan and one of the shared ones, round after round, and
    loads both back after each: its own exactly as last saved, the shared one
    as any text saved under that name."""
    own = f"own{number}"
    shared = f"shared{number % SHARED_NAMES}"
    try:
        save_reader, save_writer = await open_channel("/socket")
        load_reader, load_writer = await open_channel("/socket2")
        round_number = 0
        while round_number == 0 or time.monotonic() < deadline:
            round_number += 1
            for name in (own, shared):
                meals, lines = plan(f"{number}.{round_number}", random.randrange(0, 40))
                figures.saved.setdefault(name, set()).add("".join(line + "\n" for line in lines).encode())
                started = time.monotonic()
                save_writer.write(b"".join(frame(1, m) for m in
                                           [b'{"Menu":"v"}', json.dumps({"Greeting": name}).encode(), *meals]))
                # The server reads the ping only after it has saved the round.
                save_writer.write(frame(9, b"p"))
                kind, _ = await read_message(save_reader)
                if kind != "pong":
                    raise AssertionError(f"save channel sent a {kind}")
                figures.answered("save", started)
                started = time.monotonic()
                load_writer.write(frame(1, json.dumps({"Greeting": name}).encode()))
                kind, reply = await read_message(load_reader)
                figures.answered("load", started)
                # Taken after the reply: a text is listed before its save is sent.
                if name == own:
                    expected = {reply_for(lines)}
                else:
                    expected = {reply_for(t.decode().splitlines()) for t in figures.saved[shared]}
                if kind != "message" or reply not in expected:
                    figures.error(f"load of {name} gave {kind} of {len(reply)} bytes: {reply[:100]!r}…{reply[-60:]!r}")
        for writer in (save_writer, load_writer):
            writer.close()
    except (OSError, asyncio.IncompleteReadError, AssertionError) as e:
        figures.error(f"busy client {number}: {e!r}")


def static_files(dist):
    files = {"page.html": b"<!doctype html><title>soak</title>\n" * 20,
             "big.bin": random.Random(1).randbytes(1024 * 1024)}
    for name, data in files.items():
        with open(os.path.join(dist, name), "wb") as f:
            f.write(data)
    return files


async def read_http_answer(reader, head_only=False):
    """Status, header fields (lower-case names) and body of one answer."""
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    fields = {}
    for line in head.split(b"\r\n")[1:-2]:
        name, _, value = line.partition(b":")
        fields[name.strip().lower()] = value.strip()
    length = int(fields.get(b"content-length", 0))
    body = b"" if head_only else await reader.readexactly(length)
    return status, fields, body


async def static_client(number, deadline, files, figures):
    """GETs and HEADs with and without ranges on one kept-alive connection."""
    rng = random.Random(number)
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", 80)
        while time.monotonic() < deadline:
            name = rng.choice(list(files))
            data = files[name]
            method = rng.choice(["GET", "HEAD"])
            start = rng.randrange(len(data))
            end = rng.randrange(start, len(data))
            ranged = rng.random() < 0.7
            request = f"{method} /{name} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            if ranged:
                request += f"Range: bytes={start}-{end}\r\n"
            started = time.monotonic()
            writer.write((request + "\r\n").encode())
            status, fields, body = await read_http_answer(reader, head_only=method == "HEAD")
            figures.answered("static", started)
            expected = data[start:end + 1] if ranged else data
            right = (status == (206 if ranged else 200)
                     and fields.get(b"content-length") == str(len(expected)).encode()
                     and (not ranged or fields.get(b"content-range") == f"bytes {start}-{end}/{len(data)}".encode())
                     and (method == "HEAD" or body == expected))
            if not right:
                figures.error(f"{request!r} answered {status} {fields!r} with {len(body)} bytes")
        writer.close()
    except (OSError, asyncio.IncompleteReadError, ValueError) as e:
        figures.error(f"static client {number}: {e!r}")


# --- idle sockets ------------------------------------------------------------

async def open_idle(count, figures):
    """Load channels that send nothing, on bare sockets (cheaper to hold than
    streams); opened a few hundred at a time so the listen queue never
    overflows."""
    loop = asyncio.get_running_loop()
    held = []

    async def one():
        sock = socket.socket()
        sock.setblocking(False)
        try:
            await loop.sock_connect(sock, ("127.0.0.1", 80))
            await loop.sock_sendall(sock, UPGRADE.format(path="/socket2").encode())
            answer = b""
            while len(answer) < len(SWITCHING):
                more = await loop.sock_recv(sock, len(SWITCHING) - len(answer))
                if not more:
                    break
                answer += more
            if answer != SWITCHING:
                raise AssertionError(f"upgrade answered {answer!r}")
            held.append(sock)
        except (OSError, AssertionError) as e:
            sock.close()
            figures.error(f"idle socket: {e!r}")

    for first in range(0, count, 250):
        await asyncio.gather(*(one() for _ in range(min(250, count - first))))
    return held


async def still_answer(held, figures):
    """Every idle socket gets one load request now and must answer it."""
    loop = asyncio.get_running_loop()
    expected = b"\x81\x03[]\n"
    answered = 0

    async def ask(sock):
        nonlocal answered
        try:
            await loop.sock_sendall(sock, frame(1, b'{"Greeting":"nobody"}'))
            reply = b""
            while len(reply) < len(expected):
                more = await asyncio.wait_for(loop.sock_recv(sock, len(expected) - len(reply)), 60)
                if not more:
                    break
                reply += more
            if reply == expected:
                answered += 1
            else:
                figures.error(f"idle socket answered {reply!r}")
        except (OSError, asyncio.TimeoutError) as e:
            figures.error(f"idle socket: {e!r}")
        sock.close()

    for first in range(0, len(held), 500):
        await asyncio.gather(*(ask(sock) for sock in held[first:first + 500]))
    return answered


# --- hostile peers -----------------------------------------------------------

async def head_byte_by_byte():
    reader, writer = await asyncio.open_connection("127.0.0.1", 80)
    head = b"GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    for at, byte in enumerate(head):
        writer.write(bytes([byte]))
        await writer.drain()
        # The last line feed well apart, so that the server reads it on its own.
        await asyncio.sleep(1 if at == len(head) - 2 else 0.01)
    try:
        # As long as any answer may take on a busy server; a head never
        # seen whole is never answered at all.
        status, _, _ = await asyncio.wait_for(read_http_answer(reader), 60)
        return status == 200
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, OSError):
        return False
    finally:
        writer.close()


async def never_reads(files, deadline):
    """Asks for much more than the socket buffers hold and reads none of it:
    a pipeline of large GETs, and load requests for a large plan."""
    reader, writer = await asyncio.open_connection("127.0.0.1", 80)
    writer.write(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * 200)
    load_reader, load_writer = await open_channel("/socket2")
    load_writer.write(frame(1, b'{"Greeting":"own0"}') * 20000)
    await asyncio.sleep(max(0, deadline - time.monotonic()))
    for w in (writer, load_writer):
        w.transport.abort()


async def huge_message():
    """A 100 MiB meal list on a save channel: the channel must end without the
    server taking memory in proportion."""
    reader, writer = await open_channel("/socket")
    writer.write(frame(1, b'{"Menu":"v"}') + frame(1, b'{"Greeting":"huge"}'))
    item = b'{"ItemKey":"k","GmWt_1":1},'
    body = b"[" + item * ((HUGE_MESSAGE - 2) // len(item))
    body += b" " * (HUGE_MESSAGE - 1 - len(body)) + b"]"
    writer.write(struct.pack("!BBQ", 0x81, 0x80 | 127, len(body)) + b"\0\0\0\0")
    ended = False
    try:
        for at in range(0, len(body), 1 << 20):
            writer.write(body[at:at + (1 << 20)])
            await writer.drain()
    except (OSError, ConnectionError):
        ended = True  # the server stopped reading and closed
    if not ended:
        try:
            await asyncio.wait_for(reader.read(), 60)  # the close, or the end
            ended = True
        except asyncio.TimeoutError:
            pass
    writer.transport.abort()
    return ended


async def many_items():
    """A complete round whose first meal list is 16 MiB of empty items: the
    server's memory for it must stay a small multiple of what was sent."""
    reader, writer = await open_channel("/socket")
    items = b"[" + b"{}," * (MANY_ITEMS_BYTES // 3 - 1) + b"{}]"
    writer.write(frame(1, b'{"Menu":"v"}') + frame(1, b'{"Greeting":"many"}') + frame(1, items))
    writer.write(b"".join(frame(1, b"[]") for _ in range(4)) + frame(9, b"p"))
    try:
        kind, _ = await asyncio.wait_for(read_message(reader), 120)
        saved = kind == "pong"
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, OSError):
        saved = False
    writer.transport.abort()
    return saved, b"breakfast\n" + b":0.00\n" * (items.count(b"{}")) + b"morning\nlunch\nafternoon\ndinner\n"


# --- the run -----------------------------------------------------------------

def rss_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


async def watch_memory(pid, peak, stop):
    while not stop.is_set():
        peak[0] = max(peak[0], rss_of(pid))
        await asyncio.sleep(0.1)


def check_plan_files(server, figures):
    """Each plan file equals a text saved under its name; nothing else is there."""
    checked = 0
    for directory in ("variety-diets", "normal-diets"):
        for name in os.listdir(server.path(directory)):
            with open(server.path(directory, name), "rb") as f:
                text = f.read()
            plan_name = name[:-4] if name.endswith(".txt") else None
            if directory != "variety-diets" or text not in figures.saved.get(plan_name, ()):
                figures.error(f"{directory}/{name} holds a text never saved under that name ({len(text)} bytes)")
            checked += 1
    return checked


async def soak(server, files):
    figures = Figures()
    peak = [0]
    stop = asyncio.Event()
    memory = asyncio.create_task(watch_memory(server.process.pid, peak, stop))
    began = time.monotonic()
    held = await open_idle(IDLE_SOCKETS, figures)
    opened = time.monotonic() - began
    deadline = time.monotonic() + SECONDS
    busy = asyncio.gather(*(busy_client(n, deadline, figures) for n in range(BUSY_CLIENTS)),
                          *(static_client(n, deadline, files, figures) for n in range(20)))
    # The hostile peers come a quarter of the way in, so the well-behaved
    # clients are measured before, during and after them. The slow head goes
    # first: a server stalled by the others would read its last bytes together.
    await asyncio.sleep(SECONDS / 4)
    peak_before_hostile = peak[0]
    figures.hostile_from = time.monotonic()
    hostile_byte = await head_byte_by_byte()
    hostile_reader = asyncio.create_task(never_reads(files, deadline) if HOSTILE else asyncio.sleep(0))
    hostile_huge = asyncio.create_task(huge_message() if HOSTILE else asyncio.sleep(0, True))
    hostile_items = asyncio.create_task(many_items() if HOSTILE else asyncio.sleep(0, (True, None)))
    await busy
    await hostile_reader
    items_saved, items_text = await hostile_items
    figures.saved["many"] = {items_text}
    results = {"head a byte at a time is answered": hostile_byte,
               "a 100 MiB message ends its channel": await hostile_huge,
               "a 16 MiB list of empty items is saved": items_saved}
    answered = await still_answer(held, figures)
    stop.set()
    await memory
    return figures, results, answered, opened, (peak_before_hostile, peak[0])


def main():
    # Room for every socket, on both ends, in this process and the server.
    wanted = IDLE_SOCKETS + 2 * BUSY_CLIENTS + 1024
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(wanted, hard),) * 2)
    except (ValueError, OSError):
        if hard < wanted:
            print(f"soak: needs {wanted} descriptors; the hard limit is {hard}")
            return 1
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server = harness.Server()
    files = static_files(server.path("dist"))
    server.start()
    try:
        figures, results, answered, opened, (calm, peak) = asyncio.run(soak(server, files))
        plan_files = check_plan_files(server, figures)
        alive = server.process.poll() is None
    finally:
        server.kill()
        shutil.rmtree(server.workdir, ignore_errors=True)

    hostile_bytes = (MESSAGE_BOUND + MANY_ITEMS_BYTES) if HOSTILE else 0
    calm_bound = RSS_FIXED + RSS_PER_LOOP * LOOPS + RSS_PER_SOCKET * (IDLE_SOCKETS + 2 * BUSY_CLIENTS)
    checks = {
        "no client error": not figures.errors,
        "every idle socket still answers": answered == IDLE_SOCKETS,
        "server alive at the end": alive,
        "nothing on standard error": not server.stderr,
        **results,
    }
    if not SANITIZED:
        checks[f"memory of the sockets within {calm_bound >> 20} MiB"] = calm <= calm_bound
        checks["memory for the hostile peers within four times what they sent"] = peak - calm <= 4 * hostile_bytes
    print(f"soak: {SECONDS:.0f}s; {IDLE_SOCKETS} idle WebSockets opened in {opened:.1f}s, "
          f"{answered} answered at the end; {BUSY_CLIENTS} busy clients")
    for kind in ("save", "load", "static"):
        print(f"soak: {figures.checked[kind]} {kind} answers checked, p99 {figures.p99(kind, True):.0f} ms "
              f"before the hostile peers, {figures.p99(kind, False):.0f} ms with them")
    print(f"soak: {plan_files} plan files checked; server peak RSS {calm / 2**20:.0f} MiB before the hostile "
          f"peers, {peak / 2**20:.0f} MiB with them (they sent {hostile_bytes >> 20} MiB)"
          + ("; not judged on a sanitizer build" if SANITIZED else ""))
    for error in figures.errors:
        print("soak: error:", error)
    if server.stderr:
        print("soak: standard error:", server.stderr[:2000].decode(errors="replace"))
    failed = False
    for check, passed in checks.items():
        known = KNOWN_FAULTS.get(check)
        if passed and known:
            # Not a failure: a busy server may happen to pass it before the fix.
            print(f"soak: PASS {check}, listed as a known fault: remove it from KNOWN_FAULTS once fixed")
        elif passed:
            print(f"soak: PASS {check}")
        elif known:
            print(f"soak: KNOWN FAULT {check}: {known}")
        else:
            print(f"soak: FAIL {check}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
