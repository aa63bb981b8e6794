// Saved scans in the real window: a scan of the home folder kept in the history, a rescan after the tree
// changed compared with it from the header (total change, new and removed items), the scan exported through
// the native chooser and read back by the command line, and the export opened again as a saved scan.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, fakeUserDatabase, makeTempDir, startApp, waitForWindow, waitForWindowGone, writeTree, xdotool } from "../lib/app.mjs";

const until = (browser, fn, timeoutMsg, timeout = 30000) => browser.waitUntil(fn, { timeout, interval: 100, timeoutMsg });
const exists = (browser, sel) => browser.execute((sel) => document.querySelector(sel) !== null, sel);
const textOf = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
const scanState = (browser) => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);
// The File menu's items reach the page as these events; the menu itself is covered by the menu test.
const menuEvent = (browser, event) =>
  browser.execute((event) => window.dispatchEvent(new CustomEvent("kelvara:event", { detail: { event, payload: null } })), event);

// Types a full path into the native file chooser titled `title` and takes it. Opening: the location bar;
// saving: the name field, which starts with the suggested name selected.
async function chooseFile(title, file, { save = false } = {}) {
  const dialog = await waitForWindow(title);
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", save ? "ctrl+a" : "ctrl+l");
  xdotool("type", "--delay", "20", file);
  for (let attempt = 0; attempt < 3; attempt++) {
    xdotool("key", "Return");
    try {
      await waitForWindowGone(title, 4000);
      return;
    } catch {
      xdotool("windowfocus", "--sync", dialog);
    }
  }
  throw new Error(`the chooser "${title}" did not take ${file}`);
}

describe("saved scans", { timeout: 300000 }, () => {
  let app;
  let browser;
  let home;
  let out;

  before(async () => {
    home = makeTempDir("kelvara-saved-home-");
    out = makeTempDir("kelvara-saved-out-");
    writeTree(home, {
      "grows.bin": Buffer.alloc(100_000, 1),
      "goes.bin": Buffer.alloc(50_000, 2),
      docs: { "stays.txt": Buffer.alloc(10_000, 3) },
    });
    // The app's own files (its history among them) live outside the scanned home folder.
    app = await startApp({ home: makeTempDir("kelvara-saved-state-"), env: { LANGUAGE: "C", ...fakeUserDatabase(home) } });
    browser = app.browser;
  });

  after(async () => {
    await app?.close();
  });

  const showList = async () => {
    await (await browser.$('[data-testid="view-list"]')).click();
    await until(browser, () => exists(browser, '[data-testid="results-screen"][data-view="list"]'), "the list does not show");
  };

  test("a rescan compares with the kept scan: the total change, a new item marked and a removed one greyed", async () => {
    await (await browser.$('[data-testid="scan-home"]')).click();
    await until(browser, async () => (await scanState(browser)) === "results", "no results");
    const kept = path.join(app.dirs.dataHome, "kelvara", "scans");
    await until(browser, async () => fs.existsSync(kept) && fs.readdirSync(kept).some((f) => f.endsWith(".zst")), `nothing kept in ${kept}`);

    fs.appendFileSync(path.join(home, "grows.bin"), Buffer.alloc(400_000, 1));
    fs.rmSync(path.join(home, "goes.bin"));
    fs.writeFileSync(path.join(home, "new.bin"), Buffer.alloc(30_000, 4));
    await (await browser.$('[data-testid="rescan"]')).click();
    await until(browser, async () => (await exists(browser, '[data-testid="compare-previous"]')) && (await scanState(browser)) === "results", "no offer to compare");

    await showList();
    await (await browser.$('[data-testid="compare-previous"]')).click();
    await until(browser, () => exists(browser, '[data-testid="compare-total"]'), "no total change");
    // 400,000 more, 50,000 gone, 30,000 new, whatever the folders' own sizes add.
    assert.match(await textOf(browser, "compare-total"), /\+/);
    await until(browser, () => exists(browser, `[data-testid="list-row"][data-path="${path.join(home, "goes.bin")}"].list-row--removed`), "the removed file is not listed greyed");
    await until(browser, () => exists(browser, `[data-testid="list-row"][data-path="${path.join(home, "new.bin")}"] [data-testid="status-new"]`), "the new file is not marked");
  });

  test("the scan exported through the chooser is every entry, as the command line reads it, and opens again as a saved scan", async () => {
    const file = path.join(out, "home.json.zst");
    await menuEvent(browser, "menu-export-scan");
    await chooseFile("Export Scan", file, { save: true });
    await until(browser, async () => fs.existsSync(file), `no export at ${file}`);

    const shown = JSON.parse(execFileSync(appBinary(), ["show", file, "--json"], { encoding: "utf8" }));
    const scanned = JSON.parse(execFileSync(appBinary(), ["scan", home, "--json"], { encoding: "utf8" }));
    assert.equal(shown.tree.size, scanned.tree.size);
    assert.equal(shown.tree.file_count, scanned.tree.file_count);

    await (await browser.$('[data-testid="new-scan"]')).click();
    await until(browser, async () => (await scanState(browser)) === "welcome", "no welcome screen");
    await menuEvent(browser, "menu-open-scan");
    await chooseFile("Open Scan", file);
    await until(browser, () => exists(browser, '[data-testid="saved-scan-mark"]'), "the saved scan is not marked");
    assert.match(await textOf(browser, "saved-scan-mark"), /^Saved scan/);
    await showList();
    await until(browser, () => exists(browser, `[data-testid="list-row"][data-path="${path.join(home, "new.bin")}"]`), "the saved scan's entries are not listed");
  });
});
