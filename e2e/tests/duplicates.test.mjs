// The duplicate finder in the real window: a folder picked from the welcome screen, groups found by the back
// end, the guard against trashing every copy, the smart selection, and the move to the freedesktop Trash
// with the kept copies unchanged.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { makeTempDir, pickInFolderDialog, startApp, writeTree } from "../lib/app.mjs";

const MB = 1000 * 1000;
const byTestId = (browser, id) => browser.$(`[data-testid="${id}"]`);
// textContent rather than WebDriver's rendered text, which drops clipped and fading text.
const textOf = (browser, id) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
const sha = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// Rows as the screen shows them: path and whether it is selected for removal.
const rows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="dup-file"]')].map((r) => ({ path: r.dataset.path, selected: r.dataset.selected === "true" })),
  );

describe("duplicate finder", { timeout: 240000, skip: !fs.existsSync("/usr/bin/trash-list") && "trash-cli is not installed" }, () => {
  let app;
  let browser;
  let data;
  const original = {};

  before(async () => {
    const home = makeTempDir("kelvara-dups-");
    data = path.join(home, "data");
    // Above the screen's default minimum of 10 MB; a decoy of the same size differs in its last byte.
    const big = crypto.randomBytes(11 * MB);
    const other = crypto.randomBytes(10.5 * MB);
    const decoy = Buffer.from(other);
    decoy[decoy.length - 1] ^= 1;
    writeTree(data, {
      "movie.mkv": big,
      backup: { "movie copy.mkv": big, old: { "movie.mkv": big } },
      "disk.img": other,
      archive: { "disk.img": other },
      "disk-modified.img": decoy,
    });
    for (const rel of ["movie.mkv", "backup/movie copy.mkv", "backup/old/movie.mkv", "disk.img", "archive/disk.img"]) {
      original[path.join(data, rel)] = sha(path.join(data, rel));
    }
    app = await startApp({ home, env: { LANGUAGE: "C" } });
    browser = app.browser;
  });

  after(async () => {
    await app?.close();
  });

  test("the picked folder is searched and every copy but one original is pre-selected", async () => {
    await (await byTestId(browser, "duplicate-finder")).click();
    await pickInFolderDialog(data);

    await (await byTestId(browser, "dup-list")).waitForExist({ timeout: 60000, timeoutMsg: "no groups were shown" });
    const shown = await rows(browser);
    assert.deepEqual(new Set(shown.map((r) => r.path)), new Set(Object.keys(original)), "the decoy is not a copy");
    assert.equal((await browser.$$('[data-testid="dup-group"]')).length, 2);
    assert.equal(shown.filter((r) => !r.selected).length, 2, "one original kept per group");
    assert.equal(await textOf(browser, "dup-folder"), data);
  });

  test("selecting every copy of a group is refused", async () => {
    const header = (await browser.$$('[data-testid="dup-group-header"]'))[0];
    await header.click();
    await (await byTestId(browser, "dup-move-to-trash")).click();
    await (await byTestId(browser, "dup-warning")).waitForExist({ timeout: 5000 });
    assert.match(await textOf(browser, "dup-warning"), /selected ALL copies/);
    assert.equal(await (await byTestId(browser, "modal-duplicates-trash")).isExisting(), false);
    for (const file of Object.keys(original)) assert.equal(fs.existsSync(file), true, file);
    // Back to one original per group: deselect the group, then the smart selection.
    await header.click();
    await (await byTestId(browser, "dup-smart-select")).click();
    assert.equal((await rows(browser)).filter((r) => !r.selected).length, 2);
  });

  test("the selected copies go to the Trash and the kept copies are byte-identical", async () => {
    const before = await rows(browser);
    const trashed = before.filter((r) => r.selected).map((r) => r.path);
    const kept = before.filter((r) => !r.selected).map((r) => r.path);
    await (await byTestId(browser, "dup-move-to-trash")).click();
    await (await byTestId(browser, "dup-confirm")).click();
    await (await byTestId(browser, "dup-empty")).waitForExist({ timeout: 60000, timeoutMsg: "the search after the move still found copies" });

    for (const file of trashed) assert.equal(fs.existsSync(file), false, `${file} is still in place`);
    for (const file of kept) assert.equal(sha(file), original[file], `${file} changed`);
    const listed = execFileSync("trash-list", { env: { ...process.env, XDG_DATA_HOME: app.dirs.dataHome }, encoding: "utf8" });
    for (const file of trashed) assert.ok(listed.split("\n").some((line) => line.endsWith(` ${file}`)), `${file} not in trash-list:\n${listed}`);
    for (const file of kept) assert.ok(!listed.includes(` ${file}\n`), `${file} was trashed`);
  });
});
