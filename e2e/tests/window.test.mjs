// The main window under a window manager: its title, its opening size and its minimum size. The sizes are
// the page's: the menu bar sits above it inside the same window.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startApp, startWindowManager, waitForWindow, waitUntil, xdotool } from "../lib/app.mjs";

function geometry(id) {
  const out = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((l) => l.split("=")),
  );
  return { width: Number(out.WIDTH), height: Number(out.HEIGHT) };
}

describe("main window", { timeout: 120000 }, () => {
  let wm;
  let app;

  before(async () => {
    // Minimum sizes are enforced by the window manager, so this file runs one.
    wm = await startWindowManager();
    app = await startApp();
  });

  after(async () => {
    await app?.close();
    wm?.kill();
  });

  test("opens with a 1020 x 720 page titled Kelvara and cannot be made smaller", async () => {
    const id = await waitForWindow("Kelvara");
    const page = () => app.browser.execute(() => ({ width: window.innerWidth, height: window.innerHeight }));
    assert.deepEqual(await page(), { width: 1020, height: 720 });
    const opened = geometry(id);
    const menuBar = opened.height - 720;
    assert.equal(opened.width, 1020);
    assert.ok(menuBar > 0 && menuBar < 60, `menu bar height ${menuBar}`);

    xdotool("windowsize", id, "600", "400");
    await new Promise((r) => setTimeout(r, 300));
    const small = geometry(id);
    assert.ok(small.width >= 1020 && small.height >= 720 + menuBar, JSON.stringify(small));
    const smallPage = await page();
    assert.ok(smallPage.width >= 1020 && smallPage.height >= 720, JSON.stringify(smallPage));

    xdotool("windowsize", id, "1200", "800");
    await waitUntil(() => geometry(id).width === 1200, "the window did not grow");
    assert.deepEqual(geometry(id), { width: 1200, height: 800 });
  });
});
