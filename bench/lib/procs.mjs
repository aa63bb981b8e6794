// What the app costs the machine, read from /proc: CPU seconds and resident memory of the app process, its
// web processes and the X server it draws on. Only this benchmark's own processes are counted (the app is
// a descendant of the benchmark, the X server is the one on $DISPLAY), so other apps running on the same
// machine do not leak into the figures.
import { execFileSync } from "node:child_process";
import fs from "node:fs";

const TICK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
const PAGE = Number(execFileSync("getconf", ["PAGESIZE"], { encoding: "utf8" }));

function readStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { pid: Number(pid), name, ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICK, rss: Number(f[21]) * PAGE };
  } catch {
    return undefined; // ended meanwhile
  }
}

function allProcesses() {
  return fs
    .readdirSync("/proc")
    .filter((p) => /^\d+$/.test(p))
    .map(readStat)
    .filter(Boolean);
}

function cmdline(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
}

// The kinds counted: the app ("kelvara"), its web and network processes, the X server.
const KIND = [
  ["app", (n) => n === "kelvara"],
  ["web", (n) => n.startsWith("WebKitWebProces") || n.startsWith("WebKitNetworkPr")],
];

/** The processes of this benchmark's app and display, by kind: { app: [pid], web: [pid], x: [pid] }. */
export function appProcesses() {
  const procs = allProcesses();
  const children = new Map();
  for (const p of procs) children.set(p.ppid, [...(children.get(p.ppid) ?? []), p]);
  const out = { app: [], web: [], x: [] };
  const stack = [process.pid];
  while (stack.length) {
    for (const child of children.get(stack.pop()) ?? []) {
      const kind = KIND.find(([, match]) => match(child.name));
      if (kind) out[kind[0]].push(child.pid);
      stack.push(child.pid);
    }
  }
  const display = process.env.DISPLAY;
  if (display) {
    for (const p of procs) if (p.name === "Xvfb" && cmdline(p.pid).includes(display)) out.x.push(p.pid);
  }
  return out;
}

/** CPU seconds per kind so far, for the processes of `appProcesses()` (looked up afresh each time). */
export function cpuNow() {
  const kinds = appProcesses();
  const out = { app: 0, web: 0, x: 0, pids: {} };
  for (const [kind, pids] of Object.entries(kinds)) {
    for (const pid of pids) {
      const s = readStat(pid);
      if (!s) continue;
      out[kind] += s.cpu;
      out.pids[pid] = s.cpu;
    }
  }
  return out;
}

/** CPU seconds spent between two `cpuNow()` readings, per kind; processes that started meanwhile count whole. */
export function cpuSince(before, after = cpuNow()) {
  const out = { app: 0, web: 0, x: 0 };
  for (const [kind, pids] of Object.entries(appProcesses())) {
    for (const pid of pids) {
      const now = after.pids[pid];
      if (now !== undefined) out[kind] += now - (before.pids[pid] ?? 0);
    }
  }
  out.total = out.app + out.web + out.x;
  return out;
}

/** Resident memory in MiB: RSS and PSS (shared pages split between their users) of the app and its web processes. */
export function memoryNow() {
  const { app, web } = appProcesses();
  const out = { rss: 0, pss: 0, byProcess: [] };
  for (const pid of [...app, ...web]) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const name = readStat(pid)?.name ?? "?";
      out.rss += kb("Rss") / 1024;
      out.pss += kb("Pss") / 1024;
      out.byProcess.push({ pid, name, rss: kb("Rss") / 1024, pss: kb("Pss") / 1024 });
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length === 0 ? NaN : s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
