// The treemap and the sunburst in the real window, on a folder whose proportions are known: cell areas and
// ring angles against the sizes, navigating in and out with clicks, the hover card, and a move to the Trash
// from the view menu that reflows the map without a rescan. Screenshots of both views go to e2e/.out/artefacts.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, repoRoot, startApp } from "../lib/app.mjs";

const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const ARTEFACTS = path.join(repoRoot, "e2e/.out/artefacts");

function fakeUserDatabase(home) {
  const dir = makeTempDir("kelvara-nss-");
  fs.writeFileSync(path.join(dir, "passwd"), `kelvara:x:${process.getuid()}:${process.getgid()}:Kelvara Test:${home}:/bin/sh\n`);
  fs.writeFileSync(path.join(dir, "group"), `kelvara:x:${process.getgid()}:\n`);
  return { LD_PRELOAD: NSS_WRAPPER, NSS_WRAPPER_PASSWD: path.join(dir, "passwd"), NSS_WRAPPER_GROUP: path.join(dir, "group") };
}

// Sparse files: only their logical length counts.
function sized(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.closeSync(fs.openSync(file, "w"));
  fs.truncateSync(file, bytes);
}

const MB = 1_000_000;
const sel = (testId, p) => `[data-testid="${testId}"]${p ? `[data-path="${p}"]` : ""}`;

// Laid-out rectangles of the cells, the area's size and the folder total, read from the page.
const treemapGeometry = (browser) =>
  browser.execute(() => {
    const svg = document.querySelector('[data-testid="treemap-svg"]');
    if (!svg) return null;
    const box = svg.getBoundingClientRect();
    const cells = [...svg.querySelectorAll('[data-testid="treemap-cell"]')].map((g) => {
      const [x, y, w, h] = g.dataset.rect.split(",").map(Number);
      // The rect's box without its 1 px stroke, which lies half outside it.
      const r = g.querySelector("rect").getBoundingClientRect();
      return { path: g.dataset.path, x, y, w, h, drawn: { x: r.x - box.x - 0.5, y: r.y - box.y - 0.5, w: r.width + 1, h: r.height + 1 } };
    });
    return { width: box.width, height: box.height, total: Number(svg.dataset.total), cells };
  });

const sunburstSectors = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="sunburst-sector"]')].map((p) => ({
      path: p.dataset.path,
      ring: Number(p.dataset.ring),
      start: Number(p.dataset.start),
      end: Number(p.dataset.end),
    })),
  );

// A point inside a cell or a sector, in viewport pixels: the middle of a cell, the middle of a sector's arc.
const pointOn = (browser, testId, p) =>
  browser.execute(
    (testId, p) => {
      const el = [...document.querySelectorAll(`[data-testid="${testId}"]`)].find((e) => e.dataset.path === p);
      if (!el) return null;
      if (testId === "treemap-cell") {
        const r = el.querySelector("rect").getBoundingClientRect();
        return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 3) };
      }
      const svg = el.ownerSVGElement;
      const box = svg.getBoundingClientRect();
      const R = Number(svg.dataset.radius);
      const [r0, r1] = el.dataset.ring === "1" ? [0.35 * R, 0.68 * R] : [0.68 * R, R];
      const mid = ((Number(el.dataset.start) + Number(el.dataset.end)) / 2) * (Math.PI / 180);
      const r = (r0 + r1) / 2;
      return { x: Math.round(box.x + box.width / 2 + r * Math.sin(mid)), y: Math.round(box.y + box.height / 2 - r * Math.cos(mid)) };
    },
    testId,
    p,
  );

// Real pointer input at a point: WebDriver's element click refuses SVG groups and hollow ring sectors.
async function pointerAt(browser, testId, p, { button = 0, click = true } = {}) {
  let pt;
  await browser.waitUntil(async () => (pt = await pointOn(browser, testId, p)) !== null, { timeout: 10000, timeoutMsg: `no ${testId} for ${p}` });
  if (button === 2) {
    // The driver's right button raises no contextmenu event in this web view: raise it where the pointer is.
    await browser.execute((x, y) => {
      document.elementFromPoint(x, y).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));
    }, pt.x, pt.y);
    return;
  }
  let chain = browser.action("pointer").move({ x: pt.x, y: pt.y, origin: "viewport" });
  if (click) chain = chain.down({ button }).up({ button });
  await chain.perform();
}

const breadcrumb = (browser, view) =>
  browser.execute((view) => [...document.querySelectorAll(`[data-testid^="${view}-breadcrumb-entry-"]`)].map((b) => b.textContent), view);

describe("treemap and sunburst", { timeout: 240000, skip: !fs.existsSync(NSS_WRAPPER) && "libnss-wrapper is not installed" }, () => {
  let app;
  let browser;
  let home;
  let fixture;

  before(async () => {
    home = makeTempDir("kelvara-home-");
    fixture = path.join(home, "fixture");
    // 60% / 30% (of which two thirds and one third) / 10%: far above everything the app itself writes.
    sized(path.join(fixture, "big.mkv"), 60 * MB);
    sized(path.join(fixture, "docs/a.pdf"), 20 * MB);
    sized(path.join(fixture, "docs/b.txt"), 10 * MB);
    sized(path.join(fixture, "small.zip"), 10 * MB);
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    app = await startApp({ home, env: { LANGUAGE: "C", ...fakeUserDatabase(home) } });
    browser = app.browser;
    await (await browser.$('[data-testid="scan-home"]')).click();
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState === "results"), {
      timeout: 30000,
      timeoutMsg: "no results",
    });
  });

  after(async () => {
    await app?.close();
  });

  test("the treemap lays the folder out in proportion to its sizes and enters a folder on click", async () => {
    await (await browser.$('[data-testid="view-treemap"]')).click();
    await pointerAt(browser, "treemap-cell", fixture);
    await browser.waitUntil(async () => (await breadcrumb(browser, "treemap")).at(-1) === "fixture", { timeout: 10000, timeoutMsg: "did not enter the folder" });

    const geo = await treemapGeometry(browser);
    assert.equal(geo.total, 100 * MB);
    const share = { "big.mkv": 0.6, docs: 0.3, "small.zip": 0.1 };
    assert.deepEqual(geo.cells.map((c) => path.basename(c.path)), ["big.mkv", "docs", "small.zip"]);
    let area = 0;
    for (const c of geo.cells) {
      const want = share[path.basename(c.path)] * geo.width * geo.height;
      assert.ok(Math.abs(c.w * c.h - want) < 1, `${c.path}: area ${c.w * c.h}, want ${want}`);
      // Drawn 1 px inside its laid-out box, on whole pixels.
      for (const [k, inset] of [["x", 1], ["y", 1], ["w", -2], ["h", -2]]) {
        assert.ok(Math.abs(c.drawn[k] - (c[k] + inset)) <= 1, `${c.path} drawn ${k} ${c.drawn[k]} vs ${c[k] + inset}`);
      }
      area += c.w * c.h;
    }
    assert.ok(Math.abs(area - geo.width * geo.height) < 1);
    // The area is wider than tall: the largest cell is a column at the left edge.
    assert.ok(geo.width > geo.height);
    assert.deepEqual([geo.cells[0].x, geo.cells[0].y, Math.round(geo.cells[0].h)], [0, 0, Math.round(geo.height)]);
    await browser.saveScreenshot(path.join(ARTEFACTS, "treemap.png"));
  });

  test("the hover card shows the true share after a pause", async () => {
    await pointerAt(browser, "treemap-cell", path.join(fixture, "big.mkv"), { click: false });
    const card = await browser.$('[role="tooltip"]');
    await card.waitForExist({ timeout: 3000 });
    const text = await browser.execute(() => document.querySelector('[role="tooltip"]').textContent);
    assert.match(text, /big\.mkv/);
    assert.match(text, /60\u00a0MB\s*\(60\.0%\)/);
    await browser.saveScreenshot(path.join(ARTEFACTS, "treemap-hover.png"));
  });

  test("the sunburst keeps the folder and spans angles by size; the centre goes up, a sector goes in", async () => {
    await (await browser.$('[data-testid="view-sunburst"]')).click();
    await (await browser.$(sel("sunburst-sector"))).waitForExist({ timeout: 10000 });
    assert.equal((await breadcrumb(browser, "sunburst")).at(-1), "fixture");
    const sectors = await sunburstSectors(browser);
    const by = Object.fromEntries(sectors.map((s) => [`${s.ring}:${path.basename(s.path)}`, [s.start, s.end]]));
    const near = (got, want, what) => assert.ok(got.every((v, i) => Math.abs(v - want[i]) < 1e-6), `${what}: ${got} vs ${want}`);
    near(by["1:big.mkv"], [0, 216], "big.mkv");
    near(by["1:docs"], [216, 324], "docs");
    near(by["1:small.zip"], [324, 360], "small.zip");
    near(by["2:a.pdf"], [216, 288], "a.pdf");
    near(by["2:b.txt"], [288, 324], "b.txt");
    await browser.saveScreenshot(path.join(ARTEFACTS, "sunburst.png"));

    const centre = await browser.$('[data-testid="sunburst-centre"]');
    await centre.moveTo();
    await browser.waitUntil(async () => (await centre.getText()).toUpperCase().includes("BACK"), { timeout: 3000, timeoutMsg: "no go-up state" });
    await centre.click();
    await browser.waitUntil(async () => (await breadcrumb(browser, "sunburst")).length === 1, { timeout: 10000, timeoutMsg: "did not go up" });
    await pointerAt(browser, "sunburst-sector", fixture);
    await browser.waitUntil(async () => (await breadcrumb(browser, "sunburst")).at(-1) === "fixture", { timeout: 10000, timeoutMsg: "did not go in" });
  });

  test("an outer-ring folder opens with its parent on the path, and the centre goes back to that parent", async () => {
    const centre = await browser.$('[data-testid="sunburst-centre"]');
    await centre.moveTo();
    await centre.click();
    await browser.waitUntil(async () => (await breadcrumb(browser, "sunburst")).length === 1, { timeout: 10000, timeoutMsg: "did not go up" });
    // At the home folder the outer ring holds the fixture's children.
    await pointerAt(browser, "sunburst-sector", path.join(fixture, "docs"));
    await browser.waitUntil(async () => (await breadcrumb(browser, "sunburst")).at(-1) === "docs", { timeout: 10000, timeoutMsg: "did not go in" });
    assert.deepEqual((await breadcrumb(browser, "sunburst")).slice(1), ["fixture", "docs"]);
    await centre.moveTo();
    await centre.click();
    await browser.waitUntil(async () => (await breadcrumb(browser, "sunburst")).at(-1) === "fixture", { timeout: 10000, timeoutMsg: "did not go up to the parent" });
  });

  test("Move to Trash from the view menu reflows the map at once", async () => {
    await (await browser.$('[data-testid="view-treemap"]')).click();
    const small = path.join(fixture, "small.zip");
    await pointerAt(browser, "treemap-cell", small, { button: 2 });
    await browser.saveScreenshot(path.join(ARTEFACTS, "treemap-menu.png"));
    await (await browser.$('[data-testid="view-menu-trash"]')).click();
    await (await browser.$('[data-testid="trash-confirm"]')).click();
    const stern = await browser.$('[data-testid="stern-confirm"]');
    if (await stern.isExisting()) await stern.click();
    await browser.waitUntil(async () => !(await (await browser.$(sel("treemap-cell", small))).isExisting()), { timeout: 10000, timeoutMsg: "the cell stayed" });
    assert.equal(fs.existsSync(small), false);

    const geo = await treemapGeometry(browser);
    assert.equal(geo.total, 90 * MB);
    const big = geo.cells.find((c) => c.path.endsWith("big.mkv"));
    assert.ok(Math.abs(big.w * big.h - (2 / 3) * geo.width * geo.height) < 1);
    await browser.saveScreenshot(path.join(ARTEFACTS, "treemap-after-trash.png"));
  });
});
