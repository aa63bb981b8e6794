// Speed of the treemap and the sunburst in the real window, on a folder of 700 files (the back end keeps
// the 500 largest and gathers the rest into "[Other]"):
//   - first picture: from the scan's reply reaching the page to the map in the DOM, laid out;
//   - redraw: the view mounted from scratch (entries, layout, every shape): its script alone (React renders,
//     commits and runs the effects of the click before the click's microtasks are done), then with the
//     style and layout of the new shapes, then up to the next task (which includes the web view's painting
//     whenever a frame falls due first, so it swings with the phase of the display refresh);
//   - hover: a pointer move onto another item, to the hover look in the DOM;
//   - resize: the window resized through WebDriver in steps; from the page's resize event to the map
//     redrawn at the new size in the DOM (a redraw that waits for a later task leaves the frame between
//     showing the old picture).
// Under Xvfb this web view runs animation frames only every few seconds, so painted frames are not timed.
//
//   bench/views/run maps.mjs            ROUNDS=n for more rounds (default 25)
import fs from "node:fs";
import path from "node:path";
import { makeTempDir, startApp } from "../../e2e/lib/app.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 25);
const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

const home = makeTempDir("kelvara-bench-home-");
for (let i = 0; i < 700; i++) {
  const f = path.join(home, `file-${String(i).padStart(3, "0")}-${"x".repeat(i % 40)}.bin`);
  fs.closeSync(fs.openSync(f, "w"));
  fs.truncateSync(f, Math.round(1e9 / (i + 1) ** 1.1));
}
const nss = makeTempDir("kelvara-nss-");
fs.writeFileSync(path.join(nss, "passwd"), `kelvara:x:${process.getuid()}:${process.getgid()}:Bench:${home}:/bin/sh\n`);
fs.writeFileSync(path.join(nss, "group"), `kelvara:x:${process.getgid()}:\n`);

const app = await startApp({
  home,
  env: { LANGUAGE: "C", LD_PRELOAD: NSS_WRAPPER, NSS_WRAPPER_PASSWD: path.join(nss, "passwd"), NSS_WRAPPER_GROUP: path.join(nss, "group") },
});
const { browser } = app;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const max = (xs) => Math.max(...xs);

try {
  await browser.setTimeout({ script: 600000 });
  await (await browser.$('[data-testid="scan-home"]')).click();
  await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState === "results"), { timeout: 60000 });

  const results = [];
  for (const view of ["treemap", "sunburst"]) {
    const item = view === "treemap" ? "treemap-cell" : "sunburst-sector";
    await (await browser.$(`[data-testid="view-${view}"]`)).click();
    await (await browser.$(`[data-testid="${item}"]`)).waitForExist({ timeout: 10000 });

    // First picture: rescan with this view on display; time from start_scan's reply to the painted map.
    const first = [];
    for (let r = 0; r < Math.min(ROUNDS, 8); r++) {
      await browser.execute(() => {
        const handler = window.webkit.messageHandlers.kelvara;
        if (!handler.__benchWrapped) {
          const post = handler.postMessage.bind(handler);
          handler.postMessage = (msg) => {
            const p = post(msg);
            if (msg?.cmd === "start_scan") Promise.resolve(p).then(() => (window.__scanReplyAt = performance.now()));
            return p;
          };
          handler.__benchWrapped = true;
        }
        window.__scanReplyAt = undefined;
      });
      const wrapped = await browser.execute(() => window.webkit.messageHandlers.kelvara.__benchWrapped === true);
      if (!wrapped) break;
      await (await browser.$('[data-testid="rescan"]')).click();
      const ms = await browser.executeAsync((item, done) => {
        const give = setTimeout(() => done(null), 20000);
        const tick = () => {
          const at = window.__scanReplyAt;
          if (at !== undefined && document.querySelector(`[data-testid="${item}"]`) && document.querySelector('[data-testid="app-root"]')?.dataset.scanState === "results") {
            document.querySelector(`[data-testid="${item}"]`).getBoundingClientRect();
            clearTimeout(give);
            done(performance.now() - at);
          } else setTimeout(tick, 1);
        };
        tick();
      }, item);
      if (ms === null) break;
      first.push(ms);
    }

    // Redraw: switching to this view from the list mounts it from scratch (entries, layout, every shape);
    // React commits a click's update before the click returns. Hover: a pointer move onto another item.
    const other = view === "treemap" ? "sunburst" : "treemap";
    const timings = await browser.executeAsync(
      (view, other, item, rounds, done) => {
        const settle = () => {
          document.querySelector(`[data-testid="${view}-area"]`)?.getBoundingClientRect();
          return performance.now();
        };
        (async () => {
          const redrawScript = [];
          const redrawLayout = [];
          const redrawTask = [];
          const hoverScript = [];
          const count = document.querySelectorAll(`[data-testid="${item}"]`).length;
          for (let i = 0; i < rounds; i++) {
            document.querySelector('[data-testid="view-list"]').click();
            await new Promise((r) => setTimeout(r, 30));
            const t0 = performance.now();
            document.querySelector(`[data-testid="view-${view}"]`).click();
            for (let k = 0; k < 10; k++) await Promise.resolve();
            const t1 = performance.now();
            // Not drawn within the click's microtasks: the script is whatever ran until the shapes appeared.
            for (let k = 0; k < 500 && !document.querySelector(`[data-testid="${item}"]`); k++) await new Promise((r) => setTimeout(r, 0));
            if (!document.querySelector(`[data-testid="${item}"]`)) throw new Error("no shapes after the switch");
            const tShapes = performance.now();
            const t2 = settle();
            await new Promise((r) => {
              const ch = new MessageChannel();
              ch.port1.onmessage = r;
              ch.port2.postMessage(0);
            });
            const t3 = performance.now();
            const late = tShapes - t1 > 0.5;
            redrawScript.push(late ? tShapes - t0 : t1 - t0);
            redrawLayout.push(t2 - t0);
            redrawTask.push(t3 - t0);
            await new Promise((r) => setTimeout(r, 30));
            const targets = [...document.querySelectorAll(`[data-testid="${item}"]`)];
            const target = targets[(i * 7) % targets.length];
            const h0 = performance.now();
            target.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 1, clientY: 1 }));
            await new Promise((r) => (target.classList.contains("is-hovered") ? r() : queueMicrotask(r)));
            let h1 = performance.now();
            for (let k = 0; k < 50 && !target.classList.contains("is-hovered"); k++) {
              await new Promise((r) => setTimeout(r, 0));
              h1 = performance.now();
            }
            hoverScript.push(h1 - h0);
          }
          done({ count, redrawScript, redrawLayout, redrawTask, hoverScript });
        })().catch((e) => done({ error: String(e) }));
      },
      view,
      other,
      item,
      ROUNDS,
    );
    // Resize: grow and shrink the window in steps; the svg's size attribute changes when the map is redrawn.
    const resize = [];
    const start = await browser.getWindowSize();
    for (let step = 0; step < Math.min(ROUNDS, 12); step++) {
      await browser.execute((view) => {
        window.__resizeMs = undefined;
        const svg = document.querySelector(`[data-testid="${view}-svg"]`);
        const before = `${svg.getAttribute("width")}x${svg.getAttribute("height")}`;
        window.addEventListener(
          "resize",
          () => {
            const t0 = performance.now();
            const mo = new MutationObserver(() => {
              const now = document.querySelector(`[data-testid="${view}-svg"]`);
              if (now && `${now.getAttribute("width")}x${now.getAttribute("height")}` !== before) {
                mo.disconnect();
                window.__resizeMs = performance.now() - t0;
              }
            });
            mo.observe(document.querySelector(`[data-testid="${view}-area"]`), { attributes: true, subtree: true, childList: true });
          },
          { once: true },
        );
      }, view);
      const grow = step % 2 === 0;
      await browser.setWindowSize(start.width + (grow ? 60 : 0), start.height + (grow ? 40 : 0));
      const ms = await browser
        .waitUntil(() => browser.execute(() => window.__resizeMs), { timeout: 5000, interval: 20 })
        .catch(() => null);
      if (ms) resize.push(ms);
    }
    await browser.setWindowSize(start.width, start.height);
    results.push({ view, first, resize, ...timings });
  }

  console.log(`${ROUNDS} rounds; medians (max) in ms; 500 children + [Other] at the scan root`);
  for (const r of results) {
    console.log(`${r.view}: ${r.count} shapes`);
    if (r.first.length) console.log(`  first picture after the scan reply  ${median(r.first).toFixed(1)} (${max(r.first).toFixed(1)}) n=${r.first.length}`);
    else console.log("  first picture after the scan reply  not measured (the bridge could not be wrapped)");
    if (r.error) {
      console.log(`  failed: ${r.error}`);
      continue;
    }
    console.log(`  redraw (mount): script              ${median(r.redrawScript).toFixed(1)} (${max(r.redrawScript).toFixed(1)})`);
    console.log(`  redraw (mount): + style and layout  ${median(r.redrawLayout).toFixed(1)} (${max(r.redrawLayout).toFixed(1)})`);
    console.log(`  redraw (mount): up to the next task ${median(r.redrawTask).toFixed(1)} (${max(r.redrawTask).toFixed(1)})`);
    console.log(`  hover: to hover look in the DOM     ${median(r.hoverScript).toFixed(1)} (${max(r.hoverScript).toFixed(1)})`);
    if (r.resize.length) console.log(`  resize: event to redrawn map       ${median(r.resize).toFixed(1)} (${max(r.resize).toFixed(1)}) n=${r.resize.length}`);
    else console.log("  resize: not measured (the window did not change size)");
  }
} finally {
  await app.close();
}
