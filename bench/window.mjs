// The scan as the user sees it: Scan Home Directory in the real window (WebKitWebDriver under Xvfb, as the
// e2e suite drives it) on a large fixture, timed from the click to the results screen, beside the syscall
// floor and `kelvara scan --json` on the same folder, in alternating rounds.
//
//   bench/window [FIXTURE_DIR]       (the wrapper provides the display, the D-Bus session and floorwalk)
//   TRACE=1 bench/window             also prints, per scan, the page's states and its commands with their times
//
// Each round times floor and command line with no window open (a window drawing beside them would slow
// them and flatter the window's ratio), then starts the app, lets it come to rest on the welcome screen and
// measures it there, times one window scan, and closes the app. Printed: medians, the median of the
// per-round ratios to the floor, the CPU seconds of the app, its web processes and the X server per window
// scan and per second at rest, and the resident memory of app and web processes before and after the scan.
import { spawnSync } from "node:child_process";
import os from "node:os";
import { appBinary, fakeUserDatabase, makeTempDir, startApp } from "../e2e/lib/app.mjs";
import { cpuNow, cpuSince, median, memoryNow, sleep } from "./lib/procs.mjs";

const [fixture, floorwalk] = process.argv.slice(2);
const rounds = Number(process.env.ROUNDS ?? 5);
const REST_S = Number(process.env.REST_S ?? 5);

function wallOf(cmd, args) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { stdio: ["ignore", "ignore", "ignore"] });
  if (r.status !== 0) throw new Error(`${cmd} failed with ${r.status}`);
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// One Scan Home Directory from the welcome screen, timed inside the page: click to results screen.
async function windowScan(browser) {
  return browser.execute(
    () =>
      new Promise((resolve, reject) => {
        const root = () => document.querySelector('[data-testid="app-root"]');
        const button = document.querySelector('[data-testid="scan-home"]');
        if (!button) return reject(new Error("no Scan Home Directory button"));
        const t0 = performance.now();
        // Each command the page sends from the click on, with when it went and when its reply came: where
        // the time between the walk and the results screen goes. The handler is held on the window, since
        // WebKit hands the page a fresh one without the wrapper once nothing refers to it.
        const trace = [];
        const handler = window.webkit.messageHandlers.kelvara;
        window.__benchHandler = handler;
        const post = handler.postMessage.bind(handler);
        handler.postMessage = (msg) => {
          const row = { cmd: msg?.cmd, sent: performance.now() - t0 };
          trace.push(row);
          return post(msg).finally(() => (row.replied = performance.now() - t0));
        };
        const states = [];
        const watch = new MutationObserver(() => {
          const state = root()?.dataset.scanState;
          if (states.at(-1)?.state !== state) states.push({ state, at: performance.now() - t0 });
          if (state !== "results") return;
          watch.disconnect();
          handler.postMessage = post;
          resolve({ seconds: (performance.now() - t0) / 1000, trace, states });
        });
        watch.observe(document.getElementById("root"), { subtree: true, attributes: true, attributeFilter: ["data-scan-state"] });
        button.click();
      }),
  );
}

const kelvara = appBinary();
// The home folder comes from the user database, pointed at the fixture; HOME and the XDG folders (the web
// view's storage) stay in a temp folder, so the fixture is never written.
const env = { LANGUAGE: "C", ...fakeUserDatabase(fixture) };

// One app from start to close: at rest on the welcome screen, then one scan.
async function windowRound() {
  const app = await startApp({ home: makeTempDir("kelvara-bench-home-"), env, readyTimeoutMs: 60000 });
  try {
    const { browser } = app;
    await browser.setTimeout({ script: 600000 });
    // BENCH_CSS: extra style rules for the run, to see what a look costs (e.g. "*{animation:none!important}").
    if (process.env.BENCH_CSS) {
      await browser.execute((css) => document.head.append(Object.assign(document.createElement("style"), { textContent: css })), process.env.BENCH_CSS);
    }
    // Past the moment the decorative loops may come to rest (five seconds after the last change).
    await sleep(6000);
    const restStart = cpuNow();
    await sleep(REST_S * 1000);
    const rest = cpuSince(restStart);
    const idleMemory = memoryNow();
    const scanStart = cpuNow();
    const { seconds: win, trace, states } = await windowScan(browser);
    if (process.env.TRACE) {
      const ms = (v) => (v === undefined ? "-" : `${Math.round(v)}`);
      console.log(`  states: ${states.map((s) => `${s.state}@${ms(s.at)}`).join(" ")}`);
      // A run of the same command (the folders loaded after the results) is one entry: count, first and last.
      const runs = [];
      for (const t of trace) {
        const last = runs.at(-1);
        if (last?.cmd === t.cmd) last.rows.push(t);
        else runs.push({ cmd: t.cmd, rows: [t] });
      }
      const row = (t) => `${ms(t.sent)}-${ms(t.replied)}`;
      const shown = runs.map(({ cmd, rows }) =>
        rows.length === 1 ? `${cmd} ${row(rows[0])}` : `${cmd} x${rows.length} ${row(rows[0])} .. ${row(rows.at(-1))}`,
      );
      console.log(`  commands (ms from the click, sent-replied): ${shown.join(", ")}`);
    }
    const scan = cpuSince(scanStart);
    await sleep(2000);
    const scannedMemory = memoryNow();
    return { win, scan, rest: { app: rest.app / REST_S, web: rest.web / REST_S, x: rest.x / REST_S }, idleMemory, scannedMemory };
  } finally {
    await app.close();
  }
}

const rows = [];
// Warm the page cache and every binary once.
wallOf(floorwalk, ["-t2", fixture]);
wallOf(kelvara, ["scan", fixture, "--json"]);
await windowRound();
for (let round = 0; round < rounds; round++) {
  const floor = wallOf(floorwalk, ["-t2", fixture]);
  const cli = wallOf(kelvara, ["scan", fixture, "--json"]);
  const w = await windowRound();
  const row = {
    floor,
    cli,
    win: w.win,
    web: w.scan.web,
    appCpu: w.scan.app,
    x: w.scan.x,
    drawPerS: (w.scan.web + w.scan.x) / w.win,
    restApp: w.rest.app,
    restWeb: w.rest.web,
    restX: w.rest.x,
    idleRss: w.idleMemory.rss,
    idlePss: w.idleMemory.pss,
    scanRss: w.scannedMemory.rss,
    scanPss: w.scannedMemory.pss,
  };
  rows.push(row);
  console.log(
    `round ${round + 1}: floor ${floor.toFixed(2)} s, cli ${cli.toFixed(2)} s, window ${row.win.toFixed(2)} s; per scan: app ${row.appCpu.toFixed(2)}, web ${row.web.toFixed(2)}, X ${row.x.toFixed(2)} cpu-s; at rest ${(row.restApp + row.restWeb + row.restX).toFixed(3)} cpu-s/s`,
  );
}
const col = (k) => rows.map((r) => r[k]);
const m = (k, d = 2) => median(col(k)).toFixed(d);
// The app walks on every CPU it may use and the floor on two: on more than two the window can beat the floor,
// so the count is part of the figure (`taskset -c 0,1 bench/window` measures as on a two-core machine).
console.log(`fixture ${fixture}, ${rows.length} rounds on ${os.availableParallelism()} CPUs, medians:`);
console.log(`  floorwalk -t2 (syscall floor)   ${m("floor")} s`);
console.log(`  kelvara scan --json             ${m("cli")} s   ratio to floor ${median(rows.map((r) => r.cli / r.floor)).toFixed(2)}`);
console.log(`  window: Scan Home -> results    ${m("win")} s   ratio to floor ${median(rows.map((r) => r.win / r.floor)).toFixed(2)} (goal 1.15)`);
console.log(`  per window scan: app ${m("appCpu")} cpu-s, web processes ${m("web")} cpu-s, X server ${m("x")} cpu-s`);
console.log(`  drawing while scanning (web + X): ${m("drawPerS", 3)} cpu-s per second`);
console.log(`  at rest on the welcome screen: app ${m("restApp", 3)}, web ${m("restWeb", 3)}, X ${m("restX", 3)} cpu-s per second`);
console.log(`  memory (app + web processes): welcome RSS ${m("idleRss", 0)} MiB (PSS ${m("idlePss", 0)}), after the scan RSS ${m("scanRss", 0)} MiB (PSS ${m("scanPss", 0)})`);
