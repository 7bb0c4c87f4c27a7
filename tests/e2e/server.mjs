// Starts the real server binary in a scratch working directory holding a copy
// of dist/ and both plan directories. The tests run inside a private network
// namespace, so the server takes port 80.
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const REPO_DIST = fileURLToPath(new URL("../../dist", import.meta.url));

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => { socket.destroy(); resolve(true); });
    socket.once("error", () => resolve(false));
  });
}

// The run with the server on one CPU: the first this process may use.
function oneCpu() {
  if (!process.env.W10_SERVER_ON_ONE_CPU) return [];
  const allowed = readFileSync("/proc/self/status", "utf8").match(/^Cpus_allowed_list:\s*(\d+)/m);
  return ["taskset", "-c", allowed[1]];
}

export class Server {
  constructor() {
    this.workdir = mkdtempSync(join(tmpdir(), "w10-browser-"));
    for (const dir of ["variety-diets", "normal-diets"]) mkdirSync(join(this.workdir, dir));
    cpSync(REPO_DIST, join(this.workdir, "dist"), { recursive: true });
    this.process = null;
    this.stderr = "";
  }

  path(...parts) {
    return join(this.workdir, ...parts);
  }

  // The plan file's text, or null when there is none.
  planText(directory, name) {
    const file = this.path(directory, `${name}.txt`);
    return existsSync(file) ? readFileSync(file, "utf8") : null;
  }

  async start() {
    const binary = process.env.W10_BINARY;
    if (!binary) throw new Error("W10_BINARY names no server binary");
    // What runs the binary: nothing for the native build, Wine for the Windows one.
    const launcher = (process.env.W10_LAUNCHER ?? "").split(" ").filter(Boolean);
    const command = [...oneCpu(), ...launcher, binary];
    this.process = spawn(command[0], command.slice(1), { cwd: this.workdir, stdio: ["ignore", "ignore", "pipe"] });
    this.process.stderr.setEncoding("utf8");
    this.process.stderr.on("data", (text) => { this.stderr += text; });
    this.exited = new Promise((resolve) => this.process.once("exit", resolve));
    const deadline = Date.now() + 20000;
    while (!(await portOpen(80))) {
      if (this.process.exitCode !== null || Date.now() > deadline) {
        throw new Error(`server did not start listening: ${this.stderr}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async kill() {
    if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
      this.process.kill("SIGKILL");
    }
    await this.exited;
  }

  // Stops the server and removes its directory; sanitizer reports would land
  // on standard error, so anything written there is a failure.
  async close() {
    await this.kill();
    rmSync(this.workdir, { recursive: true, force: true });
    if (this.stderr) throw new Error(`server wrote to standard error:\n${this.stderr}`);
  }
}
