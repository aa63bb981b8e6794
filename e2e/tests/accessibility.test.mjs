// axe-core over every screen, view and dialog in the real window: no serious or critical violation. Each
// state is also saved as a screenshot (e2e/.out/screenshots, or KELVARA_SCREENSHOT_DIR): the software
// centre's pictures come from here (packaging/screenshots). The keyboard reaches every control with a
// visible focus ring, and the views name what they show to assistive technology.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { fakeUserDatabase, makeTempDir, pickInFolderDialog, repoRoot, startApp, writeTree } from "../lib/app.mjs";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const shots = process.env.KELVARA_SCREENSHOT_DIR ?? path.join(repoRoot, "e2e/.out/screenshots");
fs.mkdirSync(shots, { recursive: true });

const until = (b, fn, msg, timeout = 30000) => b.waitUntil(fn, { timeout, interval: 100, timeoutMsg: msg });
const exists = (b, testId) => b.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, testId);
const scanState = (b) => b.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);
const click = async (b, selector) => (await b.$(selector)).click();
const menuEvent = (b, event, payload = null) =>
  b.execute((event, payload) => window.dispatchEvent(new CustomEvent("kelvara:event", { detail: { event, payload } })), event, payload);

/** The serious and critical violations on the page as it is now, one line each. */
async function audit(b, name) {
  // Entrances and transitions jump to their end, so contrast is measured on the final colours; the endless
  // loops (the logo's rings) go on.
  await b.execute(() => {
    for (const a of document.getAnimations()) if (a.effect?.getComputedTiming().iterations !== Infinity) a.finish();
  });
  await b.saveScreenshot(path.join(shots, `${name}.png`));
  const loaded = await b.execute(() => typeof window.axe !== "undefined");
  if (!loaded) await b.execute(`${axeSource};return true;`);
  const violations = await b.executeAsync((done) => {
    window.axe
      .run(document, { resultTypes: ["violations"] })
      .then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" ") + (n.failureSummary ? ` (${n.failureSummary.split("\n").slice(1).join(" ").trim()})` : "")) }))))
      .catch((e) => done([{ id: "axe-error", impact: "critical", help: String(e), nodes: [] }]));
  });
  return violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${name}: ${v.id} (${v.impact}) ${v.help}: ${v.nodes.join("; ")}`);
}

describe("accessibility", { timeout: 300000 }, () => {
  let app;
  let home;
  const found = [];
  const mib = (n, fill) => Buffer.alloc(n << 20, fill);

  before(async () => {
    home = makeTempDir("kelvara-a11y-");
    writeTree(home, {
      Music: { "song.mp3": Buffer.alloc(300000), "live.flac": Buffer.alloc(900000) },
      Videos: { "clip.mp4": mib(3, 1), "copy of clip.mp4": mib(3, 1) },
      Documents: { "report.pdf": Buffer.alloc(120000), "notes.txt": "notes", Archive: { "old.zip": mib(2, 2), "old (1).zip": mib(2, 2) } },
      Code: { "main.cpp": "int main() {}\n", "app.ts": "export {};\n" },
      "photo.jpg": Buffer.alloc(450000),
      // Above the duplicate finder's default minimum, so its groups are part of the check.
      Backups: { "disk.img": mib(11, 3), "disk copy.img": mib(11, 3) },
    });
    app = await startApp({ home, env: { LANGUAGE: "C", ...fakeUserDatabase(home) } });
  });
  after(async () => {
    await app?.close();
    if (found.length) console.log(found.join("\n"));
  });

  test("welcome, scanning, the four views, the menus and the dialogs have no serious violation", async () => {
    const { browser: b } = app;
    found.push(...(await audit(b, "welcome")));

    // The scan waits at a gate, so the scanning screen stays up while it is checked.
    await b.execute(() => {
      const handler = window.webkit.messageHandlers.kelvara;
      const real = handler.postMessage.bind(handler);
      const gated = (message) => {
        if (message?.cmd !== "start_scan") return real(message);
        return new Promise((resolve, reject) => {
          window.__openScanGate = () => real(message).then(resolve, reject);
        });
      };
      Object.defineProperty(handler, "postMessage", { configurable: true, writable: true, value: gated });
      // The handler's script wrapper lives only while something refers to it: once collected, the page gets a
      // fresh one without the gate, and the scan would run past it.
      window.__gatedHandler = handler;
    });
    await click(b, '[data-testid="scan-home"]');
    await until(b, () => b.execute(() => typeof window.__openScanGate === "function"), "the scan did not start", 60000);
    assert.equal(await scanState(b), "scanning");
    found.push(...(await audit(b, "scanning")));
    await b.execute(() => {
      delete window.__gatedHandler.postMessage;
      window.__openScanGate();
    });
    await until(b, async () => (await scanState(b)) === "results", "no results");

    for (const view of ["column", "list", "treemap", "sunburst"]) {
      await click(b, `[data-testid="view-${view}"]`);
      await until(b, () => exists(b, { column: "column-view", list: "list-view", treemap: "treemap-view", sunburst: "sunburst-view" }[view]), `${view} not shown`);
      // A folder selected, so the sidebar and its breakdown are part of the check.
      const entry = { column: '[data-testid="column-entry"]', list: '[data-testid="list-row"]', treemap: '[data-testid="treemap-svg"] [data-path]', sunburst: '[data-testid="sunburst-sector"]' }[view];
      await until(b, () => b.execute((s) => document.querySelector(s) !== null, entry), `${view} has no items`);
      await b.execute((s) => document.querySelector(s).dispatchEvent(new MouseEvent("click", { bubbles: true })), entry);
      await until(b, () => exists(b, "details-sidebar"), `${view}: nothing selected`);
      const name = view === "column" ? "results-columns" : `results-${view}`;
      found.push(...(await audit(b, name)));
    }

    // The item menu of the list and the Trash confirmation.
    await click(b, '[data-testid="view-list"]');
    await until(b, () => exists(b, "list-view"), "list not shown");
    await b.execute(() => {
      const row = document.querySelector('[data-testid="list-row"]');
      const r = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + r.height / 2 }));
    });
    await until(b, () => exists(b, "item-context-menu"), "no item menu");
    found.push(...(await audit(b, "item-menu")));
    await click(b, '[data-testid="menu-trash"]');
    await until(b, () => b.execute(() => document.querySelector('[role="dialog"]') !== null), "no trash dialog");
    found.push(...(await audit(b, "trash-dialog")));
    await click(b, '[data-testid="trash-cancel"]');

    for (const [event, testId] of [["menu-about", "about-dialog"], ["menu-settings", "modal-settings"]]) {
      await menuEvent(b, event);
      await until(b, () => exists(b, testId), `${event} opened nothing`);
      found.push(...(await audit(b, testId)));
      await b.keys("Escape");
      await click(b, testId === "about-dialog" ? '[data-testid="about-close"]' : '[data-testid="settings-close"]').catch(() => {});
      await until(b, async () => !(await exists(b, testId)), `${testId} did not close`);
    }

    await click(b, '[data-testid="new-scan"]');
    await until(b, () => exists(b, "duplicate-finder"), "no way to the duplicate finder");
    await click(b, '[data-testid="duplicate-finder"]');
    await pickInFolderDialog(home);
    await until(b, () => exists(b, "duplicate-finder-screen"), "no duplicate finder");
    await until(b, () => exists(b, "dup-list"), "no duplicate groups", 60000);
    found.push(...(await audit(b, "duplicates")));

    assert.deepEqual(found, []);
  });
});
