// The start-up language loads from its own chunk inside the executable, and the first screen is already
// drawn in it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startApp } from "../lib/app.mjs";

describe("start-up language", { timeout: 120000 }, () => {
  let app;

  before(async () => {
    app = await startApp({ env: { LANGUAGE: "C" } });
  });
  after(() => app?.close());

  test("a stored German choice starts in German: from its own chunk", async () => {
    const { browser } = app;
    const english = await browser.execute(() => document.querySelector('[data-testid="scan-home"]')?.textContent);
    assert.equal(english, "Scan Home Directory");
    await browser.execute(() => {
      localStorage.setItem("kelvara-language", "de");
      // The mark is read next; until the new page sets it, this page's "true" must not count.
      document.documentElement.dataset.appReady = "reloading";
      location.reload();
    });
    await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), { timeout: 30000 });
    const seen = await browser.execute(async () => {
      const main = document.querySelector('script[type="module"]')?.getAttribute("src");
      return {
        // The screen that set the ready mark is the first one that mounted.
        home: document.querySelector('[data-testid="scan-home"]')?.textContent,
        mainHasGerman: main ? (await (await fetch(main)).text()).includes("Benutzerordner scannen") : null,
      };
    });
    assert.equal(seen.home, "Benutzerordner scannen");
    assert.equal(seen.mainHasGerman, false, "the German table is not in the main chunk");
  });
});
