// The scan as the user sees it: Scan Home Directory in the real window (WebKitWebDriver under Xvfb, as the
// e2e suite drives it) on a large fixture, timed from the click to the results screen, beside the syscall
// floor and `kelvara scan --json` on the same folder, in alternating rounds.
//
//   bench/window [FIXTURE_DIR]       (the wrapper provides the display, the D-Bus session and floorwalk)
//
// Each round times floor, command line and window once. Printed: medians, the median of the per-round
// ratios to the floor, and the CPU seconds the web process and the app process spent per window scan.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import { appBinary, fakeUserDatabase, makeTempDir, startApp } from "../e2e/lib/app.mjs";

const [fixture, floorwalk] = process.argv.slice(2);
const rounds = Number(process.env.ROUNDS ?? 5);
const TICK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

function wallOf(cmd, args) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { stdio: ["ignore", "ignore", "ignore"] });
  if (r.status !== 0) throw new Error(`${cmd} failed with ${r.status}`);
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// CPU seconds (user + system) of every process whose command name starts with `prefix`.
function cpuOf(prefix) {
  const out = {};
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      if (!name.startsWith(prefix)) continue;
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out[pid] = (Number(fields[11]) + Number(fields[12])) / TICK;
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}
const sumSince = (before, after) => Object.entries(after).reduce((s, [pid, v]) => s + v - (before[pid] ?? 0), 0);

// One Scan Home Directory from the welcome screen, timed inside the page: click to results screen.
async function windowScan(browser) {
  return browser.execute(
    () =>
      new Promise((resolve, reject) => {
        const root = () => document.querySelector('[data-testid="app-root"]');
        const button = document.querySelector('[data-testid="scan-home"]');
        if (!button) return reject(new Error("no Scan Home Directory button"));
        const t0 = performance.now();
        const watch = new MutationObserver(() => {
          if (root()?.dataset.scanState !== "results") return;
          watch.disconnect();
          resolve((performance.now() - t0) / 1000);
        });
        watch.observe(document.getElementById("root"), { subtree: true, attributes: true, attributeFilter: ["data-scan-state"] });
        button.click();
      }),
  );
}

async function backToWelcome(browser) {
  await browser.execute(() => document.querySelector('[data-testid="new-scan"]')?.click());
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('[data-testid="scan-home"]')), { timeout: 30000 });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const kelvara = appBinary();
// The home folder comes from the user database, pointed at the fixture; HOME and the XDG folders (the web
// view's storage) stay in a temp folder, so the fixture is never written.
const stateDir = makeTempDir("kelvara-bench-home-");
const app = await startApp({ home: stateDir, env: { LANGUAGE: "C", ...fakeUserDatabase(fixture) }, readyTimeoutMs: 60000 });
const { browser } = app;
await browser.setTimeout({ script: 600000 });
// BENCH_CSS: extra style rules for the run, to see what a look costs (e.g. "*{animation:none!important}").
if (process.env.BENCH_CSS) {
  await browser.execute((css) => document.head.append(Object.assign(document.createElement("style"), { textContent: css })), process.env.BENCH_CSS);
}
const rows = [];
try {
  // Warm the page cache and every binary once.
  wallOf(floorwalk, ["-t2", fixture]);
  wallOf(kelvara, ["scan", fixture, "--json"]);
  await windowScan(browser);
  await backToWelcome(browser);
  for (let round = 0; round < rounds; round++) {
    const floor = wallOf(floorwalk, ["-t2", fixture]);
    const cli = wallOf(kelvara, ["scan", fixture, "--json"]);
    const webBefore = cpuOf("WebKitWebProces");
    const appBefore = cpuOf("kelvara");
    const win = await windowScan(browser);
    const web = sumSince(webBefore, cpuOf("WebKitWebProces"));
    const appCpu = sumSince(appBefore, cpuOf("kelvara"));
    rows.push({ floor, cli, win, web, appCpu });
    console.log(`round ${round + 1}: floor ${floor.toFixed(2)} s, cli ${cli.toFixed(2)} s, window ${win.toFixed(2)} s, web process ${web.toFixed(2)} cpu-s, app ${appCpu.toFixed(2)} cpu-s`);
    await backToWelcome(browser);
  }
} finally {
  await app.close();
}
const col = (k) => rows.map((r) => r[k]);
console.log(`fixture ${fixture}, ${rows.length} rounds, medians:`);
console.log(`  floorwalk -t2 (syscall floor)   ${median(col("floor")).toFixed(2)} s`);
console.log(`  kelvara scan --json             ${median(col("cli")).toFixed(2)} s   ratio to floor ${median(rows.map((r) => r.cli / r.floor)).toFixed(2)}`);
console.log(`  window: Scan Home -> results    ${median(col("win")).toFixed(2)} s   ratio to floor ${median(rows.map((r) => r.win / r.floor)).toFixed(2)}`);
console.log(`  per window scan: web process ${median(col("web")).toFixed(2)} cpu-s, app process ${median(col("appCpu")).toFixed(2)} cpu-s`);
