// The scan flow through the real UI: the welcome screen's buttons, the scanning screen with its live
// counters, the results state, and cancelling a running scan.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fakeUserDatabase, makeTempDir, NSS_WRAPPER, slowWalk, startApp, writeTree } from "../lib/app.mjs";


const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);
// textContent rather than WebDriver's rendered text, which drops clipped one-line paths.
const textOf = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
const scanState = (browser) => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);

// Records every screen the root shows and every value the files counter takes, from now on.
function recordScreens(browser) {
  return browser.execute(() => {
    window.__screens = [];
    window.__filesFound = [];
    const root = document.getElementById("root");
    const note = () => {
      const state = document.querySelector('[data-testid="app-root"]')?.dataset.scanState;
      if (state && window.__screens.at(-1) !== state) window.__screens.push(state);
      const files = document.querySelector('[data-testid="files-found"]')?.textContent;
      if (files && window.__filesFound.at(-1) !== files) window.__filesFound.push(files);
    };
    new MutationObserver(note).observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    note();
  });
}

describe("UI scan flow", { timeout: 180000, skip: !fs.existsSync(NSS_WRAPPER) && "libnss-wrapper is not installed" }, () => {
  let app;
  let browser;
  let home;
  let slow;

  before(async () => {
    home = makeTempDir("kelvara-home-");
    writeTree(home, {
      "movie.mp4": Buffer.alloc(200000, 1),
      "notes.txt": "hello",
      music: { "a.mp3": Buffer.alloc(30000, 2), "b.flac": Buffer.alloc(20000, 3) },
      docs: { "report.pdf": Buffer.alloc(3000, 4), deeper: { "old.txt": "x".repeat(1000) } },
    });
    const users = fakeUserDatabase(home);
    slow = slowWalk(users);
    app = await startApp({ home, env: { LANGUAGE: "C", ...users, ...slow.env } });
    browser = app.browser;
  });

  after(async () => {
    await app?.close();
  });

  test("the welcome screen offers the four ways to start and reads the disk", async () => {
    assert.equal(await scanState(browser), "welcome");
    for (const id of ["scan-home", "select-folder", "scan-disk", "duplicate-finder"]) {
      assert.equal(await (await byTestId(browser, id)).isDisplayed(), true, id);
    }
    await browser.waitUntil(async () => /^\d+% free$/.test(await textOf(browser, "disk-free")), {
      timeout: 10000,
      timeoutMsg: "the disk widget never showed the free share",
    });
  });

  test("Scan Home Directory goes through the scanning screen to the results", async () => {
    await recordScreens(browser);
    await (await byTestId(browser, "scan-home")).click();
    await browser.waitUntil(async () => (await scanState(browser)) === "results", { timeout: 30000, timeoutMsg: "no results" });

    const seen = await browser.execute(() => ({ screens: window.__screens, files: window.__filesFound }));
    assert.deepEqual(seen.screens, ["welcome", "scanning", "results"]);
    // The scanning screen started from zero; a fixture this small usually ends before a live update.
    assert.equal(seen.files[0], "0");
    assert.ok((await textOf(browser, "scan-summary")).includes(home));
    assert.equal(await (await byTestId(browser, "app-footer")).isDisplayed(), true);
  });

  test("the scanning screen counts live, and Cancel Scan returns to the welcome screen", async () => {
    // Back to the welcome screen; the whole disk, walked slowly, takes long enough to watch and to cancel
    // however fast the machine.
    await (await byTestId(browser, "new-scan")).click();
    await browser.waitUntil(async () => (await scanState(browser)) === "welcome", { timeout: 5000 });
    fs.writeFileSync(slow.hold, "");
    await (await byTestId(browser, "scan-disk")).click();
    await browser.waitUntil(async () => (await scanState(browser)) === "scanning", { timeout: 5000, timeoutMsg: "no scanning screen" });
    assert.equal(await textOf(browser, "scan-target"), "/");

    await browser.waitUntil(async () => (await textOf(browser, "files-found")) !== "0", { timeout: 30000, timeoutMsg: "the counters never moved" });
    const bytes = await textOf(browser, "space-computed");
    assert.match(bytes, /^\d[\d,.]*\u00a0(B|KB|MB|GB|TB|PB)$/);

    await (await byTestId(browser, "cancel-scan")).click();
    await browser.waitUntil(async () => (await scanState(browser)) === "welcome", { timeout: 15000, timeoutMsg: "cancel did not return" });
    fs.rmSync(slow.hold);
    // The cancelled scan's late reply carries no tree and leaves the welcome screen alone.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await scanState(browser), "welcome");
    assert.equal(await (await byTestId(browser, "welcome-error")).isExisting(), false);
  });
});
