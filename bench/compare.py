#!/usr/bin/env python3
"""The side-by-side benchmark: the release server next to nginx and h2o
(files) and to Node.js `ws` and Bun peers (plan channels), measured by the
project's own closed-loop load generator. Run by bench/run.sh inside a private
network namespace; prints Markdown tables and keeps them in
build/bench/table.md.

Each CPU set (all CPUs, or everything pinned to the first few with taskset)
gets a light load (one generator thread, 64 connections) and a heavy one (as
many generator threads as the server has event loops, 256 connections). Every
figure is the median of BENCH_REPEATS runs (default 3); the server's runs and
its peers' take turns, so all see the same machine.

Settings from the environment: BENCH_SECONDS (measured seconds a run, default
3), BENCH_REPEATS, BENCH_ROWS (default idle,100b,4k,64k,1m,index,load,save),
BENCH_LOADS (default light,heavy; or THREADSxCONNS, such as 1x1), BENCH_CPUS
(default all,2: a number pins everything to that many CPUs), BENCH_PEERS
(default nginx,h2o,node,bun), BENCH_LOOPS (the server's event loops, where
counting them is wrong), BENCH_SERVER (another server binary, to compare two
builds), BENCH_PRELOAD (a library preloaded into the server only, to try an
allocator).
"""

import json
import os
import random
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "release"
SERVER = Path(os.environ.get("BENCH_SERVER", BUILD / "writejson10"))
LOADGEN = BUILD / "bench" / "loadgen"
BUN = ROOT / "bench" / "node_modules" / ".bin" / "bun"
WORK = ROOT / "build" / "bench"


def setting(name, default):
    return [item for item in os.environ.get(name, default).split(",") if item]


SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
ROWS = setting("BENCH_ROWS", "idle,100b,4k,64k,1m,index,load,save")
LOADS = setting("BENCH_LOADS", "light,heavy")
CPU_SETS = setting("BENCH_CPUS", "all,2")
PEERS = setting("BENCH_PEERS", "nginx,h2o,node,bun")

NAMES = {"server": "this server", "nginx": "nginx", "h2o": "h2o", "node": "Node.js ws", "bun": "Bun"}
PORTS = {"server": 80, "nginx": 8080, "node": 8081, "h2o": 8082, "bun": 8083}
FILE_PEERS = [p for p in ("nginx", "h2o") if p in PEERS]
PLAN_PEERS = [p for p in ("node", "bun") if p in PEERS]

# The CPU ratio each kind of row must reach against each peer.
GOALS = {("file", "nginx"): (1.0, ""), ("file", "h2o"): (1.0, " (stretch)"),
         ("load", "node"): (0.33, ""), ("load", "bun"): (0.6, "")}
IDLE_BYTES_GOAL = 3072  # per idle WebSocket, from 1,000 to 10,000
IDLE_AFTER_GOAL = 2.0   # RSS after 10,000 close, against RSS at start

STATIC = [  # row key, label, path, size (None: the front end's own index.html)
    ("100b", "static 100 B", "/files/100.bin", 100),
    ("4k", "static 4 KiB", "/files/4k.bin", 4096),
    ("64k", "static 64 KiB", "/files/64k.bin", 65536),
    ("1m", "static 1 MiB", "/files/1m.bin", 1 << 20),
    ("index", "index.html", "/", None),
]

OUTPUT = []


def emit(*lines):
    for line in lines:
        OUTPUT.append(line)
        print(line, flush=True)


def prepare():
    shutil.rmtree(WORK, ignore_errors=True)
    srv = WORK / "srv"
    shutil.copytree(ROOT / "dist", srv / "dist")
    for tree in [srv] + [WORK / kind for kind in PLAN_PEERS]:
        (tree / "variety-diets").mkdir(parents=True, exist_ok=True)
        (tree / "normal-diets").mkdir(exist_ok=True)
    files = srv / "dist" / "files"
    files.mkdir()
    rng = random.Random(12)
    for _, _, path, size in STATIC:
        if size:
            (srv / "dist" / path.lstrip("/")).write_bytes(rng.randbytes(size))
    # A plan whose reply is about 950 bytes, in every plan tree.
    lines = []
    for meal in ("breakfast", "morning", "lunch", "afternoon", "dinner"):
        lines.append(meal)
        lines += [f"{meal}-item-{i:02d}:{100 + i * 7}.25" for i in range(7)]
    for tree in [srv] + [WORK / kind for kind in PLAN_PEERS]:
        (tree / "variety-diets" / "plan.txt").write_text("".join(line + "\n" for line in lines))
    reply = "[" + ",".join(f'"{line}"' for line in lines) + "]\n"
    (WORK / "load-reply.json").write_text(reply)
    (WORK / "nginx").mkdir()
    (WORK / "h2o").mkdir()
    return len(reply.encode())


def plan_tree(kind):
    return WORK / ("srv" if kind == "server" else kind)


def write_peer_configs(threads):
    """nginx and h2o with as many workers as the server has event loops."""
    srv = WORK / "srv"
    (WORK / "nginx.conf").write_text(f"""
worker_processes {threads};
worker_rlimit_nofile 20000;
daemon off;
pid {WORK}/nginx/nginx.pid;
error_log {WORK}/nginx/error.log;
events {{ worker_connections 16384; }}
http {{
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  client_body_temp_path {WORK}/nginx/body;
  proxy_temp_path {WORK}/nginx/proxy;
  fastcgi_temp_path {WORK}/nginx/fastcgi;
  uwsgi_temp_path {WORK}/nginx/uwsgi;
  scgi_temp_path {WORK}/nginx/scgi;
  types {{ text/html html; application/octet-stream bin; }}
  server {{
    listen 127.0.0.1:{PORTS['nginx']};
    root {srv}/dist;
    index index.html;
  }}
}}
""")
    # Without an access-log directive h2o writes none.
    (WORK / "h2o.conf").write_text(f"""
user: root
num-threads: {threads}
max-connections: 20000
pid-file: {WORK}/h2o/h2o.pid
error-log: {WORK}/h2o/error.log
listen:
  host: 127.0.0.1
  port: {PORTS['h2o']}
hosts:
  default:
    paths:
      /:
        file.dir: {srv}/dist
""")


class CpuSet:
    """All CPUs, or the first `count` of those this process may use, for
    everything started in it (servers and load generator alike)."""

    def __init__(self, name):
        usable = sorted(os.sched_getaffinity(0))
        self.name = name
        if name == "all":
            self.cpus, self.prefix = len(usable), []
        else:
            chosen = usable[:int(name)]
            self.cpus = len(chosen)
            self.prefix = ["taskset", "-c", ",".join(map(str, chosen))]
        self.loops = 0


def wait_port(port, process):
    for _ in range(200):
        if process.poll() is not None:
            sys.exit(f"bench: a process on port {port} ended at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"bench: nothing listens on port {port}")


def start(kind, cpus):
    env = dict(os.environ)
    if kind == "server":
        if os.environ.get("BENCH_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["BENCH_PRELOAD"]
        command, cwd = [str(SERVER)], WORK / "srv"
    elif kind == "nginx":
        command, cwd = ["nginx", "-p", str(WORK / "nginx"), "-c", str(WORK / "nginx.conf")], WORK
    elif kind == "h2o":
        command, cwd = ["h2o", "-c", str(WORK / "h2o.conf")], WORK
    elif kind == "node":
        command, cwd = ["node", str(ROOT / "bench" / "ws_peer.js"), str(PORTS[kind])], WORK / kind
    else:
        command, cwd = [str(BUN), str(ROOT / "bench" / "bun_peer.js"), str(PORTS[kind])], WORK / kind
    # taskset execs the command, so the process keeps taskset's pid. h2o
    # talks on standard error at every start: that goes to its own log.
    log = open(WORK / "h2o" / "stderr.log", "a") if kind == "h2o" else None
    process = subprocess.Popen(cpus.prefix + command, cwd=cwd, env=env, stderr=log)
    if log:
        log.close()
    wait_port(PORTS[kind], process)
    return process


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def pids(process):
    """The process and its children (nginx's workers, h2o's helper)."""
    found = [process.pid]
    for task in Path(f"/proc/{process.pid}/task").iterdir():
        children = (task / "children").read_text().split()
        found += [int(c) for c in children]
    return found


def rss(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


def loadgen(cpus, kind, process, mode, threads, conns, **options):
    args = cpus.prefix + [str(LOADGEN), "--mode", mode, "--port", str(PORTS[kind]),
                          "--threads", str(threads), "--conns", str(conns), "--seconds", str(SECONDS),
                          "--pids", ",".join(map(str, pids(process)))]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    done = subprocess.run(args, capture_output=True, text=True)
    figures = dict(pair.split("=") for pair in done.stdout.split())
    if done.returncode != 0 or figures.get("faults", "0") != "0":
        print(f"bench: faults in {mode} on {kind}: {done.stdout.strip()} {done.stderr.strip()}",
              file=sys.stderr)
        figures["fault"] = True
    return figures


def idle_client(cpus, kind, steps):
    return subprocess.Popen(cpus.prefix + [str(LOADGEN), "--mode", "idle", "--port", str(PORTS[kind]),
                                           "--path", "/socket2", "--steps", ",".join(map(str, steps))],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def release(client):
    """Lets an idle client's connections go, step by step, and waits for it."""
    client.stdin.write("\n")
    client.stdin.flush()
    client.stdout.readline()
    client.wait()


def count_loops(cpus):
    """The server's event loops, as epoll instances once enough connections
    stand for each loop to hold one."""
    if os.environ.get("BENCH_LOOPS"):
        return int(os.environ["BENCH_LOOPS"])
    server = start("server", cpus)
    client = idle_client(cpus, "server", [4 * (os.cpu_count() or 1)])
    client.stdout.readline()
    fds = Path(f"/proc/{server.pid}/fd")
    loops = sum(1 for fd in fds.iterdir() if "eventpoll" in os.readlink(fd))
    release(client)
    stop(server)
    return loops


def median(runs, key):
    return statistics.median(float(r[key]) for r in runs)


def alternate(measures):
    """Runs each side's measure REPEATS times, the order reversed every other
    time; gives each side's list of figures."""
    runs = {side: [] for side in measures}
    for repeat in range(REPEATS):
        order = list(measures.items())
        if repeat % 2:
            order.reverse()
        for side, measure in order:
            runs[side].append(measure())
    return runs


def summary(runs):
    figures = {key: median(runs, key) for key in ("rps", "p50_us", "p99_us", "cpu_us")}
    figures["fault"] = any(r.get("fault") for r in runs)
    if "plans_bad" in runs[0]:
        figures["plans"] = (sum(int(r["plans_checked"]) for r in runs),
                            sum(int(r["plans_bad"]) for r in runs))
    return figures


TABLE_HEAD = ["| work | peer | req/s | peer req/s | p50 / p99 µs | peer p50 / p99 µs | CPU µs/answer | "
              "peer CPU µs/answer | CPU ratio | goal | met | checks |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|"]


def compare(label, row_kind, peers, measure):
    """The server and the row's peers take turns; one table line a peer."""
    runs = alternate({kind: (lambda kind=kind: measure(kind)) for kind in ["server"] + peers})
    ours = summary(runs["server"])
    for peer in peers:
        theirs = summary(runs[peer])
        ratio = ours["cpu_us"] / theirs["cpu_us"] if theirs["cpu_us"] else float("nan")
        goal, note = GOALS.get((row_kind, peer), (None, ""))
        notes = []
        for side, figures in (("ours", ours), ("peer", theirs)):
            if figures["fault"]:
                notes.append(f"{side}: FAULTS")
            if "plans" in figures:
                checked, bad = figures["plans"]
                notes.append(f"{side}: {checked} plans checked, {bad} wrong")
        cells = [label, NAMES[peer], f"{ours['rps']:,.0f}", f"{theirs['rps']:,.0f}",
                 f"{ours['p50_us']:,.0f} / {ours['p99_us']:,.0f}",
                 f"{theirs['p50_us']:,.0f} / {theirs['p99_us']:,.0f}",
                 f"{ours['cpu_us']:.1f}", f"{theirs['cpu_us']:.1f}", f"{ratio:.2f}",
                 f"≤ {goal}{note}" if goal else "—",
                 ("yes" if ratio <= goal else "no") if goal else "—", "; ".join(notes)]
        emit("| " + " | ".join(cells) + " |")


def idle_memory(cpus, kind):
    """Fresh process; RSS at start, with 1,000 and 10,000 idle WebSockets, and
    5 s after they close."""
    process = start(kind, cpus)
    time.sleep(0.5)
    figures = {"start": rss(process.pid)}
    client = idle_client(cpus, kind, [1000, 10000])
    for step in ("1k", "10k"):
        line = client.stdout.readline()
        if "faults=0" not in line:
            print(f"bench: idle {kind}: {line.strip()}", file=sys.stderr)
        time.sleep(1)
        figures[step] = rss(process.pid)
        if step == "1k":
            client.stdin.write("\n")
            client.stdin.flush()
    release(client)
    time.sleep(5)
    figures["after"] = rss(process.pid)
    stop(process)
    return figures


def idle_table(cpus):
    kinds = ["server"] + PLAN_PEERS
    runs = alternate({kind: (lambda kind=kind: idle_memory(cpus, kind)) for kind in kinds})
    emit("", "| idle WebSockets (load channel) | RSS at start | with 1,000 | with 10,000 | "
         "per connection, 1,000 → 10,000 | 5 s after they close | after ÷ start | goals met |",
         "|---|---|---|---|---|---|---|---|")
    for kind in kinds:
        m = {k: statistics.median(r[k] for r in runs[kind]) for k in runs[kind][0]}
        per = (m["10k"] - m["1k"]) / 9000
        growth = m["after"] / m["start"]
        met = "—"
        if kind == "server":
            met = (f"≤ {IDLE_BYTES_GOAL:,} B: {'yes' if per <= IDLE_BYTES_GOAL else 'no'}; "
                   f"≤ {IDLE_AFTER_GOAL:g}×: {'yes' if growth <= IDLE_AFTER_GOAL else 'no'}")
        emit(f"| {NAMES[kind]} | {m['start'] / 2**20:.1f} MiB | {m['1k'] / 2**20:.1f} MiB | "
             f"{m['10k'] / 2**20:.1f} MiB | {per:,.0f} B | {m['after'] / 2**20:.1f} MiB | {growth:.2f}× | {met} |")


def fsync_share(cpus, kind, process):
    """The share of a save round's time spent in fsync: one connection, so
    rounds follow one another and the run's wall time is their sum; fsync's
    time from strace -c -f -w (which slows the rest, so this is a low bound)."""
    out = WORK / "strace.txt"
    tracer = subprocess.Popen(["strace", "-c", "-f", "-w", "-o", str(out), "-p", str(process.pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(1)
    began = time.monotonic()
    loadgen(cpus, kind, process, "save", 1, 1, path="/socket", plan_dir=plan_tree(kind) / "variety-diets")
    wall = time.monotonic() - began
    tracer.terminate()
    tracer.wait()
    for line in out.read_text().splitlines():
        parts = line.split()
        if parts and parts[-1] == "fsync":
            return f"{100 * float(parts[1]) / wall:.0f} % ({int(parts[3]):,} calls, {int(parts[2]):,} µs a call)"
    return "no fsync"


def load_shape(name, loops):
    """A load's generator threads and connections."""
    if name == "light":
        return 1, 64
    if name == "heavy":
        return loops, 256
    threads, conns = name.split("x")
    return int(threads), int(conns)


def load_rows(cpus, running, threads, conns):
    def run(kind, mode, **options):
        return loadgen(cpus, kind, running[kind], mode, threads, conns, **options)

    for key, label, path, size in STATIC:
        if key in ROWS and FILE_PEERS:
            expect = WORK / "srv" / "dist" / (path.lstrip("/") if size else "index.html")
            compare(label, "file", FILE_PEERS, lambda kind: run(kind, "http", path=path, expect=expect))
    if "load" in ROWS and PLAN_PEERS:
        compare("load reply", "load", PLAN_PEERS,
                lambda kind: run(kind, "load", path="/socket2", name="plan", expect=WORK / "load-reply.json"))
    if "save" in ROWS and PLAN_PEERS:
        compare("save rounds", "save", PLAN_PEERS,
                lambda kind: run(kind, "save", path="/socket", plan_dir=plan_tree(kind) / "variety-diets"))


def output_of(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return (done.stdout + done.stderr).strip()


def versions():
    """The build measured and the peers beside it."""
    ws = json.loads((ROOT / "bench" / "node_modules" / "ws" / "package.json").read_text())["version"]
    commit = output_of(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"])
    return (f"server {SERVER} (working tree at {commit}); "
            f"{output_of(['nginx', '-v']).split(': ')[-1]}, {output_of(['h2o', '--version']).splitlines()[0]}, "
            f"Node.js {output_of(['node', '--version'])} with ws {ws}, Bun {output_of([str(BUN), '--version'])}")


def load_average():
    return ", ".join(f"{figure:.1f}" for figure in os.getloadavg())


def cpu_set_tables(cpus):
    cpus.loops = count_loops(cpus)
    write_peer_configs(cpus.loops)
    where = f"All {cpus.cpus} CPUs" if not cpus.prefix else \
        f"Everything pinned to {cpus.cpus} CPUs ({cpus.prefix[-1]})"
    emit("", f"## {where}", "",
         f"The server with {cpus.loops} event loops; nginx with {cpus.loops} workers, h2o with "
         f"{cpus.loops} threads; the Node.js and Bun peers on one thread each.")
    if "idle" in ROWS and cpus.name == CPU_SETS[0]:
        idle_table(cpus)
    kinds = ["server"]
    if any(key in ROWS for key, *_ in STATIC):
        kinds += FILE_PEERS
    if "load" in ROWS or "save" in ROWS:
        kinds += PLAN_PEERS
    running = {}
    try:
        for kind in kinds:
            running[kind] = start(kind, cpus)
        for name in LOADS:
            threads, conns = load_shape(name, cpus.loops)
            emit("", f"### {name.capitalize()} load: {threads} generator thread{'s' * (threads > 1)}, "
                 f"{conns} connection{'s' * (conns > 1)}", "", *TABLE_HEAD)
            load_rows(cpus, running, threads, conns)
            emit("", f"Load average (1, 5, 15 min) after this table: {load_average()}.")
        if "save" in ROWS and cpus.name == CPU_SETS[0]:
            emit("", "| save rounds on 1 connection: time in fsync (strace -c -f -w) | |", "|---|---|")
            for kind in ["server"] + PLAN_PEERS:
                emit(f"| {NAMES[kind]} | {fsync_share(cpus, kind, running[kind])} |")
    finally:
        for process in running.values():
            stop(process)


def main():
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    reply_size = prepare()
    began = time.monotonic()
    emit(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {SECONDS:g} s a run, medians of {REPEATS}; "
         f"load reply {reply_size} bytes; load average (1, 5, 15 min) at start: {load_average()}.",
         "", versions() + ".")
    for name in CPU_SETS:
        cpu_set_tables(CpuSet(name))
    emit("", f"Load average (1, 5, 15 min) at the end: {load_average()}; "
         f"the run took {(time.monotonic() - began) / 60:.1f} min.")
    (WORK / "table.md").write_text("\n".join(OUTPUT) + "\n")
    print(f"\ntable kept in {WORK / 'table.md'}")


if __name__ == "__main__":
    main()
