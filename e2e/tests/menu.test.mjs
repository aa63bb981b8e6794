// The native menu in the real window under a window manager: shortcuts pressed with xdotool, items that
// follow update_menu_state, text fields that keep their editing keys, a language chosen from the menu, and
// Quit.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fakeUserDatabase, invoke, makeTempDir, NSS_WRAPPER, recordEvents, recordedEvents, repoRoot, slowWalk, startApp, startWindowManager, waitForWindow, waitForWindowGone, waitUntil, writeTree, xdotool } from "../lib/app.mjs";

const until = (browser, fn, timeoutMsg, timeout = 10000) => browser.waitUntil(fn, { timeout, interval: 50, timeoutMsg });

describe("native menu", { timeout: 300000, skip: !fs.existsSync(NSS_WRAPPER) && "libnss-wrapper is not installed" }, () => {
  let wm;
  let app;
  let browser;
  let win;
  let home;
  let slow;

  // Keys go to the focused window, as a user's would; WebDriver's key actions never reach GTK.
  const press = (...keys) => {
    xdotool("windowfocus", "--sync", win);
    xdotool("key", "--clearmodifiers", ...keys);
  };
  const menuEvents = async () => (await recordedEvents(browser)).map((e) => e.event).filter((n) => n.startsWith("menu-"));
  const clearEvents = () => browser.execute(() => (window.__kelvaraEvents.length = 0));
  // Key presses are handled in order, so once the marker's event is in, every earlier press has had its turn.
  const pressThenMark = async (...keys) => {
    await clearEvents();
    press(...keys, "ctrl+a");
    await until(browser, async () => (await menuEvents()).includes("menu-select-all"), `no menu event after ${keys}`);
    return (await menuEvents()).filter((n) => n !== "menu-select-all");
  };
  const scanState = () => browser.execute(() => document.querySelector('[data-testid="app-root"]')?.dataset.scanState);
  const exists = (testId) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, testId);
  const setMenuState = (hasSelection, hasSingleSelection) => invoke(browser, "update_menu_state", { hasSelection, hasSingleSelection });

  before(async () => {
    wm = await startWindowManager();
    home = makeTempDir("kelvara-home-");
    writeTree(home, { "notes.txt": "hello", docs: { "a.pdf": Buffer.alloc(3000, 1) } });
    const users = fakeUserDatabase(home);
    slow = slowWalk(users);
    app = await startApp({ home, env: { LANGUAGE: "C", ...users, ...slow.env } });
    browser = app.browser;
    win = await waitForWindow("Kelvara");
    await recordEvents(browser);
  });

  after(async () => {
    await app?.close();
    wm?.kill();
  });

  test("the File items follow update_menu_state, and a disabled item ignores its shortcut", async () => {
    const itemKeys = ["ctrl+o", "ctrl+r", "ctrl+alt+c", "ctrl+BackSpace"];
    assert.deepEqual(await pressThenMark(...itemKeys), [], "the File items start disabled");

    assert.equal((await setMenuState(true, false)).ok, true);
    assert.deepEqual(await pressThenMark(...itemKeys), ["menu-move-to-trash"]);

    assert.deepEqual(await setMenuState(true, true), { ok: true, result: null });
    assert.deepEqual(await pressThenMark(...itemKeys), ["menu-open", "menu-reveal", "menu-copy-path", "menu-move-to-trash"]);

    await setMenuState(false, false);
    assert.deepEqual(await pressThenMark(...itemKeys), []);
  });

  test("a focused text field keeps Ctrl+A and Ctrl+BackSpace; other shortcuts still reach the menu", async () => {
    await setMenuState(true, true);
    await browser.execute(() => {
      const input = document.createElement("input");
      input.id = "menu-test-field";
      input.value = "alpha beta";
      input.style.cssText = "position:fixed;top:0;left:0;z-index:99999";
      document.body.append(input);
      input.focus();
      input.setSelectionRange(10, 10);
    });
    await clearEvents();
    press("ctrl+BackSpace");
    await until(browser, () => browser.execute(() => document.getElementById("menu-test-field").value === "alpha "), "Ctrl+BackSpace did not delete the word");
    press("ctrl+a");
    await until(browser, () => browser.execute(() => {
      const f = document.getElementById("menu-test-field");
      return f.selectionStart === 0 && f.selectionEnd === f.value.length;
    }), "Ctrl+A did not select the field's text");
    // In an empty field the word deletion has nothing to do and still never reaches the menu; the next
    // key still types. Ctrl+O is no editing key: it opens, field or not.
    await browser.execute(() => (document.getElementById("menu-test-field").value = ""));
    press("ctrl+BackSpace", "x", "ctrl+o");
    await until(browser, async () => (await menuEvents()).includes("menu-open"), "Ctrl+O did not reach the menu");
    assert.deepEqual(await menuEvents(), ["menu-open"]);
    // The menu answers in this process at once; the typed key reaches the page on its own time.
    await until(browser, () => browser.execute(() => document.getElementById("menu-test-field").value === "x"), "the x was not typed");

    await browser.execute(() => document.getElementById("menu-test-field").remove());
    assert.deepEqual(await pressThenMark("ctrl+BackSpace"), ["menu-move-to-trash"], "without a field the keys are the menu's again");
    await setMenuState(false, false);
  });

  test("the shortcuts run their actions: settings, folder picker, scan home, whole disk", async () => {
    press("ctrl+comma");
    await until(browser, () => exists("modal-settings"), "Ctrl+, did not open the settings");
    press("Escape");
    await until(browser, async () => !(await exists("modal-settings")), "the settings stayed open");

    press("ctrl+shift+o");
    const picker = await waitForWindow("Select Folder to Scan");
    xdotool("windowfocus", "--sync", picker);
    xdotool("key", "Escape");
    await waitForWindowGone("Select Folder to Scan");
    assert.equal(await scanState(), "welcome");

    press("ctrl+h");
    await until(browser, async () => (await scanState()) === "results", "Ctrl+H did not scan the home folder", 30000);

    // The whole disk, walked slowly, is still being scanned when Cancel is clicked, however fast the machine.
    fs.writeFileSync(slow.hold, "");
    press("ctrl+d");
    await until(browser, async () => (await scanState()) === "scanning", "Ctrl+D did not start a scan");
    assert.equal(await browser.execute(() => document.querySelector('[data-testid="scan-target"]')?.textContent), "/");
    await (await browser.$('[data-testid="cancel-scan"]')).click();
    await until(browser, async () => (await scanState()) === "welcome", "the whole-disk scan did not cancel", 15000);
    fs.rmSync(slow.hold);
  });

  test("a language chosen from the menu changes the UI's language", async () => {
    const de = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/i18n/de.json"), "utf8"));
    const en = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/i18n/en.json"), "utf8"));
    const button = () => browser.execute(() => document.querySelector('[data-testid="scan-home"]')?.textContent ?? "");
    assert.ok((await button()).includes(en.scan_home), await button());
    await clearEvents();
    // F10 opens the first menu; Left wraps round to the last one, Language; German is its fourth item.
    press("F10", "Left", "Down", "Down", "Down", "Down", "Return");
    await until(browser, async () => (await recordedEvents(browser)).some((e) => e.event === "menu-change-lang"), "no language event");
    assert.deepEqual((await recordedEvents(browser)).filter((e) => e.event === "menu-change-lang"), [{ event: "menu-change-lang", payload: "de" }]);
    await until(browser, async () => (await button()).includes(de.scan_home), "the UI stayed in English");
    assert.equal(await browser.execute(() => localStorage.getItem("kelvara-language")), "de");
  });

  test("on the results screen: Select All, the File items follow the selection, Copy Full Path, Move to Trash", async () => {
    const entry = (p) => `[data-testid="column-entry"][data-path="${p}"]`;
    const selected = () =>
      browser.execute(() => [...document.querySelectorAll('[data-testid="column-entry"][aria-selected="true"]')].map((e) => e.dataset.path).sort());
    press("ctrl+h");
    await until(browser, async () => (await scanState()) === "results", "Ctrl+H did not scan the home folder", 30000);
    await (await browser.$('[data-testid="view-column"]')).click();
    const notes = path.join(home, "notes.txt");
    await (await browser.$(entry(notes))).waitForExist({ timeout: 5000 });
    assert.deepEqual(await selected(), [], "after a scan the root alone is selected");

    // The root alone: the item commands stay disabled.
    assert.deepEqual(await pressThenMark("ctrl+o", "ctrl+r", "ctrl+alt+c"), []);
    // ...and the marker, Select All, took every child of the open folder.
    const children = await browser.execute(
      (home) => [...document.querySelectorAll(`[data-testid="column"][data-path="${home}"] [data-testid="column-entry"]`)].map((e) => e.dataset.path).sort(),
      home,
    );
    assert.ok(children.includes(notes) && children.includes(path.join(home, "docs")), JSON.stringify(children));
    await until(browser, async () => (await selected()).join() === children.join(), "Ctrl+A did not select the folder's items");

    await (await browser.$(entry(notes))).click();
    await browser.execute(() => {
      const input = document.createElement("input");
      input.id = "menu-paste-field";
      input.style.cssText = "position:fixed;top:0;left:0;z-index:99999";
      document.body.append(input);
    });
    // The menu follows the click a moment later, and the copy is written asynchronously: copy and paste
    // until the path has arrived.
    await until(browser, async () => {
      await browser.execute(() => document.activeElement?.blur());
      press("ctrl+alt+c");
      await browser.execute(() => {
        const f = document.getElementById("menu-paste-field");
        f.value = "";
        f.focus();
      });
      press("ctrl+v");
      return (await browser.execute(() => document.getElementById("menu-paste-field").value)) === notes;
    }, "Copy Full Path did not put the file's path on the clipboard");
    await browser.execute(() => {
      document.getElementById("menu-paste-field").remove();
      document.activeElement?.blur();
    });

    press("ctrl+BackSpace");
    await (await browser.$('[data-testid="trash-confirm"]')).waitForExist({ timeout: 5000 });
    await (await browser.$('[data-testid="trash-confirm"]')).click();
    await until(browser, async () => !fs.existsSync(notes), "Move to Trash did not move the file");
    await until(browser, async () => !(await (await browser.$(entry(notes))).isExisting()), "the file stayed in the view");
  });

  test("Ctrl+Q closes the window and ends the process", async () => {
    const pid = Number(xdotool("getwindowpid", win));
    assert.ok(fs.existsSync(`/proc/${pid}`));
    press("ctrl+q");
    const ended = () => {
      try {
        // A process that has exited but not yet been collected by its parent counts as ended.
        return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
      } catch {
        return true;
      }
    };
    await waitUntil(ended, "the app is still running");
    assert.throws(() => xdotool("search", "--onlyvisible", "--name", "^Kelvara$"));
  });
});
