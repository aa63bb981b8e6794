// Keeps the real app open through a loop of what a user does in a session, each round on a tree that has
// changed since the last: a scan of the home folder, every view, a file to the Trash from the results, a
// rescan, the settings and about dialogs, the duplicate finder with its copies to the Trash. Reports the
// resident memory of the app and of its web process after the first round and at the end (goal: within
// 10 %), checks that no file was lost (every trashed file is in the Trash, every other one in place with its
// size) and that neither the app nor the page logged an error. Run with bench/soak. Not a test.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {
  fakeUserDatabase,
  makeTempDir,
  pickInFolderDialog,
  startApp,
  startWindowManager,
  waitForWindow,
  xdotool,
} from "../e2e/lib/app.mjs";
import { sleep } from "./lib/procs.mjs";

const MINUTES = Number(process.env.SOAK_MINUTES ?? 60);
const ROUNDS = process.env.SOAK_ROUNDS ? Number(process.env.SOAK_ROUNDS) : Infinity;
// The web process rises and falls by several MiB within seconds as it collects and hands memory back, so a
// sample taken the moment a round ends says as much about where that cycle stood as about what was kept.
// The goal compares the two points once the app has been left alone this long (it is quiet by 15 s).
const SETTLE_S = Number(process.env.SOAK_SETTLE ?? 15);
// GTK 3's entry completion keeps a small idle source for every key typed into the chooser's location bar
// (GTK's leak, not the app's), so the folder is pasted there unless SOAK_TYPE=1.
const PASTE = process.env.SOAK_TYPE !== "1";
const sel = (id, p) => (p ? `[data-testid="${id}"][data-path="${p}"]` : `[data-testid="${id}"]`);
const exists = (b, id) => b.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, id);
const scanState = (b) => b.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);
const until = (b, fn, msg, timeout = 30000) => b.waitUntil(fn, { timeout, interval: 100, timeoutMsg: msg });

// What the disk must hold at the end: every file the loop wrote, less what went to the Trash.
const expected = new Map(); // path -> size
const trashed = new Set();

function writeFile(p, bytes) {
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, bytes);
  expected.set(p, bytes.length);
}

// The tree changes between scans: a new folder per round (with a pair of copies for the duplicate finder),
// and a file that grows.
function changeTree(data, round) {
  const dir = path.join(data, `round-${String(round).padStart(4, "0")}`);
  for (let i = 0; i < 40; i++) writeFile(path.join(dir, `note-${i}.txt`), Buffer.alloc(200 + ((i * 37 + round) % 900), 97 + (i % 26)));
  // Above the search's 1 MiB floor.
  const copy = crypto.randomBytes(1100000 + round);
  writeFile(path.join(dir, "photo.jpg"), copy);
  writeFile(path.join(dir, "backup", "photo copy.jpg"), copy);
  writeFile(path.join(dir, "big.bin"), Buffer.alloc(300000 + round * 1000, 1));
  const log = path.join(data, "growing.log");
  fs.appendFileSync(log, "x".repeat(4096));
  expected.set(log, fs.statSync(log).size);
  return dir;
}

// So that memory is compared on trees of one size, the loop keeps only the last KEEP_ROUNDS round folders:
// an older one is first checked (its files in place, what went to the Trash in the Trash), then removed,
// with its entries in the Trash. Only the loop's own fixture is removed, never by the app.
const KEEP_ROUNDS = 3;
const retiredProblems = [];
function retireRound(data, round, dataHome) {
  const old = path.join(data, `round-${String(round - KEEP_ROUNDS).padStart(4, "0")}`);
  if (round <= KEEP_ROUNDS || !fs.existsSync(old)) return;
  const inside = (p) => p.startsWith(`${old}/`);
  const env = { ...process.env, XDG_DATA_HOME: dataHome };
  const listed = execFileSync("trash-list", { env, encoding: "utf8" });
  const inTrash = new Set(listed.split("\n").filter(Boolean).map((line) => line.split(" ").slice(2).join(" ")));
  for (const [p, size] of [...expected].filter(([p]) => inside(p))) {
    if (!fs.existsSync(p)) retiredProblems.push(`missing: ${p}`);
    else if (fs.statSync(p).size !== size) retiredProblems.push(`size changed: ${p}`);
    expected.delete(p);
  }
  for (const p of [...trashed].filter(inside)) {
    if (!inTrash.has(p)) retiredProblems.push(`not in the Trash: ${p}`);
    trashed.delete(p);
  }
  fs.rmSync(old, { recursive: true });
  // Its entries in the Trash go too (the Trash's own layout: info/NAME.trashinfo names files/NAME).
  const trash = path.join(dataHome, "Trash");
  for (const info of fs.existsSync(path.join(trash, "info")) ? fs.readdirSync(path.join(trash, "info")) : []) {
    const text = fs.readFileSync(path.join(trash, "info", info), "utf8");
    const original = decodeURIComponent(/^Path=(.*)$/m.exec(text)?.[1] ?? "");
    if (!inside(original)) continue;
    fs.rmSync(path.join(trash, "files", info.replace(/\.trashinfo$/, "")), { recursive: true, force: true });
    fs.rmSync(path.join(trash, "info", info));
  }
}

// The app is the driver's child running the binary; its web process is the app's WebKitWebProcess child.
function children(pid) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push({ pid: Number(entry), comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

async function atRest(pids) {
  await sleep(SETTLE_S * 1000);
  const sample = { app: rssKiB(pids.app), web: rssKiB(pids.web) };
  console.log(`at rest ${SETTLE_S} s: app ${mib(sample.app)}, web ${mib(sample.web)}`);
  return sample;
}

function processes(driverPid) {
  const app = children(driverPid).find((c) => c.comm.startsWith("kelvara"));
  if (!app) throw new Error("the app's process was not found");
  const web = children(app.pid).find((c) => c.comm.startsWith("WebKitWebProces"));
  if (!web) throw new Error("the web process was not found");
  return { app: app.pid, web: web.pid };
}

// Collects what the page reports as errors (console.error, uncaught errors, rejections).
const RECORD_PAGE_ERRORS = () => {
  window.__soakErrors = [];
  const orig = console.error;
  console.error = (...args) => {
    window.__soakErrors.push(args.map(String).join(" "));
    orig.apply(console, args);
  };
  window.addEventListener("error", (e) => window.__soakErrors.push(`uncaught: ${e.message}`));
  window.addEventListener("unhandledrejection", (e) => window.__soakErrors.push(`rejection: ${e.reason}`));
};

async function press(...keys) {
  const win = await waitForWindow("Kelvara");
  xdotool("windowfocus", "--sync", win);
  xdotool("key", "--clearmodifiers", ...keys);
}

// A key press sent to the display on a loaded machine can reach the window before the focus does; it is
// sent again once, and counted, so a shortcut that really fails still fails the loop.
let repeatedPresses = 0;
async function pressUntil(b, keys, id, msg) {
  await press(...keys);
  try {
    await until(b, () => exists(b, id), msg, 10000);
  } catch {
    repeatedPresses += 1;
    await press(...keys);
    await until(b, () => exists(b, id), msg);
  }
}

// A new column slides into view from under the details sidebar. Clicked before it is out, WebDriver refuses
// the click, and webdriverio's retry sometimes ran out and failed the round: the click waits until the entry
// is on top.
async function clickWhenUncovered(b, selector) {
  const onTop = (s) => {
    const el = document.querySelector(s);
    if (!el) return false;
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && el.contains(hit);
  };
  await until(b, () => b.execute(onTop, selector), `${selector} stayed covered`);
  await (await b.$(selector)).click();
}

async function scanHome(b, how) {
  await (await b.$(sel(how))).click();
  await until(b, async () => (await scanState(b)) === "results", `no results after ${how}`, 120000);
}

async function round(b, home, data, n, dataHome) {
  const dir = changeTree(data, n);
  retireRound(data, n, dataHome);
  await scanHome(b, "scan-home");

  for (const view of ["list", "treemap", "sunburst", "column"]) {
    await (await b.$(sel(`view-${view}`))).click();
    await until(b, () => b.execute((v) => document.querySelector(`[data-testid="view-${v}"]`)?.getAttribute("aria-pressed") === "true", view), `${view} did not show`);
  }

  // One file of this round's folder to the Trash, from the columns: the largest, so always in sight (the
  // columns draw only the entries in sight), in the round's folder, which is the largest in the data folder.
  const victim = path.join(dir, "big.bin");
  for (const p of [data, dir, victim]) await clickWhenUncovered(b, sel("column-entry", p));
  await b.keys(["Delete"]);
  await (await b.$(sel("trash-confirm"))).click();
  await until(b, async () => !fs.existsSync(victim), `${victim} was not moved`);
  trashed.add(victim);
  expected.delete(victim);
  await until(b, () => b.execute((p) => !document.querySelector(`[data-path="${p}"]`), victim), "the trashed file stayed in the view");

  // The tree changes under the results, then a rescan.
  writeFile(path.join(dir, "after-trash.txt"), Buffer.alloc(5000 + n, 98));
  await scanHome(b, "rescan");

  // The settings and the about dialog, from the menu.
  await pressUntil(b, ["ctrl+comma"], "modal-settings", "the settings did not open");
  await (await b.$(sel("settings-close"))).click();
  await until(b, async () => !(await exists(b, "modal-settings")), "the settings did not close");
  await pressUntil(b, ["F10", "Down", "Return"], "about-dialog", "the about dialog did not open");
  await (await b.$(sel("about-close"))).click();
  await until(b, async () => !(await exists(b, "about-dialog")), "the about dialog did not close");

  // The duplicate finder on the data folder; its suggested copies go to the Trash.
  await (await b.$(sel("new-scan"))).click();
  await until(b, async () => (await scanState(b)) === "welcome", "no welcome screen");
  await (await b.$(sel("duplicate-finder"))).click();
  await pickInFolderDialog(data, { dropCompletion: true, paste: PASTE });
  await until(b, () => b.execute(() => !!document.querySelector('[data-testid="dup-list"], [data-testid="dup-empty"]')), "the duplicate search did not end", 120000);
  let moved = 0;
  if (await exists(b, "dup-list")) {
    // The screen comes with every copy but one original selected.
    const chosen = await b.execute(() => [...document.querySelectorAll('[data-testid="dup-file"][data-selected="true"]')].map((r) => r.dataset.path));
    await (await b.$(sel("dup-move-to-trash"))).click();
    await (await b.$(sel("dup-confirm"))).click();
    await until(b, () => b.execute(() => !!document.querySelector('[data-testid="dup-empty"]')), "copies were still found after the move", 120000);
    for (const p of chosen) {
      if (fs.existsSync(p)) throw new Error(`${p} was chosen and is still in place`);
      trashed.add(p);
      expected.delete(p);
    }
    moved = chosen.length;
  }
  if (moved === 0) {
    const shown = await b.execute(() => document.querySelector('[data-testid="duplicate-finder-screen"]')?.textContent);
    throw new Error(`the duplicate finder moved no copy; the screen shows: ${shown}`);
  }
  await (await b.$(sel("new-scan"))).click();
  await until(b, async () => (await scanState(b)) === "welcome", "no welcome screen after the duplicate finder");
}

function checkFiles(app) {
  const problems = [...retiredProblems];
  for (const [p, size] of expected) {
    let st;
    try {
      st = fs.statSync(p);
    } catch {
      problems.push(`missing: ${p}`);
      continue;
    }
    if (st.size !== size) problems.push(`size changed: ${p} (${st.size}, expected ${size})`);
  }
  const listed = execFileSync("trash-list", { env: { ...process.env, XDG_DATA_HOME: app.dirs.dataHome }, encoding: "utf8" });
  const inTrash = new Set(listed.split("\n").filter(Boolean).map((line) => line.split(" ").slice(2).join(" ")));
  for (const p of trashed) if (!inTrash.has(p)) problems.push(`not in the Trash: ${p}`);
  return { problems, inTrash: inTrash.size };
}

async function main() {
  const wm = await startWindowManager();
  const home = makeTempDir("kelvara-soak-");
  const data = path.join(home, "data");
  fs.mkdirSync(data, { recursive: true });
  const app = await startApp({ home, env: { LANGUAGE: "C", ...fakeUserDatabase(home) } });
  const b = app.browser;
  const started = Date.now();
  const memory = [];
  let rounds = 0;
  try {
    await b.execute(RECORD_PAGE_ERRORS);
    // SOAK_CSS: style rules added to the page, to find what a slope comes from (a loop, an effect).
    if (process.env.SOAK_CSS)
      await b.execute((css) => document.head.append(Object.assign(document.createElement("style"), { textContent: css })), process.env.SOAK_CSS);
    // The smallest size step, so the round's small copies count.
    await b.execute(() => localStorage.setItem("kelvara-dup-min-size-idx", "0"));
    const pids = processes(app.driverPid);
    const settled = {};
    while (rounds < ROUNDS && (rounds === 0 || Date.now() - started < MINUTES * 60000)) {
      const t0 = Date.now();
      await round(b, home, data, ++rounds, app.dirs.dataHome);
      const sample = { round: rounds, app: rssKiB(pids.app), web: rssKiB(pids.web), seconds: (Date.now() - t0) / 1000 };
      memory.push(sample);
      // Where each process's memory lies after each round, to tell a heap that grows from mappings that do.
      if (process.env.SOAK_SMAPS) {
        // Read, not copied: /proc files report a size of 0, and a copy by size takes nothing.
        for (const [name, pid] of Object.entries(pids))
          fs.writeFileSync(path.join(process.env.SOAK_SMAPS, `${name}-${rounds}.smaps`), fs.readFileSync(`/proc/${pid}/smaps`));
      }
      console.log(`round ${rounds}: ${sample.seconds.toFixed(1)} s, app ${mib(sample.app)}, web ${mib(sample.web)}`);
      if (rounds === 1) settled.first = await atRest(pids);
    }
    settled.last = await atRest(pids);
    // SOAK_LINGER: the app left alone after the last round, to see whether what the rounds added is handed back.
    for (let i = 0; i < Number(process.env.SOAK_LINGER ?? 0) / 5; i++) {
      await sleep(5000);
      console.log(`at rest ${(i + 1) * 5} s: app ${mib(rssKiB(pids.app))}, web ${mib(rssKiB(pids.web))}`);
    }
    // SOAK_OUTPUT: what the app and its web process printed, e.g. JSC_logGC=1's collections.
    if (process.env.SOAK_OUTPUT) fs.writeFileSync(process.env.SOAK_OUTPUT, app.output());
    const pageErrors = await b.execute(() => window.__soakErrors);
    const { problems, inTrash } = checkFiles(app);
    const logErrors = app
      .output()
      .split("\n")
      .filter((line) => /\b(error|critical|warning)\b/i.test(line) && !/^DEBUG: /.test(line));
    const first = memory[0];
    const last = memory.at(-1);
    const change = (a, b) => `${(((b - a) / a) * 100).toFixed(1)} %`;
    console.log(`\n${rounds} rounds in ${((Date.now() - started) / 60000).toFixed(1)} min`);
    // Beside the samples the moment a round ended, the last rounds' range: one of them alone says little.
    const tail = memory.slice(-Math.min(20, memory.length));
    const range = (key) => {
      const v = tail.map((m) => m[key]);
      return `last ${tail.length} rounds ${change(first[key], Math.min(...v))} to ${change(first[key], Math.max(...v))}`;
    };
    for (const key of ["app", "web"]) {
      console.log(
        `${key} RSS at rest (${SETTLE_S} s after the round): ${mib(settled.first[key])} after round 1, ${mib(settled.last[key])} after the loop (${change(settled.first[key], settled.last[key])})   goal within 10 %`,
      );
      console.log(`    the moment a round ended: ${mib(first[key])} after round 1, ${mib(last[key])} at the end (${change(first[key], last[key])}; ${range(key)})`);
    }
    // What the first rounds add is the working set coming up to size (the drawing buffers shared with the X
    // server, the walk threads' heaps, the page's compiled code); a leak shows as a slope that does not end.
    const half = memory.slice(Math.floor(memory.length / 2));
    if (half.length >= 4) {
      const slope = (key) => {
        const xs = half.map((m) => m.round);
        const ys = half.map((m) => m[key] / 1024);
        const mx = xs.reduce((a, b) => a + b) / xs.length;
        const my = ys.reduce((a, b) => a + b) / ys.length;
        const num = xs.reduce((a, x, i) => a + (x - mx) * (ys[i] - my), 0);
        const den = xs.reduce((a, x) => a + (x - mx) ** 2, 0);
        return `${((num / den) * 1024).toFixed(0)} KiB`;
      };
      console.log(`growth per round over rounds ${half[0].round}-${last.round}: app ${slope("app")}, web ${slope("web")} (least squares)`);
    }
    console.log(`files: ${expected.size} in place, ${trashed.size} trashed (${inTrash} entries in the Trash); ${problems.length ? "PROBLEMS:\n  " + problems.join("\n  ") : "none lost"}`);
    console.log(`key presses sent again: ${repeatedPresses}`);
    console.log(`page errors: ${pageErrors.length ? "\n  " + pageErrors.join("\n  ") : "none"}`);
    console.log(`log errors and warnings: ${logErrors.length ? "\n  " + logErrors.join("\n  ") : "none"}`);
    const withinGoal = ["app", "web"].every((key) => settled.last[key] <= settled.first[key] * 1.1);
    process.exitCode = problems.length || pageErrors.length || logErrors.length ? 1 : withinGoal ? 0 : 2;
  } finally {
    await app.close();
    wm.kill();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
