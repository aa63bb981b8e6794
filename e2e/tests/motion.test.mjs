// The desktop's "animations off" setting reaches the page as reduced motion: nothing loops for ever then,
// while the usual window keeps its glowing logo.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { makeTempDir, startApp } from "../lib/app.mjs";

// Animations that are running and never end.
const endlessAnimations = (browser) =>
  browser.execute(
    () =>
      document
        .getAnimations()
        .filter((a) => a.playState === "running" && a.effect.getComputedTiming().iterations === Infinity).length,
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
