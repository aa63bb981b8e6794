// The settings and about dialogs in the real window: the update switches persist across a restart, the
// about dialog shows the version and stays open on Escape.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { makeTempDir, startApp, waitForWindow, xdotool } from "../lib/app.mjs";

const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);
// textContent: WebDriver's rendered text is empty while the card is still fading in.
const textOf = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
const checked = (browser, id) =>
  browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.getAttribute("aria-checked"), id);
// The About item has no shortcut: its event as the native menu sends it.
const menuEvent = (browser, event) =>
  browser.execute((event) => window.dispatchEvent(new CustomEvent("kelvara:event", { detail: { event, payload: null } })), event);

describe("settings and about", { timeout: 180000 }, () => {
  test("the update switches persist across a restart", async () => {
    const home = makeTempDir("kelvara-home-");
    let app = await startApp({ home });
    try {
      await (await byTestId(app.browser, "open-settings")).click();
      await (await byTestId(app.browser, "settings-auto-update")).waitForExist({ timeout: 10000 });
      assert.equal(await checked(app.browser, "settings-auto-update"), "true");
      assert.equal(await checked(app.browser, "settings-include-beta"), "false");
      await (await byTestId(app.browser, "settings-auto-update")).click();
      await (await byTestId(app.browser, "settings-include-beta")).click();
      assert.equal(await checked(app.browser, "settings-auto-update"), "false");
      await (await byTestId(app.browser, "settings-close")).click();
    } finally {
      await app.close();
    }

    app = await startApp({ home });
    try {
      // Settings from the native menu's shortcut.
      const win = await waitForWindow("Kelvara");
      xdotool("windowfocus", "--sync", win);
      xdotool("key", "--clearmodifiers", "ctrl+comma");
      await (await byTestId(app.browser, "settings-auto-update")).waitForExist({ timeout: 10000 });
      assert.equal(await checked(app.browser, "settings-auto-update"), "false");
      assert.equal(await checked(app.browser, "settings-include-beta"), "true");
      assert.equal(await textOf(app.browser, "settings-version"), "2026.7.1-beta");
    } finally {
      await app.close();
    }
  });

  test("the about dialog shows the version and only its button closes it", async () => {
    const app = await startApp();
    try {
      await menuEvent(app.browser, "menu-about");
      const version = await byTestId(app.browser, "about-version");
      await version.waitForExist({ timeout: 10000 });
      assert.equal(await textOf(app.browser, "about-version"), "Version 2026.7.1-beta");
      await app.browser.keys("Escape");
      assert.equal(await (await byTestId(app.browser, "about-dialog")).isExisting(), true);
      await (await byTestId(app.browser, "about-close")).click();
      await (await byTestId(app.browser, "about-dialog")).waitForExist({ reverse: true, timeout: 5000 });
    } finally {
      await app.close();
    }
  });
});
