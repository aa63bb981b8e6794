// What the window costs while nobody touches it: per screen, the CPU seconds per second of the app process,
// its web processes and the X server together, in the real window (WebKitWebDriver under Xvfb, as the e2e
// suite drives it).
//
//   bench/rest                        (the wrapper provides the display and the D-Bus session)
//   SCREENS=welcome,sunburst bench/rest
//   BENCH_CSS='.welcome-logo{animation:none!important}' bench/rest     what one look costs
//
// Each screen is reached by the input a user gives it; then two windows are measured: "after input", the
// first seconds after it, and "at rest", from SETTLE seconds after it on for MEASURE seconds. Loops that
// come to rest some seconds after the last input show in the first figure and not in the second. The
// scanning screen is drawn here with its progress faked; bench/window measures it beside a real walk.
import fs from "node:fs";
import path from "node:path";
import { fakeUserDatabase, makeTempDir, pickInFolderDialog, startApp } from "../e2e/lib/app.mjs";
import { cpuNow, cpuSince, memoryNow, median, sleep } from "./lib/procs.mjs";

const SETTLE = Number(process.env.SETTLE ?? 6);
const MEASURE = Number(process.env.MEASURE ?? 10);
const EARLY = Number(process.env.EARLY ?? 3);
const ROUNDS = Number(process.env.ROUNDS ?? 1);
const only = process.env.SCREENS ? new Set(process.env.SCREENS.split(",")) : undefined;

// A home of 40 folders of mixed files (sparse, so it is quick to make) and three groups of copies above the
// duplicate finder's default minimum size.
function makeHome() {
  const home = makeTempDir("kelvara-rest-home-");
  const kinds = ["mkv", "mp3", "jpg", "pdf", "zip", "cpp", "dat", "txt"];
  for (let d = 0; d < 40; d++) {
    const dir = path.join(home, `folder-${String(d).padStart(2, "0")}`, d % 3 ? "" : "inner");
    fs.mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 60; f++) {
      const fd = fs.openSync(path.join(dir, `file-${f}.${kinds[(d + f) % kinds.length]}`), "w");
      fs.ftruncateSync(fd, ((d + 1) * 7919 * (f + 1)) % 50_000_000);
      fs.closeSync(fd);
    }
  }
  const dups = path.join(home, "copies");
  for (let g = 0; g < 3; g++) {
    for (let c = 0; c < 3; c++) {
      // Names without a common beginning, which the picker's location bar would complete.
      const dir = path.join(dups, ["alpha", "beta", "gamma"][c]);
      fs.mkdirSync(dir, { recursive: true });
      const fd = fs.openSync(path.join(dir, `video-${g}.mkv`), "w");
      fs.writeSync(fd, Buffer.from([g + 1]), 0, 1, 0);
      fs.ftruncateSync(fd, 11_000_000 + g);
      fs.closeSync(fd);
    }
  }
  return { home, dups };
}

const { home, dups } = makeHome();
const stateDir = makeTempDir("kelvara-rest-state-");
const app = await startApp({ home: stateDir, env: { LANGUAGE: "C", ...fakeUserDatabase(home) }, readyTimeoutMs: 60000 });
const { browser } = app;
await browser.setTimeout({ script: 120000 });
if (process.env.BENCH_CSS) {
  await browser.execute((css) => document.head.append(Object.assign(document.createElement("style"), { textContent: css })), process.env.BENCH_CSS);
}

const $ = (id) => browser.$(`[data-testid="${id}"]`);
const exists = (sel) => browser.execute((sel) => document.querySelector(sel) !== null, sel);
const waitFor = (sel, timeout = 30000) => browser.waitUntil(() => exists(sel), { timeout, timeoutMsg: `no ${sel}` });
const waitGone = (sel, timeout = 30000) => browser.waitUntil(async () => !(await exists(sel)), { timeout, timeoutMsg: `${sel} stays` });
const menuEvent = (event) =>
  browser.execute((event) => window.dispatchEvent(new CustomEvent("kelvara:event", { detail: { event, payload: null } })), event);
// The pointer parked in a corner of the window where nothing reacts to it.
const parkPointer = () => browser.action("pointer").move({ x: 2, y: 300, origin: "viewport" }).perform();

async function pointAt(sel) {
  const pt = await browser.execute((sel) => {
    const r = document.querySelector(sel)?.getBoundingClientRect();
    return r ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null;
  }, sel);
  if (!pt) throw new Error(`no ${sel}`);
  return pt;
}

// The update check answered inside the page with an offer, so the dialog opens without an installation.
async function offerUpdateOnNextCheck() {
  await browser.execute(() => {
    const handler = window.webkit.messageHandlers.kelvara;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (m) =>
      m.cmd === "check_for_update"
        ? Promise.resolve({ rid: 1, currentVersion: "1.0.0", version: "9.9.9", date: "2026-07-02T10:00:00Z", body: "Faster scans.", rawJson: "{}" })
        : post(m);
    // Kept referenced: a collected wrapper comes back without the override.
    window.__restHandler = handler;
  });
}

// The scanning screen without a walk beside it: start_scan is held inside the page and progress arrives
// once a second, as a scan sends it, so what is measured is the drawing alone.
async function holdScanWithProgress() {
  await browser.execute((home) => {
    const handler = window.webkit.messageHandlers.kelvara;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (m) => (m.cmd === "start_scan" ? new Promise(() => {}) : post(m));
    window.__restHandler = handler;
    window.__restPost = post;
    let tick = 0;
    window.__restProgress = setInterval(() => {
      tick += 1;
      const payload = {
        current_path: `${home}/folder-${String(tick % 40).padStart(2, "0")}`,
        files_scanned: tick * 48_211,
        bytes_scanned: tick * 7_340_032_000,
        top_level_total: 40,
        top_level_done: Math.min(40, tick),
      };
      window.dispatchEvent(new CustomEvent("kelvara:event", { detail: { event: "scan-progress", payload } }));
    }, 1000);
  }, home);
}

// Each screen: how to get there from the one before (in this order), and how to leave it.
const screens = [
  { name: "welcome", enter: async () => waitFor('[data-testid="welcome-screen"]') },
  {
    name: "scanning (drawing only)",
    // Its spinners and progress keep drawing by design: measured, but not held to the goal at rest.
    moving: true,
    enter: async () => {
      await holdScanWithProgress();
      await (await $("scan-home")).click();
      await waitFor('[data-testid="scanning-screen"]');
    },
    leave: async () => {
      await browser.execute(() => {
        clearInterval(window.__restProgress);
        window.__restHandler.postMessage = window.__restPost;
      });
      await (await $("cancel-scan")).click();
      await waitFor('[data-testid="welcome-screen"]');
    },
  },
  {
    name: "settings dialog",
    enter: async () => {
      await (await $("open-settings")).click();
      await waitFor('[data-testid="modal-settings"]');
    },
    leave: async () => {
      await (await $("settings-close")).click();
      await waitGone('[data-testid="modal-settings"]');
    },
  },
  {
    name: "about dialog",
    enter: async () => {
      await menuEvent("menu-about");
      await waitFor('[data-testid="about-dialog"]');
    },
    leave: async () => {
      await (await $("about-close")).click();
      await waitGone('[data-testid="about-dialog"]');
    },
  },
  {
    name: "update dialog",
    enter: async () => {
      await offerUpdateOnNextCheck();
      await (await $("open-settings")).click();
      await (await $("settings-check")).click();
      await waitFor('[data-testid="update-dialog"]');
    },
    leave: async () => {
      await (await $("update-later")).click();
      await waitGone('[data-testid="update-dialog"]');
    },
  },
  {
    name: "results: columns",
    enter: async () => {
      await browser.execute(() => localStorage.setItem("kelvara-view-mode", "column"));
      await (await $("scan-home")).click();
      await waitFor('[data-testid="results-screen"]');
      await (await $("view-column")).click();
      await waitFor('[data-testid="results-screen"][data-view="column"]');
    },
  },
  { name: "results: list", enter: async () => (await $("view-list")).click() },
  { name: "results: treemap", enter: async () => (await $("view-treemap")).click() },
  {
    name: "results: sunburst",
    enter: async () => {
      await (await $("view-sunburst")).click();
      await waitFor('[data-testid="sunburst-sector"]');
    },
  },
  {
    // In a folder, the pointer resting on the centre: the centre offers to go back up, with its pulse.
    name: "sunburst, back offered",
    enter: async () => {
      // The widest folder of the inner ring, at the middle of its arc.
      const pt = await browser.execute((home) => {
        const sectors = [...document.querySelectorAll('[data-testid="sunburst-sector"][data-ring="1"]')].filter((s) => s.dataset.path.startsWith(`${home}/folder-`));
        const s = sectors.sort((a, b) => b.dataset.end - b.dataset.start - (a.dataset.end - a.dataset.start))[0];
        const svg = s.ownerSVGElement;
        const box = svg.getBoundingClientRect();
        const r = 0.515 * Number(svg.dataset.radius);
        const mid = ((Number(s.dataset.start) + Number(s.dataset.end)) / 2) * (Math.PI / 180);
        return { x: Math.round(box.x + box.width / 2 + r * Math.sin(mid)), y: Math.round(box.y + box.height / 2 - r * Math.cos(mid)) };
      }, home);
      await browser.action("pointer").move({ x: pt.x, y: pt.y, origin: "viewport" }).down().up().perform();
      await browser.waitUntil(
        () => browser.execute(() => document.querySelector('[data-testid^="sunburst-breadcrumb-entry-1"]') !== null),
        { timeout: 10000, timeoutMsg: "did not go into the folder" },
      );
      const centre = await pointAt('[data-testid="sunburst-centre"]');
      await browser.action("pointer").move({ x: centre.x, y: centre.y, origin: "viewport" }).perform();
      await waitFor(".sb-back");
    },
    parkPointer: false,
  },
  {
    name: "duplicate finder",
    enter: async () => {
      await (await $("new-scan")).click();
      await waitFor('[data-testid="welcome-screen"]');
      await (await $("duplicate-finder")).click();
      await pickInFolderDialog(dups);
      await waitFor('[data-testid="dup-list"]', 60000);
    },
  },
];

async function measure(seconds) {
  const before = cpuNow();
  await sleep(seconds * 1000);
  const spent = cpuSince(before);
  const per = (x) => x / seconds;
  return { app: per(spent.app), web: per(spent.web), x: per(spent.x), total: per(spent.total) };
}

const results = [];
let idleMemory;
const isWanted = (screen) => !only || [...only].some((o) => screen.name.includes(o));
const last = screens.findLastIndex(isWanted);
try {
  for (const screen of screens.slice(0, last + 1)) {
    const wanted = isWanted(screen);
    await screen.enter();
    if (screen.parkPointer !== false) await parkPointer();
    if (wanted) {
      const rows = { early: [], rest: [] };
      for (let r = 0; r < ROUNDS; r++) {
        if (r > 0) {
          // Input again (the pointer nudged), so every round starts from the same moment.
          await browser.action("pointer").move({ x: 3, y: 301, origin: "viewport" }).perform();
        }
        await sleep(500);
        rows.early.push(await measure(EARLY));
        await sleep(Math.max(0, SETTLE - EARLY - 0.5) * 1000);
        rows.rest.push(await measure(MEASURE));
      }
      const pick = (k, key) => median(rows[k].map((x) => x[key]));
      const line = (k) => ({ app: pick(k, "app"), web: pick(k, "web"), x: pick(k, "x"), total: pick(k, "total") });
      const row = { name: screen.name, moving: screen.moving === true, early: line("early"), rest: line("rest") };
      results.push(row);
      const f = (v) => v.toFixed(3);
      console.log(
        `${screen.name.padEnd(24)} after input ${f(row.early.total)}   at rest ${f(row.rest.total)} (app ${f(row.rest.app)}, web ${f(row.rest.web)}, X ${f(row.rest.x)}) cpu-s/s`,
      );
      if (screen.name === "welcome") idleMemory = memoryNow();
    }
    await screen.leave?.();
  }
} catch (err) {
  console.error(`--- app and driver output ---\n${app.output().slice(-3000)}`);
  throw err;
} finally {
  await app.close();
}

console.log(`\nCPU-s per second, app + web processes + X server; "after input": ${EARLY} s from 0.5 s after the input,`);
console.log(`"at rest": ${MEASURE} s from ${SETTLE} s after it${ROUNDS > 1 ? `, median of ${ROUNDS} rounds` : ""}.`);
const still = results.filter((r) => !r.moving);
if (still.length) {
  const worst = still.reduce((a, b) => (b.rest.total > a.rest.total ? b : a));
  console.log(`worst screen at rest, scanning aside: ${worst.name}, ${worst.rest.total.toFixed(3)} cpu-s/s (goal 0.02)`);
}
if (idleMemory) {
  console.log(`memory on the welcome screen: RSS ${idleMemory.rss.toFixed(0)} MiB, PSS ${idleMemory.pss.toFixed(0)} MiB (app + web processes)`);
}
if (process.env.BENCH_JSON) fs.writeFileSync(process.env.BENCH_JSON, JSON.stringify(results, null, 1));
