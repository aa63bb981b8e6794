// The desktop's "animations off" setting reaches the page as reduced motion: nothing loops for ever then,
// while the usual window keeps its glowing logo.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, startApp, waitForWindow, xdotool } from "../lib/app.mjs";

// Animations that never end (running, or paused while the window rests).
const endlessAnimations = (browser) =>
  browser.execute(
    () =>
      document
        .getAnimations()
        .filter((a) => a.playState !== "finished" && a.effect.getComputedTiming().iterations === Infinity).length,
  );

describe("motion", { timeout: 120000 }, () => {
  test("with animations turned off in GTK's settings nothing loops; by default the logo glows", async () => {
    const home = makeTempDir();
    fs.mkdirSync(path.join(home, ".config/gtk-3.0"), { recursive: true });
    fs.writeFileSync(path.join(home, ".config/gtk-3.0/settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
    const still = await startApp({ home });
    try {
      assert.equal(await still.browser.execute(() => matchMedia("(prefers-reduced-motion: reduce)").matches), true);
      assert.equal(await endlessAnimations(still.browser), 0);
    } finally {
      await still.close();
    }

    const usual = await startApp();
    try {
      assert.ok((await endlessAnimations(usual.browser)) >= 1, "the welcome screen's logo glows");
    } finally {
      await usual.close();
    }
  });
});

// The welcome logo's glow: its play state and where in its cycle it is.
const glow = (browser) =>
  browser.execute(() => {
    const a = document.querySelector(".welcome-logo")?.getAnimations()[0];
    return a ? { state: a.playState, at: a.currentTime } : null;
  });
// The glow once it has kept still for `ms`; null while it still moves. A pause takes effect at the page's next
// frame, so a glow read as paused may still advance by a frame before it holds.
const stillGlow = (browser, ms) =>
  browser.executeAsync((ms, done) => {
    const a = document.querySelector(".welcome-logo")?.getAnimations()[0];
    if (!a) return done(null);
    const at = a.currentTime;
    setTimeout(() => done(a.currentTime === at ? { state: a.playState, at } : null), ms);
  }, ms);
const marks = (browser) =>
  browser.execute(() => ({ ...document.documentElement.dataset }));

describe("loops and the window's state", { timeout: 120000 }, () => {
  let app;
  let win;
  before(async () => {
    app = await startApp({ env: { LANGUAGE: "C" } });
    win = await waitForWindow("Kelvara");
    xdotool("windowfocus", "--sync", win);
    await app.browser.waitUntil(async () => (await marks(app.browser)).window === undefined, { timeout: 10000, timeoutMsg: "the window never came to the front" });
  });
  after(() => app?.close());

  // Pointer input of X, not of WebDriver, so the page sees it as the user's.
  const nudge = () => xdotool("mousemove", "--sync", "300", "300", "mousemove", "--sync", "301", "301");

  test("the glow stops where it is while the window is unfocused or hidden, and goes on from there", async () => {
    const { browser } = app;
    const away = [
      // No window manager here: with the pointer outside the window and the focus on the root window, the
      // window is no longer the active one.
      ["unfocused", () => {
        xdotool("mousemove", "--sync", "1270", "1015");
        xdotool("windowfocus", xdotool("search", "--maxdepth", "0", "--name", ".*").split("\n")[0]);
      }, () => xdotool("windowfocus", "--sync", win)],
      ["hidden", () => xdotool("windowunmap", "--sync", win), () => {
        xdotool("windowmap", "--sync", win);
        xdotool("windowfocus", "--sync", win);
      }],
    ];
    for (const [what, leave, back] of away) {
      nudge();
      await browser.waitUntil(async () => (await glow(browser))?.state === "running", { timeout: 10000, timeoutMsg: `no glow before ${what}` });
      leave();
      await browser.waitUntil(async () => (await marks(browser)).window === "away", { timeout: 10000, timeoutMsg: `not away when ${what}` });
      let held;
      await browser.waitUntil(async () => (held = await stillGlow(browser, 200)) !== null, { timeout: 10000, timeoutMsg: `the glow kept moving while ${what}` });
      assert.equal(held.state, "paused", what);
      back();
      await browser.waitUntil(async () => (await marks(browser)).window === undefined, { timeout: 10000, timeoutMsg: `still away after ${what}` });
      const resumed = await glow(browser);
      assert.equal(resumed.state, "running", what);
      assert.ok(resumed.at >= held.at, `the glow went on from where it stopped (${resumed.at} >= ${held.at})`);
    }
  });

  test("drawn without a GPU, the glow rests a while after the last input and the next input wakes it", async (t) => {
    const { browser } = app;
    if ((await marks(browser)).rendering !== "software") return t.skip("this machine has a GPU");
    await browser.waitUntil(async () => (await marks(browser)).decor === "rest", { timeout: 20000, timeoutMsg: "the glow never rested" });
    assert.equal((await glow(browser)).state, "paused");
    nudge();
    await browser.waitUntil(async () => (await marks(browser)).decor === undefined, { timeout: 10000, timeoutMsg: "input did not wake the glow" });
    assert.equal((await glow(browser)).state, "running");
  });
});
