// `kelvara bridge --stdio` as a child process, and the fixtures the bridge suites share.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

export const BIN = process.env.KELVARA_BIN;
if (!BIN) throw new Error("set KELVARA_BIN to the kelvara executable");

export const fsType = (dir) => {
  try {
    return execFileSync("stat", ["-f", "-c", "%T", dir], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
};

// The Trash needs a disk-backed folder (tmpfs has none).
export function tempDir() {
  let base = os.tmpdir();
  if (fsType(base) === "tmpfs") base = path.resolve(path.dirname(BIN), "bridge-tmp");
  fs.mkdirSync(base, { recursive: true });
  return fs.mkdtempSync(path.join(base, "kelvara-bridge-"));
}

export function writeTree(dir, tree) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, value] of Object.entries(tree)) {
    const p = path.join(dir, name);
    if (typeof value === "string") fs.writeFileSync(p, value);
    else writeTree(p, value);
  }
  return dir;
}

// A chain of `depth` folders "d" below `top` with a 5-byte "f.bin" at the bottom, made and removed name by
// name (no path longer than one name, no descriptor per level).
const CHAIN_PY = `
import os, sys
op, top, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
fd = os.open(top, os.O_RDONLY)
def down():
    global fd
    nfd = os.open("d", os.O_RDONLY, dir_fd=fd); os.close(fd); fd = nfd
if op == "make":
    for _ in range(n):
        os.mkdir("d", dir_fd=fd); down()
    f = os.open("f.bin", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd); os.ftruncate(f, 5); os.close(f)
else:
    for _ in range(n): down()
    os.unlink("f.bin", dir_fd=fd)
    for _ in range(n):
        up = os.open("..", os.O_RDONLY, dir_fd=fd); os.close(fd); fd = up; os.rmdir("d", dir_fd=fd)
`;
export const chain = (op, top, depth) => execFileSync("python3", ["-c", CHAIN_PY, op, top, String(depth)]);

// A failed reply as [code, text].
export const failure = (reply) => [reply.code, reply.error];

export const running = new Set();

export class Bridge {
  // `nofile`: the descriptor limit (soft and hard) the bridge runs under.
  constructor(env = {}, nofile = 0) {
    const [cmd, args] = nofile
      ? ["sh", ["-c", `ulimit -n ${nofile} && exec "$0" bridge --stdio`, BIN]]
      : [BIN, ["bridge", "--stdio"]];
    this.proc = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
    this.lines = [];
    this.stderr = "";
    this.waiters = [];
    this.nextId = 1;
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    readline.createInterface({ input: this.proc.stdout }).on("line", (line) => {
      this.lines.push(JSON.parse(line));
      for (const w of [...this.waiters]) w();
    });
    this.exited = new Promise((resolve) => this.proc.on("exit", (code) => resolve(code)));
    running.add(this.proc);
    this.proc.on("exit", () => running.delete(this.proc));
  }
  sendRaw(text) {
    this.proc.stdin.write(text + "\n");
  }
  // Waits for the first line (at or after index `from`) that satisfies `pred`; returns its index.
  waitFor(pred, from = 0, timeoutMs = 20000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no matching line; got ${JSON.stringify(this.lines)}`)), timeoutMs);
      const check = () => {
        const i = this.lines.findIndex((l, idx) => idx >= from && pred(l));
        if (i >= 0) {
          clearTimeout(timer);
          this.waiters = this.waiters.filter((w) => w !== check);
          resolve(i);
        }
      };
      this.waiters.push(check);
      check();
    });
  }
  async call(cmd, args, timeoutMs = 20000) {
    const id = this.nextId++;
    this.sendRaw(JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }));
    const i = await this.waitFor((l) => l.id === id, 0, timeoutMs);
    return this.lines[i];
  }
  async close() {
    this.proc.stdin.end();
    return this.exited;
  }
}

