// The results screen in the real window: columns and list walked with the mouse and the keys, views
// switched and their paths remembered, modifier selection, the context menu's Copy Full Path on the system
// clipboard, and the Trash flow (blocked, confirmed, stern warning remembered across a restart) with the
// tree shrinking at once and agreeing with a fresh scan.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { appBinary, makeTempDir, startApp, writeTree } from "../lib/app.mjs";

const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const haveTools = ["xclip", "trash-list"].every((t) => {
  try {
    execFileSync("which", [t], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
});

function fakeUserDatabase(home) {
  const dir = makeTempDir("kelvara-nss-");
  fs.writeFileSync(path.join(dir, "passwd"), `kelvara:x:${process.getuid()}:${process.getgid()}:Kelvara Test:${home}:/bin/sh\n`);
  fs.writeFileSync(path.join(dir, "group"), `kelvara:x:${process.getgid()}:\n`);
  return { LD_PRELOAD: NSS_WRAPPER, NSS_WRAPPER_PASSWD: path.join(dir, "passwd"), NSS_WRAPPER_GROUP: path.join(dir, "group") };
}

const sel = (id, p) => (p ? `[data-testid="${id}"][data-path="${p}"]` : `[data-testid="${id}"]`);
const scanState = (b) => b.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);
const columnPaths = (b) => b.execute(() => [...document.querySelectorAll('[data-testid="column"]')].map((c) => c.dataset.path));
const selectedEntries = (b) =>
  b.execute(() => [...document.querySelectorAll('[data-testid="column-entry"][aria-selected="true"], [data-testid="list-row"][aria-selected="true"]')].map((e) => e.dataset.path));
const sidebarText = (b) => b.execute(() => document.querySelector('[data-testid="details-sidebar"]')?.textContent ?? "");
const text = (b, s) => b.execute((s) => document.querySelector(s)?.textContent ?? null, s);
const until = (b, fn, msg, timeout = 10000) => b.waitUntil(fn, { timeout, interval: 100, timeoutMsg: msg });

/** A click with Ctrl or Shift held, through WebDriver's input actions. */
async function modifierClick(b, selector, key) {
  const el = await b.$(selector);
  const code = key === "ctrl" ? "\uE009" : "\uE008";
  await b.performActions([
    { type: "key", id: "kb", actions: [{ type: "keyDown", value: code }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "keyUp", value: code }] },
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pause", duration: 0 },
        { type: "pointerMove", origin: { "element-6066-11e4-a52e-4f735466cecf": el.elementId }, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
        { type: "pause", duration: 0 },
      ],
    },
  ]);
  await b.releaseActions();
}

/**
 * A right click. WebDriver's right button does not raise the page's contextmenu event in this driver, so the
 * event is raised on the element at a point inside it, as the web view would.
 */
async function rightClick(b, selector) {
  const el = await b.$(selector);
  await el.waitForExist({ timeout: 5000 });
  await b.execute((el) => {
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + r.height / 2 }));
  }, el);
}

/** The folder's size as a fresh command-line scan finds it. */
function freshSize(dir) {
  return JSON.parse(execFileSync(appBinary(), ["scan", dir, "--json"], { encoding: "utf8", maxBuffer: 64 << 20 })).tree.size;
}

/** The size the UI's own tree holds for a path, read from the column entry or the header. */
const uiSize = (b, p) => b.execute((p) => document.querySelector(`[data-path="${p}"] .column-entry__size`)?.textContent ?? null, p);

describe("results workspace", { timeout: 300000, skip: (!fs.existsSync(NSS_WRAPPER) && "libnss-wrapper is not installed") || (!haveTools && "xclip or trash-cli is not installed") }, () => {
  let app;
  let b;
  let home;
  let env;
  const data = () => path.join(home, "data");

  before(async () => {
    home = makeTempDir("kelvara-ws-");
    const many = {};
    for (let i = 0; i < 510; i++) many[`f${String(i).padStart(3, "0")}.txt`] = "x".repeat(600 - i);
    writeTree(home, {
      data: {
        "big.bin": Buffer.alloc(400000, 1),
        photos: { "a.jpg": Buffer.alloc(90000, 2), "b.jpg": Buffer.alloc(80000, 3), nested: { "deep.pdf": Buffer.alloc(50000, 4), "keep.txt": "k".repeat(4000) } },
        music: { "song.mp3": Buffer.alloc(60000, 5) },
        many,
        ".hidden": "h",
      },
      ".config": { junk: { "settings.conf": "y".repeat(3000) } },
    });
    env = { LANGUAGE: "C", ...fakeUserDatabase(home) };
    app = await startApp({ home, env });
    b = app.browser;
    await (await b.$(sel("scan-home"))).click();
    await until(b, async () => (await scanState(b)) === "results", "no results", 60000);
    // Start every test from the columns view.
    await (await b.$(sel("view-column"))).click();
  });
  after(async () => app?.close());

  // Every test starts in the columns view at the root, whatever the one before left.
  beforeEach(async () => {
    await (await b.$(sel("view-list"))).click();
    await (await b.$(sel("view-column"))).click();
    await b.execute(() => document.activeElement?.blur());
    const root = await b.$(sel("column-entry", data()));
    await root.waitForExist({ timeout: 5000 });
  });

  test("columns: mouse and keys walk the tree, Ctrl and Shift select", async () => {
    await (await b.$(sel("column-entry", data()))).click();
    await until(b, async () => (await columnPaths(b)).length === 2, "no second column");
    await (await b.$(sel("column-entry", path.join(data(), "photos")))).click();
    await until(b, async () => (await columnPaths(b)).at(-1) === path.join(data(), "photos"), "photos did not open");
    // Children come largest first: a.jpg, b.jpg, nested.
    await b.keys(["ArrowRight"]);
    await until(b, async () => (await selectedEntries(b)).includes(path.join(data(), "photos/a.jpg")), "Right did not take the first child");
    await b.keys(["ArrowDown"]);
    await until(b, async () => (await selectedEntries(b)).includes(path.join(data(), "photos/b.jpg")), "Down did not move on");
    await b.keys(["ArrowLeft"]);
    await until(b, async () => (await columnPaths(b)).at(-1) === data(), "Left did not go up");
    // data's first child is the largest: big.bin.
    await b.keys(["ArrowRight"]);
    await until(b, async () => (await selectedEntries(b)).includes(path.join(data(), "big.bin")), "Right did not take data's first child");
    await (await b.$(sel("column-entry", path.join(data(), "photos")))).click();
    await until(b, async () => (await columnPaths(b)).at(-1) === path.join(data(), "photos"), "photos did not open again");

    await (await b.$(sel("column-entry", path.join(data(), "photos/a.jpg")))).click();
    await modifierClick(b, sel("column-entry", path.join(data(), "photos/nested")), "shift");
    await until(b, async () => (await sidebarText(b)).includes("3 items"), "Shift did not select the run");
    await modifierClick(b, sel("column-entry", path.join(data(), "photos/b.jpg")), "ctrl");
    await until(b, async () => (await sidebarText(b)).includes("2 items"), "Ctrl did not deselect");
    assert.equal(await text(b, sel("sidebar-action")), "Move 2 Items to Trash");
  });

  test("views keep their paths; the list unfolds with the mouse and the keys", async () => {
    await (await b.$(sel("column-entry", path.join(data(), "music")))).click();
    await until(b, async () => (await columnPaths(b)).at(-1) === path.join(data(), "music"), "music did not open");
    await (await b.$(sel("view-list"))).click();
    await until(b, async () => (await b.$(sel("list-row", data()))).isExisting(), "the list did not start at the root");
    const row = await b.$(sel("list-row", data()));
    await (await row.$(sel("list-disclosure"))).click();
    await until(b, async () => (await b.$(sel("list-row", path.join(data(), "photos")))).isExisting(), "data did not unfold");
    await (await b.$(sel("list-row", path.join(data(), "photos")))).click();
    await b.keys(["ArrowRight"]);
    await until(b, async () => (await b.$(sel("list-row", path.join(data(), "photos/a.jpg")))).isExisting(), "Right did not unfold photos");
    await b.keys(["ArrowDown"]);
    await until(b, async () => (await selectedEntries(b)).join() === path.join(data(), "photos/a.jpg"), "Down did not move");
    await (await b.$(sel("list-row", path.join(data(), "music")))).doubleClick();
    await until(b, async () => (await text(b, sel("list-breadcrumbs"))).includes("music"), "double click did not open music");
    await (await b.$(sel("view-treemap"))).click();
    assert.equal(await (await b.$(sel("treemap-view"))).isExisting(), true);
    await (await b.$(sel("view-column"))).click();
    await until(b, async () => (await columnPaths(b)).at(-1) === path.join(data(), "music"), "the columns' path was not restored");
  });

  test("Copy Full Path puts the path on the system clipboard", async () => {
    const target = path.join(data(), "big.bin");
    await (await b.$(sel("column-entry", data()))).click();
    await until(b, async () => (await columnPaths(b)).length === 2, "data did not open");
    await rightClick(b, sel("column-entry", target));
    await (await b.$(sel("menu-copy-path"))).click();
    await until(b, async () => {
      try {
        return execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000 }) === target;
      } catch {
        return false;
      }
    }, "the clipboard never held the path");
  });

  test("an [Other] aggregate offers no move to the Trash, from the sidebar or the Delete key", async () => {
    await (await b.$(sel("column-entry", data()))).click();
    await (await b.$(sel("column-entry", path.join(data(), "many")))).click();
    const other = path.join(data(), "many/[Other]");
    // A column draws the entries in sight: [Other] comes last, after 500 files.
    await until(
      b,
      async () => {
        await b.execute((p) => {
          const column = document.querySelector(`[data-testid="column"][data-path="${p}"]`);
          if (column) column.scrollTop = column.scrollHeight;
        }, path.join(data(), "many"));
        return (await b.$(sel("column-entry", other))).isExisting();
      },
      "no [Other] entry",
    );
    await (await b.$(sel("column-entry", other))).click();
    assert.equal(await (await b.$(sel("sidebar-action"))).isExisting(), false);
    // Keys are handled in order: once Up has moved the selection, Delete has had its turn.
    await b.keys(["Delete"]);
    await b.keys(["ArrowUp"]);
    await until(b, async () => (await b.$(sel("column-entry", other)).getAttribute("aria-selected")) !== "true", "Up did not move the selection");
    assert.equal(await (await b.$(sel("modal-blocked"))).isExisting(), false);
    assert.equal(await (await b.$(sel("modal-trash"))).isExisting(), false);
  });

  test("a nested file and a folder go to the Trash; ancestors shrink at once and agree with a fresh scan", async () => {
    const deep = path.join(data(), "photos/nested/deep.pdf");
    await (await b.$(sel("column-entry", data()))).click();
    await (await b.$(sel("column-entry", path.join(data(), "photos")))).click();
    await (await b.$(sel("column-entry", path.join(data(), "photos/nested")))).click();
    await (await b.$(sel("column-entry", deep))).click();
    await b.keys(["Delete"]);
    await (await b.$(sel("trash-confirm"))).click();
    await until(b, async () => !fs.existsSync(deep), "the file was not moved");
    await until(b, async () => (await columnPaths(b)).at(-1) === path.join(data(), "photos/nested"), "the path did not end at the folder");

    const music = path.join(data(), "music");
    await (await b.$(sel("column-entry", data()))).click();
    await rightClick(b, sel("column-entry", music));
    await (await b.$(sel("menu-trash"))).click();
    await (await b.$(sel("trash-confirm"))).click();
    await until(b, async () => !fs.existsSync(music), "the folder was not moved");
    // The folder leaves the disk before the reply reaches the page: wait for the page too.
    await until(b, async () => (await uiSize(b, music)) === null, "the folder stayed in the view");

    const sizes = await b.execute(() => Object.fromEntries([...document.querySelectorAll('[data-testid="column-entry"]')].map((e) => [e.dataset.path, e.querySelector(".column-entry__size").textContent])));
    const fmt = (n) => {
      const units = ["B", "KB", "MB", "GB"];
      let i = 0;
      while (n >= 1000 && i < units.length - 1) { n /= 1000; i++; }
      return `${Number(n.toFixed(2)).toLocaleString("en")}\u00a0${units[i]}`;
    };
    assert.equal(sizes[data()], fmt(freshSize(data())));
    assert.equal(sizes[path.join(data(), "photos")], fmt(freshSize(path.join(data(), "photos"))));
    assert.equal(await uiSize(b, music), null);

    const listed = execFileSync("trash-list", { encoding: "utf8", env: { ...process.env, XDG_DATA_HOME: app.dirs.dataHome } });
    assert.match(listed, new RegExp(deep.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    assert.match(listed, new RegExp(`${music.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`, "m"));
  });

  test("the stern warning's skip setting is remembered after a restart", async () => {
    const junk = path.join(home, ".config/junk");
    const trashFrom = async (target) => {
      await (await b.$(sel("column-entry", path.join(home, ".config")))).click();
      await (await b.$(sel("column-entry", target))).click();
      await b.keys(["Delete"]);
      await (await b.$(sel("trash-confirm"))).click();
    };
    await trashFrom(junk);
    await (await b.$(sel("modal-sternWarning"))).waitForExist({ timeout: 5000 });
    await (await b.$(sel("stern-skip"))).click();
    await (await b.$(sel("stern-cancel"))).click();
    assert.equal(fs.existsSync(junk), true);

    await app.close();
    app = await startApp({ home, env });
    b = app.browser;
    await (await b.$(sel("scan-home"))).click();
    await until(b, async () => (await scanState(b)) === "results", "no results after restart", 60000);
    await trashFrom(junk);
    await until(b, async () => !fs.existsSync(junk), "the warning was not skipped");
    assert.equal(await (await b.$(sel("modal-sternWarning"))).isExisting(), false);
  });
});
