// The window follows the desktop's text size and high contrast. GDK_DPI_SCALE stands in for the desktop's
// "Large Text" (both raise the text scale that WebKitGTK zooms the page by); GTK_THEME=HighContrast for a
// high-contrast desktop.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { makeTempDir, startApp, waitUntil } from "../lib/app.mjs";

const hasXsettingsd = (() => {
  try {
    execFileSync("which", ["xsettingsd"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

// What the welcome screen shows at one text scale: the title's height in screen pixels, the page's width
// in CSS pixels, and every piece of text that does not fit its box or the window.
async function welcome(env) {
  const app = await startApp({ env: { LANGUAGE: "C", ...env } });
  try {
    const b = app.browser;
    await b.waitUntil(() => b.execute(() => document.querySelector(".welcome-title") !== null), {
      timeout: 15000,
      timeoutMsg: "no welcome screen",
    });
    // Entrances end at once, so boxes are measured where they come to rest.
    await b.execute(() => {
      for (const a of document.getAnimations()) if (a.effect?.getComputedTiming().iterations !== Infinity) a.finish();
    });
    const page = await b.execute(() => {
      const overflows = [];
      const vw = window.innerWidth;
      const vh = window.innerHeight;
      for (const el of document.querySelectorAll("body *")) {
        const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
        if (!own) continue;
        const style = getComputedStyle(el);
        if (style.visibility === "hidden" || style.display === "none") continue;
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        const name = `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${el.textContent.trim().slice(0, 30)}"`;
        // An inline box has no scroll size of its own; its containing block is checked instead.
        if (style.display !== "inline") {
          if (el.scrollWidth > el.clientWidth + 1) overflows.push(`${name}: ${el.scrollWidth} wide in ${el.clientWidth}`);
          if (el.scrollHeight > el.clientHeight + 1) overflows.push(`${name}: ${el.scrollHeight} high in ${el.clientHeight}`);
        }
        if (r.left < -1 || r.top < -1 || r.right > vw + 1 || r.bottom > vh + 1) {
          overflows.push(`${name}: outside the window at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
        }
      }
      // With the page itself unzoomed (innerWidth stays the window's), CSS pixels are screen pixels.
      const title = document.querySelector(".welcome-title").getBoundingClientRect();
      return { innerWidth: vw, title: { height: title.height }, overflows };
    });
    return page;
  } finally {
    await app.close();
  }
}

describe("appearance", { timeout: 180000 }, () => {
  test("a larger desktop text scale draws the text larger, and the welcome screen still fits", async () => {
    const normal = await welcome({ GDK_DPI_SCALE: "1" });
    const large = await welcome({ GDK_DPI_SCALE: "1.5" });
    assert.deepEqual(normal.overflows, []);
    assert.deepEqual(large.overflows, []);
    // Once: WebKitGTK applies the scale itself, and a zoom set by the app as well would multiply it.
    const ratio = large.title.height / normal.title.height;
    assert.ok(ratio > 1.4 && ratio < 1.6, `title ${normal.title.height} px high at 1, ${large.title.height} px at 1.5`);
    // Only the text is zoomed: the layout keeps the window's size.
    assert.equal(normal.innerWidth, 1020);
    assert.equal(large.innerWidth, 1020);
  });

  // The desktop's settings daemon changes the DPI while the app runs (xsettingsd stands in for GNOME's).
  test("a text scale changed while the app runs zooms the text, not the page", { skip: !hasXsettingsd && "needs xsettingsd" }, async () => {
    const conf = path.join(makeTempDir("kelvara-xsettings-"), "xsettingsd.conf");
    fs.writeFileSync(conf, "Xft/DPI 98304\n");
    const daemon = spawn("xsettingsd", ["-c", conf], { stdio: "ignore" });
    let app;
    try {
      // Whether GTK finds the daemon at start or a moment later, it starts at 96 dpi: the default scale.
      app = await startApp({ env: { LANGUAGE: "C" } });
      const b = app.browser;
      const measure = () => b.execute(() => ({ width: innerWidth, title: document.querySelector(".welcome-title").getBoundingClientRect().height }));
      const before = await measure();
      fs.writeFileSync(conf, "Xft/DPI 147456\n");
      daemon.kill("SIGHUP");
      const after = await waitUntil(async () => {
        const m = await measure();
        return m.title > before.title * 1.4 ? m : null;
      }, "the text did not grow");
      assert.equal(before.width, 1020);
      assert.equal(after.width, 1020);
      assert.ok(after.title < before.title * 1.6, `title ${before.title} then ${after.title}`);
    } finally {
      await app?.close();
      daemon.kill();
    }
  });

  test("a high-contrast theme makes the glass solid", async () => {
    const look = async (env) => {
      const app = await startApp({ env: { LANGUAGE: "C", ...env } });
      try {
        return await app.browser.execute(() => ({
          contrast: document.documentElement.dataset.contrast ?? null,
          glass: document.documentElement.dataset.glass ?? null,
          blurred: [...document.querySelectorAll("body *")].some((e) => {
            const s = getComputedStyle(e);
            const filter = s.getPropertyValue("backdrop-filter") || s.getPropertyValue("-webkit-backdrop-filter");
            return filter !== "" && filter !== "none";
          }),
        }));
      } finally {
        await app.close();
      }
    };
    assert.deepEqual(await look({ GTK_THEME: "Adwaita" }), { contrast: null, glass: null, blurred: true });
    assert.deepEqual(await look({ GTK_THEME: "HighContrast" }), { contrast: "more", glass: "solid", blurred: false });
  });
});
