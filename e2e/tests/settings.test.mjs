// The settings and about dialogs in the real window under a window manager, opened from the native menu:
// the update switches persist across a restart, the about dialog shows the version and stays open on Escape.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, repoRoot, startApp, startWindowManager, waitForWindow, waitForWindowGone, xdotool } from "../lib/app.mjs";

const version = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/package.json"), "utf8")).version;
const en = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/i18n/en.json"), "utf8"));

const until = (browser, fn, timeoutMsg, timeout = 10000) => browser.waitUntil(fn, { timeout, interval: 50, timeoutMsg });
// textContent: WebDriver's rendered text is empty while a card is still fading in.
const textOf = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
const checked = (browser, id) =>
  browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.getAttribute("aria-checked") ?? null, id);
const exists = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, id);

describe("settings and about from the menu", { timeout: 240000 }, () => {
  let wm;
  let app;
  const home = makeTempDir("kelvara-home-");

  // Keys go to the focused window, as a user's would; WebDriver's key actions never reach GTK.
  const press = async (...keys) => {
    const win = await waitForWindow("Kelvara");
    xdotool("windowfocus", "--sync", win);
    xdotool("key", "--clearmodifiers", ...keys);
  };
  const openFromMenu = async (browser, keys, testId) => {
    await press(...keys);
    await until(browser, () => exists(browser, testId), `${keys.join(" ")} did not open ${testId}`);
  };

  before(async () => {
    wm = await startWindowManager();
  });
  after(async () => {
    await app?.close();
    wm?.kill();
  });

  test("the update switches persist across a restart", async () => {
    app = await startApp({ home, env: { LANGUAGE: "C" } });
    let { browser } = app;
    await openFromMenu(browser, ["ctrl+comma"], "settings-auto-update");
    assert.equal(await checked(browser, "settings-auto-update"), "true", "automatic updates start on");
    assert.equal(await checked(browser, "settings-include-beta"), "false", "beta releases start off");
    assert.equal(await textOf(browser, "settings-version"), version);
    await (await browser.$('[data-testid="settings-auto-update"]')).click();
    await (await browser.$('[data-testid="settings-include-beta"]')).click();
    await until(browser, async () => (await checked(browser, "settings-auto-update")) === "false", "the switch did not turn off");
    await press("Escape");
    await until(browser, async () => !(await exists(browser, "modal-settings")), "Escape did not close the settings");
    await app.close();
    await waitForWindowGone("Kelvara");

    app = await startApp({ home, env: { LANGUAGE: "C" } });
    browser = app.browser;
    await openFromMenu(browser, ["ctrl+comma"], "settings-auto-update");
    assert.equal(await checked(browser, "settings-auto-update"), "false");
    assert.equal(await checked(browser, "settings-include-beta"), "true");
    assert.deepEqual(
      await browser.execute(() => [localStorage.getItem("settings.autoUpdate"), localStorage.getItem("settings.includeBeta")]),
      ["false", "true"],
    );
    await (await browser.$('[data-testid="settings-close"]')).click();
    await until(browser, async () => !(await exists(browser, "modal-settings")), "the close button did not close the settings");
  });

  test("About from the menu shows the version, stays open on Escape and closes with its button", async () => {
    const { browser } = app;
    // F10 opens the first menu (the app's); About is its first item.
    await openFromMenu(browser, ["F10", "Down", "Return"], "about-dialog");
    assert.equal(await textOf(browser, "about-version"), `${en.about_version} ${version}`);
    await press("Escape");
    // Escape is handled (or not) before the next key press: the marker shortcut opens settings above it.
    await press("ctrl+comma");
    await until(browser, () => exists(browser, "modal-settings"), "Ctrl+, did not open the settings");
    assert.equal(await exists(browser, "about-dialog"), true, "Escape closed the about dialog");
    await press("Escape");
    await until(browser, async () => !(await exists(browser, "modal-settings")), "the settings stayed open");
    assert.equal(await exists(browser, "about-dialog"), true);
    await (await browser.$('[data-testid="about-close"]')).click();
    await until(browser, async () => !(await exists(browser, "about-dialog")), "the close button did not close the about dialog");
  });
});
