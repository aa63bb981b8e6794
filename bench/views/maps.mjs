// Speed of the treemap and the sunburst in the real window, on a folder of 700 files (the back end keeps
// the 500 largest and gathers the rest into "[Other]"):
//   - first picture: from the scan's reply reaching the page to the first painted frame with the map;
//   - redraw: the drawing area resized (as by the window or the sidebar), from the change to the new
//     drawing in the DOM (script: layout, render, commit) and to the frame after it painted;
//   - hover: a pointer move onto another item, to the hover look in the DOM and to the painted frame.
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
      await (await browser.$('[data-testid="rescan"]')).click();
      const ms = await browser.executeAsync((item, done) => {
        const tick = () => {
          const at = window.__scanReplyAt;
          if (at !== undefined && document.querySelector(`[data-testid="${item}"]`) && document.querySelector('[data-testid="app-root"]')?.dataset.scanState === "results") {
            requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - at)));
          } else requestAnimationFrame(tick);
        };
        tick();
      }, item);
      first.push(ms);
    }

    const timings = await browser.executeAsync(
      (view, item, rounds, done) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))));
        const svg = () => document.querySelector(`[data-testid="${view}-svg"]`);
        const area = document.querySelector(`[data-testid="${view}-area"]`);
        const changed = (test) =>
          new Promise((resolve) => {
            if (test()) return resolve(performance.now());
            const mo = new MutationObserver(() => {
              if (test()) {
                mo.disconnect();
                resolve(performance.now());
              }
            });
            mo.observe(area, { subtree: true, attributes: true, childList: true });
          });
        (async () => {
          const redrawScript = [];
          const redrawPainted = [];
          const hoverScript = [];
          const hoverPainted = [];
          const count = document.querySelectorAll(`[data-testid="${item}"]`).length;
          for (let i = 0; i < rounds; i++) {
            await frame();
            const before = svg().getAttribute("width");
            const t0 = performance.now();
            area.style.marginRight = `${(i % 2) * 37 + 10}px`;
            const t1 = await changed(() => svg() && svg().getAttribute("width") !== before);
            const t2 = await frame();
            redrawScript.push(t1 - t0);
            redrawPainted.push(t2 - t0);

            await frame();
            const targets = [...document.querySelectorAll(`[data-testid="${item}"]`)];
            const target = targets[(i * 7) % targets.length];
            const h0 = performance.now();
            target.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 1, clientY: 1 }));
            const h1 = await changed(() => target.classList.contains("is-hovered"));
            const h2 = await frame();
            hoverScript.push(h1 - h0);
            hoverPainted.push(h2 - h0);
          }
          area.style.marginRight = "";
          done({ count, redrawScript, redrawPainted, hoverScript, hoverPainted });
        })();
      },
      view,
      item,
      ROUNDS,
    );
    results.push({ view, first, ...timings });
  }

  console.log(`${ROUNDS} rounds; medians (max) in ms; 500 children + [Other] at the scan root`);
  for (const r of results) {
    console.log(`${r.view}: ${r.count} shapes`);
    console.log(`  first picture after the scan reply  ${median(r.first).toFixed(1)} (${max(r.first).toFixed(1)})`);
    console.log(`  redraw on resize: script            ${median(r.redrawScript).toFixed(1)} (${max(r.redrawScript).toFixed(1)})`);
    console.log(`  redraw on resize: to painted frame  ${median(r.redrawPainted).toFixed(1)} (${max(r.redrawPainted).toFixed(1)})`);
    console.log(`  hover: to hover look in the DOM     ${median(r.hoverScript).toFixed(1)} (${max(r.hoverScript).toFixed(1)})`);
    console.log(`  hover: to painted frame             ${median(r.hoverPainted).toFixed(1)} (${max(r.hoverPainted).toFixed(1)})`);
  }
} finally {
  await app.close();
}
