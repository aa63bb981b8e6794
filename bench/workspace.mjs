// Times the results screen in the real window (WebKitGTK under Xvfb, driven through WebDriver):
//  - drawing the results after the scan's reply, for a folder of 500 children plus "[Other]";
//  - script cost per action (unfold a list row, select a column entry, switch between columns and list);
//  - frame rate while scrolling an outline of 20,000 visible rows.
// Run with bench/workspace (it sets up the display and the D-Bus session). Not a test.
import fs from "node:fs";
import path from "node:path";
import { makeTempDir, startApp, writeTree } from "../e2e/lib/app.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function userDatabase(home) {
  const dir = makeTempDir("kelvara-bench-nss-");
  fs.writeFileSync(path.join(dir, "passwd"), `bench:x:${process.getuid()}:${process.getgid()}:Bench:${home}:/bin/sh\n`);
  fs.writeFileSync(path.join(dir, "group"), `bench:x:${process.getgid()}:\n`);
  return { LD_PRELOAD: NSS_WRAPPER, NSS_WRAPPER_PASSWD: path.join(dir, "passwd"), NSS_WRAPPER_GROUP: path.join(dir, "group") };
}

function fixture() {
  const home = makeTempDir("kelvara-bench-ws-");
  // The scanned folder itself has 600 files and the outline folder: 500 children plus "[Other]".
  const root = {};
  for (let i = 0; i < 600; i++) root[`f${i}.txt`] = "x".repeat(1 + (i % 97));
  const outline = {};
  for (let d = 0; d < 40; d++) {
    const files = {};
    // Smaller by folder number, so the outline lists them d00 to d39.
    for (let i = 0; i < 500; i++) files[`n${i}.dat`] = "y".repeat(60 - d);
    outline[`d${String(d).padStart(2, "0")}`] = files;
  }
  writeTree(home, { ...root, outline });
  return home;
}

// In the page: the time from start_scan's reply to the first frame that shows the results.
const ARM_SCAN_TIMER = () => {
  const handler = window.webkit.messageHandlers.kelvara;
  const proto = Object.getPrototypeOf(handler);
  const orig = proto.postMessage;
  window.__drawMs = undefined;
  proto.postMessage = function (message) {
    const reply = orig.call(this, message);
    if (message?.cmd === "start_scan") {
      Promise.resolve(reply).then(() => {
        const t0 = performance.now();
        const tick = () => {
          if (document.querySelector('[data-testid="results-screen"] [data-testid="column-entry"]')) {
            requestAnimationFrame(() => (window.__drawMs = performance.now() - t0));
          } else requestAnimationFrame(tick);
        };
        tick();
        proto.postMessage = orig;
      });
    }
    return reply;
  };
};

// In the page: the time of one action up to the next task (every render it caused included, and the
// painting when the web view paints before that task), and its script alone: React renders, commits and
// runs the effects of a click before the click's microtasks are done.
const TIME_ACTION = async (selector, done) => {
  const el = document.querySelector(selector);
  if (!el) return done({ task: -1, script: -1 });
  const t0 = performance.now();
  el.click();
  for (let i = 0; i < 10; i++) await Promise.resolve();
  const script = performance.now() - t0;
  await new Promise((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = r;
    ch.port2.postMessage(0);
  });
  done({ task: performance.now() - t0, script });
};

const SCROLL_FPS = async (ms, done) => {
  const body = document.querySelector('[data-testid="list-body"]');
  const frames = [];
  const start = performance.now();
  let last = start;
  const step = (now) => {
    frames.push(now - last);
    last = now;
    body.scrollTop += 400;
    if (now - start < ms) requestAnimationFrame(step);
    else done({ fps: (frames.length * 1000) / (now - start), worstMs: Math.max(...frames.slice(1)), rows: Number(body.dataset.rowCount) });
  };
  requestAnimationFrame(step);
};

async function main() {
  const home = fixture();
  const env = { LANGUAGE: "C", ...userDatabase(home) };
  const draw = [];
  const act = { unfold: [], select: [], toList: [], toColumns: [] };
  let scroll;
  for (let round = 0; round < ROUNDS; round++) {
    fs.rmSync(path.join(home, ".local/share/kelvara"), { recursive: true, force: true });
    const app = await startApp({ home, env });
    const b = app.browser;
    try {
      await b.execute(() => localStorage.setItem("kelvara-view-mode", "column"));
      await b.execute(ARM_SCAN_TIMER);
      await (await b.$('[data-testid="scan-home"]')).click();
      await b.waitUntil(() => b.execute(() => window.__drawMs !== undefined), { timeout: 60000, interval: 50 });
      draw.push(await b.execute(() => window.__drawMs));

      const outline = path.join(home, "outline");
      // Select files in sight in the root's column (500 entries plus [Other]; only those in sight are drawn).
      const inSight = await b.execute(
        (home) => [...document.querySelectorAll(`[data-testid="column"][data-path="${home}"] [data-testid="column-entry"]`)].map((e) => e.dataset.path).filter((p) => p.endsWith(".txt")),
        home,
      );
      for (const p of inSight.slice(2, 7)) act.select.push(await b.executeAsync(TIME_ACTION, `[data-testid="column-entry"][data-path="${p}"]`));
      act.toList.push(await b.executeAsync(TIME_ACTION, '[data-testid="view-list"]'));
      act.toColumns.push(await b.executeAsync(TIME_ACTION, '[data-testid="view-column"]'));
      act.toList.push(await b.executeAsync(TIME_ACTION, '[data-testid="view-list"]'));
      // Open the outline folder (its folders' children are prefetched), then unfold all 40: 20,000 rows.
      await (await b.$(`[data-testid="list-row"][data-path="${outline}"]`)).doubleClick();
      await b.waitUntil(() => b.execute(() => document.querySelector('[data-testid="list-breadcrumbs"]')?.textContent.includes("outline")), { timeout: 10000 });
      // From the last folder up, so the folders still to unfold stay at rows 0 to 39.
      for (let d = 39; d >= 0; d--) {
        const p = `${outline}/d${String(d).padStart(2, "0")}`;
        await b.execute((d) => (document.querySelector('[data-testid="list-body"]').scrollTop = Math.max(0, d * 36 - 100)), d);
        await b.waitUntil(() => b.execute((p) => !!document.querySelector(`[data-testid="list-row"][data-path="${p}"]`), p), { timeout: 10000 });
        const rowsBefore = await b.execute(() => Number(document.querySelector('[data-testid="list-body"]').dataset.rowCount));
        const ms = await b.executeAsync(TIME_ACTION, `[data-testid="list-row"][data-path="${p}"] [data-testid="list-disclosure"]`);
        act.unfold.push(ms);
        // Its 500 rows are in the outline (drawn or not, as they scroll into sight).
        await b.waitUntil(() => b.execute((n) => Number(document.querySelector('[data-testid="list-body"]').dataset.rowCount) >= n, rowsBefore + 500), { timeout: 20000 });
      }
      scroll = await b.executeAsync(SCROLL_FPS, 3000);
    } finally {
      await app.close();
    }
  }
  const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (n=${xs.length})`;
  const fmtAct = (xs) =>
    `${fmt(xs.map((x) => x.task))}; script alone median ${median(xs.map((x) => x.script)).toFixed(1)} ms, max ${Math.max(...xs.map((x) => x.script)).toFixed(1)} ms`;
  console.log(`results drawn after the scan's reply: ${fmt(draw)}   goal <= 100 ms`);
  console.log(`select a column entry:               ${fmtAct(act.select)}   goal <= 16 ms`);
  console.log(`switch columns -> list:              ${fmtAct(act.toList)}   goal <= 16 ms`);
  console.log(`switch list -> columns:              ${fmtAct(act.toColumns)}   goal <= 16 ms`);
  console.log(`unfold a list folder:                ${fmtAct(act.unfold)}   goal <= 16 ms`);
  console.log(`scrolling ${scroll.rows} rows (last round): ${scroll.fps.toFixed(1)} frames/s, worst frame ${scroll.worstMs.toFixed(1)} ms   goal >= 30 frames/s`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
