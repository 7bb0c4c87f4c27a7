#!/usr/bin/env python3
"""The side-by-side benchmark: the release server next to nginx (files) and a
Node.js `ws` server (plan channels), measured by the project's own closed-loop
load generator. Run by bench/run.sh inside a private network namespace; prints
a Markdown table and keeps it in build/bench/table.md.

Every figure is the median of BENCH_REPEATS runs (default 3); the server's run
and its peer's alternate, so both see the same machine. Settings from the
environment: BENCH_SECONDS (measured seconds a run, default 3), BENCH_REPEATS,
BENCH_CONNS (default 1,64,512), BENCH_ROWS (default
idle,100b,4k,64k,1m,index,load,save), BENCH_SERVER (another server binary, to
compare two builds), BENCH_PRELOAD (a library preloaded into the server only,
to try an allocator).
"""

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
WORK = ROOT / "build" / "bench"

SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
CONNS = [int(c) for c in os.environ.get("BENCH_CONNS", "1,64,512").split(",")]
ROWS = os.environ.get("BENCH_ROWS", "idle,100b,4k,64k,1m,index,load,save").split(",")
# The server runs a loop per CPU it may use; nginx gets as many workers.
THREADS = len(os.sched_getaffinity(0))

SERVER_PORT, NGINX_PORT, NODE_PORT = 80, 8080, 8081

STATIC = [  # row key, label, path, size (None: the front end's own index.html)
    ("100b", "static 100 B", "/files/100.bin", 100),
    ("4k", "static 4 KiB", "/files/4k.bin", 4096),
    ("64k", "static 64 KiB", "/files/64k.bin", 65536),
    ("1m", "static 1 MiB", "/files/1m.bin", 1 << 20),
    ("index", "index.html", "/", None),
]


def prepare():
    shutil.rmtree(WORK, ignore_errors=True)
    srv, node = WORK / "srv", WORK / "node"
    shutil.copytree(ROOT / "dist", srv / "dist")
    for tree in (srv, node):
        (tree / "variety-diets").mkdir(parents=True)
        (tree / "normal-diets").mkdir()
    files = srv / "dist" / "files"
    files.mkdir()
    rng = random.Random(12)
    for _, _, path, size in STATIC:
        if size:
            (srv / "dist" / path.lstrip("/")).write_bytes(rng.randbytes(size))
    # A plan whose reply is about 950 bytes, in both plan trees.
    lines = []
    for meal in ("breakfast", "morning", "lunch", "afternoon", "dinner"):
        lines.append(meal)
        lines += [f"{meal}-item-{i:02d}:{100 + i * 7}.25" for i in range(7)]
    for tree in (srv, node):
        (tree / "variety-diets" / "plan.txt").write_text("".join(line + "\n" for line in lines))
    reply = "[" + ",".join(f'"{line}"' for line in lines) + "]\n"
    (WORK / "load-reply.json").write_text(reply)
    (WORK / "nginx").mkdir()
    (WORK / "nginx.conf").write_text(f"""
worker_processes {THREADS};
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
    listen 127.0.0.1:{NGINX_PORT};
    root {srv}/dist;
    index index.html;
  }}
}}
""")
    return len(reply.encode())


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


def start(kind):
    if kind == "server":
        env = dict(os.environ)
        if os.environ.get("BENCH_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["BENCH_PRELOAD"]
        process = subprocess.Popen([str(SERVER)], cwd=WORK / "srv", env=env)
        port = SERVER_PORT
    elif kind == "nginx":
        process = subprocess.Popen(["nginx", "-p", str(WORK / "nginx"), "-c", str(WORK / "nginx.conf")])
        port = NGINX_PORT
    else:
        process = subprocess.Popen(["node", str(ROOT / "bench" / "ws_peer.js"), str(NODE_PORT)], cwd=WORK / "node")
        port = NODE_PORT
    wait_port(port, process)
    return process


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def pids(process):
    """The process and its children (nginx's workers)."""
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


def loadgen(port, process, mode, conns, **options):
    args = [str(LOADGEN), "--mode", mode, "--port", str(port), "--conns", str(conns),
            "--seconds", str(SECONDS), "--pids", ",".join(map(str, pids(process)))]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    done = subprocess.run(args, capture_output=True, text=True)
    figures = dict(pair.split("=") for pair in done.stdout.split())
    if done.returncode != 0 or figures.get("faults", "0") != "0":
        print(f"bench: faults in {mode} on port {port}: {done.stdout.strip()} {done.stderr.strip()}",
              file=sys.stderr)
        figures["fault"] = True
    return figures


def median(runs, key):
    return statistics.median(float(r[key]) for r in runs)


def alternate(measures):
    """Runs each side's measure REPEATS times, the sides taking turns to go
    first; gives each side's list of figures."""
    runs = {side: [] for side in measures}
    for repeat in range(REPEATS):
        order = list(measures.items())
        if repeat % 2:
            order.reverse()
        for side, measure in order:
            runs[side].append(measure())
    return runs


def compare(label, conns, ours, peer):
    """Alternates the two sides, REPEATS times each; gives a table row."""
    runs = alternate({"ours": ours, "peer": peer})
    row = {"label": label, "conns": conns}
    for side in runs:
        for key in ("rps", "p50_us", "p99_us", "cpu_us"):
            row[side + "_" + key] = median(runs[side], key)
        row[side + "_fault"] = any(r.get("fault") for r in runs[side])
        if "plans_bad" in runs[side][0]:
            row[side + "_plans"] = (sum(int(r["plans_checked"]) for r in runs[side]),
                                    sum(int(r["plans_bad"]) for r in runs[side]))
    print_row(row)
    return row


# The CPU ratio each row must reach.
GOALS = {"load channel (Node.js ws)": "≤ 0.33", "save rounds (Node.js ws)": "—"}


def print_row(row):
    ratio = row["ours_cpu_us"] / row["peer_cpu_us"] if row["peer_cpu_us"] else float("nan")
    cells = [row["label"], str(row["conns"]),
             f"{row['ours_rps']:,.0f}", f"{row['peer_rps']:,.0f}",
             f"{row['ours_p50_us']:,.0f} / {row['ours_p99_us']:,.0f}",
             f"{row['peer_p50_us']:,.0f} / {row['peer_p99_us']:,.0f}",
             f"{row['ours_cpu_us']:.1f}", f"{row['peer_cpu_us']:.1f}", f"{ratio:.2f}",
             GOALS.get(row["label"], "≤ 1.0")]
    notes = []
    for side in ("ours", "peer"):
        if row[side + "_fault"]:
            notes.append(f"{side}: FAULTS")
        if side + "_plans" in row:
            checked, bad = row[side + "_plans"]
            notes.append(f"{side}: {checked} plans checked, {bad} wrong")
    cells.append("; ".join(notes))
    line = "| " + " | ".join(cells) + " |"
    TABLE.append(line)
    print(line, flush=True)


def fsync_share(process, plan_dir):
    """The share of a save round's time spent in fsync: one connection, so
    rounds follow one another and the run's wall time is their sum; fsync's
    time from strace -c -f -w (which slows the rest, so this is a low bound)."""
    out = WORK / "strace.txt"
    tracer = subprocess.Popen(["strace", "-c", "-f", "-w", "-o", str(out), "-p", str(process.pid)],
                              stderr=subprocess.DEVNULL)
    time.sleep(1)
    began = time.monotonic()
    loadgen(process_port(process), process, "save", 1, path="/socket", plan_dir=plan_dir)
    wall = time.monotonic() - began
    tracer.terminate()
    tracer.wait()
    for line in out.read_text().splitlines():
        parts = line.split()
        if parts and parts[-1] == "fsync":
            return f"{100 * float(parts[1]) / wall:.0f} % ({int(parts[3]):,} calls, {int(parts[2]):,} µs a call)"
    return "no fsync"


PORTS = {}


def process_port(process):
    return PORTS[process.pid]


def idle_memory(kind, port):
    """Fresh process; RSS at start, with 1,000 and 10,000 idle WebSockets, and
    5 s after they close."""
    process = start(kind)
    time.sleep(0.5)
    figures = {"start": rss(process.pid)}
    client = subprocess.Popen([str(LOADGEN), "--mode", "idle", "--port", str(port), "--path", "/socket2",
                               "--steps", "1000,10000"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    for step in ("1k", "10k"):
        line = client.stdout.readline()
        if "faults=0" not in line:
            print(f"bench: idle {kind}: {line.strip()}", file=sys.stderr)
        time.sleep(1)
        figures[step] = rss(process.pid)
        client.stdin.write("\n")
        client.stdin.flush()
    client.stdout.readline()
    client.wait()
    time.sleep(5)
    figures["after"] = rss(process.pid)
    stop(process)
    return figures


def idle_rows():
    runs = alternate({"server": lambda: idle_memory("server", SERVER_PORT),
                      "node": lambda: idle_memory("node", NODE_PORT)})
    lines = ["", "| idle WebSockets (load channel) | RSS at start | with 1,000 | with 10,000 | "
             "per connection, 1,000 → 10,000 | 5 s after they close |", "|---|---|---|---|---|---|"]
    for kind, name in (("server", "this server"), ("node", "Node.js ws")):
        m = {k: statistics.median(r[k] for r in runs[kind]) for k in runs[kind][0]}
        per = (m["10k"] - m["1k"]) / 9000
        lines.append(f"| {name} | {m['start'] / 2**20:.1f} MiB | {m['1k'] / 2**20:.1f} MiB | "
                     f"{m['10k'] / 2**20:.1f} MiB | {per:,.0f} B | {m['after'] / 2**20:.1f} MiB |")
    for line in lines:
        print(line, flush=True)
    return lines


TABLE = []


def main():
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    reply_size = prepare()
    print(f"{THREADS} server threads, nginx with {THREADS} workers; {SECONDS:g} s a run, "
          f"medians of {REPEATS}; load reply {reply_size} bytes", flush=True)
    extra = []
    if "idle" in ROWS:
        extra += idle_rows()
    server, nginx, node = start("server"), start("nginx"), start("node")
    PORTS.update({server.pid: SERVER_PORT, nginx.pid: NGINX_PORT, node.pid: NODE_PORT})
    header = ["", "| work | conns | req/s | peer req/s | p50 / p99 µs | peer p50 / p99 µs | "
              "CPU µs/req | peer CPU µs/req | CPU ratio | goal | checks |", "|---|---|---|---|---|---|---|---|---|---|---|"]
    for line in header:
        print(line, flush=True)
    TABLE.extend(header)
    try:
        for key, label, path, size in STATIC:
            if key in ROWS:
                expect = WORK / "srv" / "dist" / (path.lstrip("/") if size else "index.html")
                for conns in CONNS:
                    compare(label + " (nginx)", conns,
                            lambda: loadgen(SERVER_PORT, server, "http", conns, path=path, expect=expect),
                            lambda: loadgen(NGINX_PORT, nginx, "http", conns, path=path, expect=expect))
        if "load" in ROWS:
            for conns in CONNS:
                compare("load channel (Node.js ws)", conns,
                        lambda: loadgen(SERVER_PORT, server, "load", conns, path="/socket2", name="plan",
                                        expect=WORK / "load-reply.json"),
                        lambda: loadgen(NODE_PORT, node, "load", conns, path="/socket2", name="plan",
                                        expect=WORK / "load-reply.json"))
        if "save" in ROWS:
            for conns in (1, 64):
                compare("save rounds (Node.js ws)", conns,
                        lambda: loadgen(SERVER_PORT, server, "save", conns, path="/socket",
                                        plan_dir=WORK / "srv" / "variety-diets"),
                        lambda: loadgen(NODE_PORT, node, "save", conns, path="/socket",
                                        plan_dir=WORK / "node" / "variety-diets"))
            extra += ["", "| save rounds on 1 connection: time in fsync (strace -c -f -w) | |",
                      "|---|---|",
                      f"| this server | {fsync_share(server, WORK / 'srv' / 'variety-diets')} |",
                      f"| Node.js ws | {fsync_share(node, WORK / 'node' / 'variety-diets')} |"]
            for line in extra[-2:]:
                print(line, flush=True)
    finally:
        for process in (server, nginx, node):
            stop(process)
    (WORK / "table.md").write_text("\n".join(TABLE + extra) + "\n")
    print(f"\ntable kept in {WORK / 'table.md'}")


if __name__ == "__main__":
    main()
