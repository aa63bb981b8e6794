// The real app in Xvfb: embedded UI, the command bridge, scan events, Trash, and the locked-down view.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke, makeTempDir, recordEvents, recordedEvents, startApp, waitForWindow, writeTree, xdotool } from "../lib/app.mjs";

describe("kelvara app", { timeout: 120000 }, () => {
  let app;
  let browser;
  let fixture;

  before(async () => {
    const home = makeTempDir();
    // Same file system as $XDG_DATA_HOME/Trash, so GIO uses the home Trash.
    fixture = writeTree(path.join(home, "fixture"), {
      "big.bin": Buffer.alloc(40000, 1),
      "notes.txt": "hello",
      docs: { "report.pdf": Buffer.alloc(3000, 2), "old.txt": "x".repeat(1000) },
      'odd "name" \u2028 <script>.txt': "z",
    });
    app = await startApp({ home, env: { LANGUAGE: "C" } });
    browser = app.browser;
  });

  after(async () => {
    await app?.close();
  });

  test("the embedded UI loads from the executable without network", async () => {
    const page = await browser.execute(async () => {
      const res = await fetch("/index.html");
      let outside = "allowed";
      try {
        await fetch("https://example.com/");
      } catch {
        outside = "blocked";
      }
      return {
        href: location.href,
        secure: window.isSecureContext,
        csp: res.headers.get("content-security-policy"),
        type: res.headers.get("content-type"),
        resources: performance.getEntriesByType("resource").map((e) => e.name),
        outside,
      };
    });
    assert.match(page.href, /^kelvara:\/\/app\//);
    assert.equal(page.secure, true);
    assert.match(page.csp, /default-src 'self'/);
    assert.match(page.csp, /connect-src 'self'/);
    assert.match(page.type, /^text\/html/);
    assert.equal(page.outside, "blocked");
    const foreign = page.resources.filter((r) => !r.startsWith("kelvara://app/"));
    assert.deepEqual(foreign, []);
    assert.equal(await browser.getTitle(), "Kelvara");
  });

  test("the page's storage lives in the app's own folder under $XDG_DATA_HOME", async () => {
    await browser.execute(() => localStorage.setItem("e2e-probe", "1"));
    const own = path.join(app.dirs.dataHome, "kelvara");
    assert.equal(fs.existsSync(own), true);
    assert.equal(fs.existsSync(path.join(app.dirs.dataHome, "webkitgtk")), false, "not WebKit's default folder");
  });

  test("commands answer results, and argument errors and unknown names reject before running", async () => {
    // The password database wins over $HOME, as for a sandboxed app whose HOME is its container.
    assert.deepEqual(await invoke(browser, "get_home_dir"), { ok: true, result: os.userInfo().homedir });
    assert.deepEqual(await invoke(browser, "check_app_sandboxed"), { ok: true, result: false });
    assert.deepEqual(await invoke(browser, "get_sentry_environment"), { ok: true, result: "production" });
    assert.deepEqual(await invoke(browser, "get_extension_kind", { ext: "pdf" }), { ok: true, result: "PDF document" });
    assert.deepEqual(await invoke(browser, "check_directory_read_permission", { path: fixture }), { ok: true, result: true });
    // Results keep the key order the back end wrote (checked in the page: WebDriver's transport does not).
    const keys = await browser.execute(async (p) => {
      const bridge = window.webkit.messageHandlers.kelvara;
      const disk = await bridge.postMessage({ cmd: "get_disk_space", args: { path: p } });
      const scan = await bridge.postMessage({ cmd: "start_scan", args: { path: p } });
      return [Object.keys(disk), Object.keys(scan), Object.keys(scan.tree)].map((k) => k.join(","));
    }, fixture);
    assert.deepEqual(keys, [
      "total,available",
      // The scan is kept in the history (on by default), and its reply names its entry there.
      "tree,blocked_time_ms,kept",
      "name,path,is_dir,size,children,file_type,created,modified,type_sizes,dir_count,file_count,disk_size,disk_type_sizes,kind,hard_linked",
    ]);

    const missing = await invoke(browser, "start_scan", {});
    assert.equal(missing.ok, false);
    assert.equal(missing.isError, true, "a rejection is an Error whose message is the text");
    assert.equal(missing.message, "Invalid arguments for command start_scan: missing required key path");
    assert.equal(missing.code, "bad_arguments");

    const wrongType = await invoke(browser, "trash_items", { paths: "not-a-list" });
    assert.equal(wrongType.message, "Invalid arguments for command trash_items: key paths must be an array of strings");

    const unknown = await invoke(browser, "no_such_command", {});
    assert.equal(unknown.message, "Unknown command: no_such_command");
    assert.equal(unknown.code, "unknown_command");

    const commandError = await invoke(browser, "start_scan", { path: path.join(fixture, "missing") });
    assert.deepEqual(commandError, { ok: false, message: "Path does not exist", isError: true, code: "path_not_found" });
  });

  test("a scan pushes scan-started and scan-progress to the page and ends with Scan complete", async () => {
    await recordEvents(browser);
    const res = await invoke(browser, "start_scan", { path: fixture });
    assert.equal(res.ok, true, res.message);
    assert.equal(res.result.tree.path, fixture);
    assert.equal(res.result.tree.file_count, 5);

    // Events are evaluated in the page before the reply resolves.
    const events = await recordedEvents(browser);
    const names = events.map((e) => e.event);
    assert.equal(names[0], "scan-started");
    assert.equal(events[0].payload, null);
    const last = events.at(-1);
    assert.equal(last.event, "scan-progress");
    assert.equal(last.payload.current_path, "Scan complete");
    assert.equal(last.payload.bytes_scanned, 44006);
    assert.equal(last.payload.top_level_done, last.payload.top_level_total);

    // A file name with quotes, a line separator and "<script>" arrives intact.
    const odd = res.result.tree.children.find((c) => c.name.startsWith("odd"));
    assert.equal(odd.name, 'odd "name" \u2028 <script>.txt');
  });

  test("trash_items moves a file to the freedesktop Trash and drops it from the tree", async () => {
    const target = path.join(fixture, "docs", "report.pdf");
    const before = await invoke(browser, "get_directory_children", { path: fixture });
    const docsBefore = before.result.find((c) => c.name === "docs");

    assert.deepEqual(await invoke(browser, "trash_items", { paths: [target] }), { ok: true, result: null });
    assert.equal(fs.existsSync(target), false);
    const trash = path.join(app.dirs.dataHome, "Trash");
    assert.equal(fs.existsSync(path.join(trash, "files", "report.pdf")), true);
    const info = fs.readFileSync(path.join(trash, "info", "report.pdf.trashinfo"), "utf8");
    assert.match(info, /^\[Trash Info\]/);
    assert.equal(decodeURIComponent(info.match(/^Path=(.*)$/m)[1]), target);

    const docs = await invoke(browser, "get_directory_children", { path: path.join(fixture, "docs") });
    assert.deepEqual(docs.result.map((c) => c.name), ["old.txt"]);
    const after = await invoke(browser, "get_directory_children", { path: fixture });
    const docsAfter = after.result.find((c) => c.name === "docs");
    assert.equal(docsAfter.size, docsBefore.size - 3000);
  });

  test("select_directory opens the folder picker: a typed folder is the result, a cancel is null", async () => {
    const chosen = path.join(fixture, "docs");
    const accepted = invoke(browser, "select_directory", { defaultPath: fixture });
    let dialog = await waitForWindow("Select Folder to Scan");
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "--clearmodifiers", "ctrl+l");
    xdotool("type", "--delay", "10", chosen);
    xdotool("key", "Return");
    assert.deepEqual(await accepted, { ok: true, result: chosen });

    const cancelled = invoke(browser, "select_directory", { defaultPath: null });
    dialog = await waitForWindow("Select Folder to Scan");
    xdotool("windowfocus", "--sync", dialog);
    xdotool("key", "Escape");
    assert.deepEqual(await cancelled, { ok: true, result: null });
  });

  test("the view refuses to leave the app and to open windows", async () => {
    const opened = await browser.execute(() => window.open("https://example.com/") === null);
    assert.equal(opened, true);
    await browser.execute(() => {
      window.__stillHere = true;
      location.href = "https://example.com/";
    });
    await new Promise((r) => setTimeout(r, 1000));
    const state = await browser.execute(() => ({ href: location.href, still: window.__stillHere === true }));
    assert.match(state.href, /^kelvara:\/\/app\//);
    assert.equal(state.still, true);
    assert.equal((await browser.getWindowHandles()).length, 1);
  });
});
