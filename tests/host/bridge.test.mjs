// `kelvara bridge --stdio` as a process: the same commands, modes and texts as the app, over JSON lines.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, test } from "node:test";

import { BIN, Bridge, chain, failure, fsType, running, tempDir, writeTree } from "./bridge_process.mjs";

describe("kelvara bridge --stdio", { timeout: 120000 }, () => {
  // A failed assertion leaves its bridge running; end it so the suite does not hang.
  afterEach(() => {
    for (const proc of running) proc.kill("SIGKILL");
  });

  test("argument errors name the argument and the command; unknown names are refused", async () => {
    const b = new Bridge();
    const cases = [
      ["start_scan", {}, "Invalid arguments for command start_scan: missing required key path"],
      ["start_scan", { path: 1 }, "Invalid arguments for command start_scan: key path must be a string"],
      ["start_scan", { path: "/", oneFileSystem: "yes" }, "Invalid arguments for command start_scan: key oneFileSystem must be a boolean or null"],
      ["start_scan", { path: "/", exclude: "*.o" }, "Invalid arguments for command start_scan: key exclude must be an array of strings or null"],
      ["start_scan", { path: "/", exclude: ["ok", "[oops"] }, 'Invalid exclude pattern "[oops": a "[" is never closed'],
      ["get_directory_children", { Path: "/" }, "Invalid arguments for command get_directory_children: missing required key path"],
      ["trash_items", { paths: "/x" }, "Invalid arguments for command trash_items: key paths must be an array of strings"],
      ["open_item", { paths: ["/x"] }, "Invalid arguments for command open_item: missing required key path"],
      ["quicklook_item", { paths: [null] }, "Invalid arguments for command quicklook_item: key paths must be an array of strings"],
      ["select_directory", { defaultPath: false }, "Invalid arguments for command select_directory: key defaultPath must be a string or null"],
      ["check_directory_read_permission", [], "Invalid arguments for command check_directory_read_permission: expected an object of named arguments"],
      ["get_extension_kind", undefined, "Invalid arguments for command get_extension_kind: missing required key ext"],
      ["update_menu_state", { hasSelection: "yes", hasSingleSelection: true }, "Invalid arguments for command update_menu_state: key hasSelection must be a boolean"],
      ["Start_Scan", { path: "/" }, "Unknown command: Start_Scan"],
    ];
    for (const [cmd, args, error] of cases) {
      const code = error.startsWith("Unknown command") ? "unknown_command" : "bad_arguments";
      assert.deepEqual(await b.call(cmd, args), { id: b.nextId - 1, ok: false, error, code }, `${cmd} ${JSON.stringify(args)}`);
    }
    assert.equal(await b.close(), 0);
  });

  test("malformed lines get an error line and the bridge keeps serving", async () => {
    const b = new Bridge();
    for (const raw of ["this is not json", "[1,2,3]", '{"id":"a"}', '{"id":"b","cmd":42}', "   ", '{"id":"c","cmd":"get_sentry_environment"}']) {
      b.sendRaw(raw);
    }
    await b.waitFor((l) => l.id === "c");
    assert.deepEqual(b.lines, [
      { id: null, ok: false, error: "Malformed request: not valid JSON", code: "bad_request" },
      { id: null, ok: false, error: "Malformed request: expected a JSON object", code: "bad_request" },
      { id: "a", ok: false, error: 'Malformed request: "cmd" must be a string', code: "bad_request" },
      { id: "b", ok: false, error: 'Malformed request: "cmd" must be a string', code: "bad_request" },
      { id: "c", ok: true, result: "production" },
    ]);
    assert.equal(await b.close(), 0);
  });

  test("get_duplicate_files: a folder, the scanned tree (path null), and nothing before a scan", async () => {
    const dir = tempDir();
    const copy = "k".repeat(1 << 20);
    const root = writeTree(path.join(dir, "root"), { "a.bin": copy, sub: { "b.bin": copy }, "c.bin": "c".repeat(1 << 20) });
    const b = new Bridge();
    assert.deepEqual((await b.call("get_duplicate_files", { path: null })).result, []);
    assert.deepEqual((await b.call("get_duplicate_files", {})).result, [], "an absent path is null");
    assert.match((await b.call("get_duplicate_files", { path: 3 })).error, /^Invalid arguments for command get_duplicate_files: /);
    const expected = [{ size: 1 << 20, files: [path.join(root, "a.bin"), path.join(root, "sub", "b.bin")] }];
    const shape = (groups) => groups.map((g) => ({ size: g.size, files: g.files.map((f) => f.path).sort() }));
    const fresh = await b.call("get_duplicate_files", { path: root });
    assert.deepEqual(shape(fresh.result), expected);
    assert.deepEqual(Object.keys(fresh.result[0].files[0]), ["path", "name", "size", "modified"]);
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    assert.deepEqual(shape((await b.call("get_duplicate_files", { path: null })).result), expected);
    assert.deepEqual((await b.call("cancel_duplicate_files")).result, null);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("every request is answered exactly once, also while replies from pool threads overlap the reading", async () => {
    const b = new Bridge();
    const n = 600;
    // trash_items writes its diagnostics to stderr from a pool thread while others write replies.
    const requests = [
      ["get_disk_space", { path: "/" }],
      ["get_directory_children", { path: "/" }],
      ["trash_items", { paths: [] }],
    ];
    // Sent in small bursts, so the reading thread keeps reading while pool threads write replies.
    for (let i = 1; i <= n; i++) {
      const [cmd, args] = requests[i % requests.length];
      b.sendRaw(JSON.stringify({ id: i, cmd, args }));
      if (i % 20 === 0) await b.waitFor((l) => l.id === i - 10);
    }
    await b.waitFor(() => b.lines.filter((l) => l.id !== undefined).length >= n);
    assert.equal(await b.close(), 0);
    const ids = b.lines.map((l) => l.id).sort((x, y) => x - y);
    assert.deepEqual(ids, Array.from({ length: n }, (_, i) => i + 1));
  });

  test("a scan sends scan-started, then the final progress, then the reply; the tree answers queries", async () => {
    const dir = tempDir();
    const root = writeTree(path.join(dir, "root"), { "a.txt": "12345", sub: { "b.mp3": "1234567890" } });
    const b = new Bridge();
    assert.deepEqual(await b.call("get_directory_children", { path: root }), { id: 1, ok: false, error: "Directory not found or scan not initialized", code: "not_in_scan" });
    assert.deepEqual(await b.call("start_scan", { path: path.join(root, "nope") }), { id: 2, ok: false, error: "Path does not exist", code: "path_not_found" });
    const notDir = await b.call("start_scan", { path: path.join(root, "a.txt") });
    assert.match(notDir.error, /^Failed to read root directory: \S/);
    assert.equal(notDir.code, "unreadable");

    // The settings' exclusion list leaves entries out of the scan.
    const skipped = await b.call("start_scan", { path: root, oneFileSystem: true, exclude: ["*.mp3"] });
    assert.equal(skipped.ok, true, skipped.error);
    assert.equal(skipped.result.tree.size, 5);

    const from = b.lines.length;
    const reply = await b.call("start_scan", { path: root });
    const tail = b.lines.slice(from);
    assert.deepEqual(tail[0], { event: "scan-started", payload: null });
    const final = tail.at(-2);
    assert.equal(final.event, "scan-progress");
    assert.deepEqual(Object.keys(final.payload), ["current_path", "files_scanned", "bytes_scanned", "top_level_total", "top_level_done"]);
    assert.equal(final.payload.current_path, "Scan complete");
    assert.equal(final.payload.bytes_scanned, 15);
    assert.equal(tail.at(-1), reply);
    assert.equal(reply.ok, true);
    // Kept in the history (on unless asked otherwise), the reply names the scan's own entry there.
    assert.deepEqual(Object.keys(reply.result), ["tree", "blocked_time_ms", "kept"]);
    assert.deepEqual(Object.keys(reply.result.kept), ["file", "taken_at"]);
    assert.equal(reply.result.tree.size, 15);
    // The file is put in place after the reply; reading the history waits for it.
    const history = (await b.call("get_scan_history", { path: root })).result;
    assert.equal(history[0].file, reply.result.kept.file);
    assert.ok(fs.existsSync(reply.result.kept.file));

    const children = await b.call("get_directory_children", { path: path.join(root, "sub") });
    assert.deepEqual(children.result.map((c) => [c.name, c.path, c.file_type]), [["b.mp3", path.join(root, "sub", "b.mp3"), "Audio"]]);
    assert.deepEqual((await b.call("clear_scan_state")).result, null);
    assert.equal((await b.call("get_directory_children", { path: root })).error, "Directory not found or scan not initialized");
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("cancel_scan and queries are answered while a scan runs; a cancelled scan leaves no tree", async () => {
    const dir = tempDir();
    const root = path.join(dir, "root");
    for (let i = 0; i < 3000; i++) {
      const d = path.join(root, `d${i % 50}`, `e${i}`);
      fs.mkdirSync(d, { recursive: true });
      for (let j = 0; j < 4; j++) fs.writeFileSync(path.join(d, `f${j}`), "");
    }
    const b = new Bridge();
    // A cancel only counts once the scan has started (a new scan clears the flag), so it is sent after
    // "scan-started"; a query is answered while the walk runs if its reply comes before the scan's. A walk
    // that still wins either race returns its tree: try again rather than flake. The cancel's own reply
    // may come before or after the scan's (the cancel is what ends the scan), so its order is not asserted.
    let scanAt;
    let served = false;
    for (let attempt = 0, from = 0; attempt < 8; attempt++) {
      b.sendRaw(JSON.stringify({ id: `scan${attempt}`, cmd: "start_scan", args: { path: root } }));
      await b.waitFor((l) => l.event === "scan-started", from);
      b.sendRaw(JSON.stringify({ id: `disk${attempt}`, cmd: "get_disk_space", args: { path: root } }));
      const firstAt = await b.waitFor((l) => l.id === `disk${attempt}` || l.id === `scan${attempt}`, from);
      served = b.lines[firstAt].id === `disk${attempt}`;
      b.sendRaw(JSON.stringify({ id: `cancel${attempt}`, cmd: "cancel_scan" }));
      scanAt = await b.waitFor((l) => l.id === `scan${attempt}`, from);
      const diskAt = await b.waitFor((l) => l.id === `disk${attempt}`, from);
      const cancelAt = await b.waitFor((l) => l.id === `cancel${attempt}`, from);
      from = Math.max(scanAt, diskAt, cancelAt) + 1;
      if (served && b.lines[scanAt].result?.tree === null) break;
    }
    assert.ok(served, "a query was served while the scan was running");
    const reply = b.lines[scanAt];
    assert.deepEqual(reply, { id: reply.id, ok: true, result: { tree: null, blocked_time_ms: 0 } });
    assert.equal((await b.call("get_directory_children", { path: root })).error, "Directory not found or scan not initialized");
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("trash_items moves a fixture file to the freedesktop Trash and out of the tree", async () => {
    const home = tempDir();
    const dataHome = path.join(home, ".local/share");
    const root = writeTree(path.join(home, "root"), { keep: "k", docs: { "old report.pdf": "x".repeat(100), "b.txt": "bb" } });
    const b = new Bridge({ HOME: home, XDG_DATA_HOME: dataHome });
    await b.call("start_scan", { path: root });
    const target = path.join(root, "docs", "old report.pdf");
    const gone = path.join(root, "docs", "never-there");
    assert.deepEqual(await b.call("trash_items", { paths: [target, gone] }), { id: 2, ok: true, result: null });

    assert.equal(fs.existsSync(target), false);
    assert.equal(fs.readFileSync(path.join(dataHome, "Trash/files/old report.pdf"), "utf8"), "x".repeat(100));
    const info = fs.readFileSync(path.join(dataHome, "Trash/info/old report.pdf.trashinfo"), "utf8");
    assert.equal(decodeURIComponent(info.match(/^Path=(.*)$/m)[1]), target);
    assert.match(info, /^DeletionDate=\d{4}-\d\d-\d\dT/m);

    const docs = await b.call("get_directory_children", { path: path.join(root, "docs") });
    assert.deepEqual(docs.result.map((c) => c.name), ["b.txt"]);
    const top = await b.call("get_directory_children", { path: root });
    assert.deepEqual(top.result.map((c) => [c.name, c.size]), [["docs", 2], ["keep", 1]]);

    assert.match(b.stderr, /^DEBUG: trash_items called with paths: \[".*old report\.pdf", ".*never-there"\]$/m);
    assert.match(b.stderr, /^DEBUG: path DOES NOT exist: ".*never-there"$/m);
    assert.equal(await b.close(), 0);
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("names that read the same: each carries its bytes, and the bytes move exactly the one meant", async () => {
    const home = tempDir();
    const dataHome = path.join(home, ".local/share");
    const root = writeTree(path.join(home, "root"), { "plain.txt": "p", dups: {} });
    const raw = (...parts) => Buffer.concat(parts.map((p) => (typeof p === "string" ? Buffer.from(p) : Buffer.from(p))));
    // "a\xfe" and "a\xff" both read "a\uFFFD"; so do two equal 1 MiB copies in dups/.
    const fe = raw(root, "/a", [0xfe]);
    const ff = raw(root, "/a", [0xff]);
    fs.writeFileSync(fe, "fe-fe");
    fs.writeFileSync(ff, "ff");
    const copy = "c".repeat(1 << 20);
    fs.writeFileSync(raw(root, "/dups/c", [0xfe]), copy);
    fs.writeFileSync(raw(root, "/dups/c", [0xff]), copy);
    const text = path.join(root, "a\uFFFD");
    const b64 = (buf) => buf.toString("base64");
    const names = () => fs.readdirSync(root, { encoding: "buffer" }).map((n) => n.toString("hex")).sort();
    const b = new Bridge({ HOME: home, XDG_DATA_HOME: dataHome });
    assert.equal((await b.call("start_scan", { path: root, keepHistory: false })).ok, true);

    const listed = (await b.call("get_directory_children", { path: root })).result;
    const twins = listed.filter((c) => c.name === "a\uFFFD");
    assert.deepEqual(twins.map((c) => [c.path, c.size, c.pathBytes]).sort(), [[text, 2, b64(ff)], [text, 5, b64(fe)]]);
    assert.equal("pathBytes" in listed.find((c) => c.name === "plain.txt"), false);
    const groups = (await b.call("get_duplicate_files", { path: null })).result;
    assert.deepEqual(groups[0].files.map((f) => f.pathBytes).sort(), [b64(raw(root, "/dups/c", [0xfe])), b64(raw(root, "/dups/c", [0xff]))]);

    // Bytes that are not the text's, or not one per path, are a bad argument and touch nothing.
    const other = b64(Buffer.from(path.join(root, "plain.txt")));
    const bad = [
      ["open_item", { path: text, pathBytes: other }, "key pathBytes must be null or Base64 of the bytes of path"],
      ["quicklook_preview", { path: text, pathBytes: "not base64!" }, "key pathBytes must be null or Base64 of the bytes of path"],
      ["quicklook_preview", { path: text, pathBytes: b64(Buffer.from("a\xff", "latin1")) }, "key pathBytes must be null or Base64 of the bytes of path"],
      ["trash_items", { paths: [text], pathsBytes: [other] }, "key pathsBytes must be null or Base64 of the bytes of each path of paths"],
      ["trash_items", { paths: [text, text], pathsBytes: [b64(fe)] }, "key pathsBytes must be null or an array with one entry per path of paths"],
      ["trash_items", { paths: [text], pathsBytes: [1] }, "key pathsBytes must be an array of strings and nulls, or null"],
      ["paths_exist", { paths: [text], pathsBytes: [b64(raw(root, "/a\0", [0xfe]))] }, "key pathsBytes must be null or Base64 of the bytes of each path of paths"],
      ["get_directory_children", { path: root, pathBytes: b64(fe) }, "key pathBytes must be null or Base64 of the bytes of path"],
    ];
    for (const [cmd, args, why] of bad) {
      assert.deepEqual(failure(await b.call(cmd, args)), ["bad_arguments", `Invalid arguments for command ${cmd}: ${why}`], `${cmd} ${JSON.stringify(args)}`);
    }
    // The text alone names two items: refused before anything moves.
    const plain = path.join(root, "plain.txt");
    const refused = await b.call("trash_items", { paths: [plain, text] });
    assert.equal(refused.code, "trash_failed");
    assert.match(refused.error, /matches 2 items whose names read the same/);
    assert.deepEqual(names(), ["61fe", "61ff", "64757073", "706c61696e2e747874"]);

    assert.deepEqual((await b.call("paths_exist", { paths: [text, text], pathsBytes: [b64(fe), b64(ff)] })).result, [true, true]);
    assert.deepEqual(await b.call("trash_items", { paths: [plain, text], pathsBytes: [null, b64(fe)] }), { id: b.nextId - 1, ok: true, result: null });
    assert.deepEqual(names(), ["61ff", "64757073"], "exactly the one named by its bytes went, with the plain one");
    assert.deepEqual(fs.readdirSync(path.join(dataHome, "Trash/files"), { encoding: "buffer" }).map((n) => n.toString("hex")).sort(), ["61fe", "706c61696e2e747874"]);
    assert.equal(fs.readFileSync(ff, "utf8"), "ff");
    assert.deepEqual((await b.call("paths_exist", { paths: [text, text, text], pathsBytes: [b64(fe), b64(ff), null] })).result, [false, true, true]);
    const after = (await b.call("get_directory_children", { path: root })).result;
    assert.deepEqual(after.map((c) => [c.name, c.pathBytes ?? null]), [["dups", null], ["a\uFFFD", b64(ff)]]);
    // Now the text reads as one item of the tree: it moves by the bytes the tree holds.
    assert.deepEqual((await b.call("trash_items", { paths: [text] })).result, null);
    assert.equal(fs.existsSync(ff), false);
    assert.equal(await b.close(), 0);
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("a path with a NUL names nothing: no shorter path is trashed, opened, previewed or read", async () => {
    const home = tempDir();
    const dataHome = path.join(home, ".local/share");
    const root = writeTree(path.join(home, "root"), { victim: { "keep.txt": "k" }, "other.txt": "o" });
    const victim = path.join(root, "victim");
    const b = new Bridge({ HOME: home, XDG_DATA_HOME: dataHome });
    await b.call("start_scan", { path: root });
    const cut = `${victim}\u0000/keep.txt`;
    assert.deepEqual((await b.call("trash_items", { paths: [cut] })).result, null);
    assert.equal(fs.existsSync(path.join(victim, "keep.txt")), true, "the folder before the NUL stays where it is");
    assert.equal(fs.existsSync(path.join(dataHome, "Trash/files/victim")), false);
    const top = await b.call("get_directory_children", { path: root });
    assert.deepEqual(top.result.map((c) => c.name).sort(), ["other.txt", "victim"]);
    assert.deepEqual(failure(await b.call("open_item", { path: cut })), ["path_not_found", "Path does not exist"]);
    assert.deepEqual(failure(await b.call("quicklook_preview", { path: cut })), ["preview_failed", "Failed to trigger QuickLook: No such file or directory"]);
    assert.deepEqual((await b.call("quicklook_item", { paths: [cut] })).result, null);
    assert.equal((await b.call("check_directory_read_permission", { path: `${root}\u0000/victim` })).result, false);
    assert.equal(await b.close(), 0);
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("a path with no Trash fails the whole request before anything moves", { skip: fsType("/dev/shm") !== "tmpfs" && "no tmpfs at /dev/shm" }, async () => {
    const home = tempDir();
    const onDisk = writeTree(path.join(home, "root"), { "a.txt": "a" });
    const shm = fs.mkdtempSync("/dev/shm/kelvara-bridge-");
    const onTmpfs = path.join(shm, "b.txt");
    fs.writeFileSync(onTmpfs, "b");
    const b = new Bridge({ HOME: home, XDG_DATA_HOME: path.join(home, ".local/share") });
    const reply = await b.call("trash_items", { paths: [path.join(onDisk, "a.txt"), onTmpfs] });
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^Failed to move to Trash: \S/);
    assert.equal(reply.code, "trash_failed");
    assert.equal(fs.existsSync(path.join(onDisk, "a.txt")), true, "the first path was not moved either");
    assert.equal(fs.existsSync(onTmpfs), true, "never deleted outright");
    assert.equal(await b.close(), 0);
    fs.rmSync(shm, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("environment facts and the sandbox rules", async () => {
    const home = tempDir();
    const plain = new Bridge();
    assert.equal((await plain.call("check_app_sandboxed")).result, false);
    assert.equal((await plain.call("check_directory_read_permission", { path: home })).result, true);
    assert.equal((await plain.call("check_directory_read_permission", { path: path.join(home, "none") })).result, false);
    assert.equal((await plain.call("get_home_dir")).result, os.userInfo().homedir);
    assert.equal((await plain.call("get_extension_kind", { ext: "pdf" })).result, "PDF document");
    assert.equal((await plain.call("get_sentry_environment")).result, "production");
    assert.deepEqual(Object.keys((await plain.call("get_disk_space", { path: home })).result), ["total", "available"]);
    assert.deepEqual(failure(await plain.call("get_disk_space", { path: path.join(home, "none") })),
      ["disk_space_failed", "Failed to query disk space via statvfs"]);
    assert.deepEqual(failure(await plain.call("open_item", { path: path.join(home, "none") })), ["path_not_found", "Path does not exist"]);
    assert.deepEqual(failure(await plain.call("select_directory", { defaultPath: null })),
      ["unavailable", "Command select_directory needs the application window and is not available here"]);
    assert.deepEqual((await plain.call("quicklook_item", { paths: [] })).result, null);
    assert.deepEqual(failure(await plain.call("relaunch_app")),
      ["unavailable", "Command relaunch_app needs the application window and is not available here"]);
    assert.deepEqual(failure(await plain.call("check_for_update", { headers: { "x-include-beta": "false" } })),
      ["unavailable", "Command check_for_update is not available: updates are not enabled here"]);
    assert.equal(await plain.close(), 0);

    const sandboxed = new Bridge({ APP_SANDBOX_CONTAINER_ID: "" });
    assert.equal((await sandboxed.call("check_app_sandboxed")).result, true);
    assert.equal((await sandboxed.call("check_directory_read_permission", { path: "/" })).result, false);
    assert.equal((await sandboxed.call("check_directory_read_permission", { path: home })).result, home.includes("/tmp/"));
    assert.deepEqual(failure(await sandboxed.call("trash_items", { paths: [path.join(home, "x"), "/Library/Fonts/a.ttf"] })),
      ["trash_failed", "Failed to move to Trash: Permission denied"]);
    assert.equal(await sandboxed.close(), 0);
    fs.rmSync(home, { recursive: true, force: true });
  });

  test("--version prints the one version, the one in ui/package.json", () => {
    const { version } = JSON.parse(fs.readFileSync(new URL("../../ui/package.json", import.meta.url), "utf8"));
    assert.equal(execFileSync(BIN, ["--version"], { encoding: "utf8" }), `${version}\n`);
  });

  test("open, reveal and preview answer null or their own error prefix, never hang", async () => {
    // Which desktop services exist differs between machines; the texts around them do not.
    const dir = tempDir();
    const file = path.join(writeTree(path.join(dir, "root"), { "a.txt": "a" }), "a.txt");
    const b = new Bridge();
    const cases = [
      ["open_item", { path: file }, "Failed to open item: ", "open_failed"],
      ["quicklook_item", { paths: [file] }, "Failed to reveal item in Finder: ", "reveal_failed"],
      ["quicklook_preview", { path: file }, "Failed to trigger QuickLook: ", "preview_failed"],
    ];
    for (const [cmd, args, prefix, code] of cases) {
      const reply = await b.call(cmd, args);
      if (reply.ok) assert.equal(reply.result, null, cmd);
      else {
        assert.ok(reply.error.startsWith(prefix) && reply.error.length > prefix.length, `${cmd}: ${reply.error}`);
        assert.equal(reply.code, code, cmd);
      }
    }
    assert.equal(fs.existsSync(file), true);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("a chain 10,000 folders deep scans whole under a limit of 256 descriptors", async () => {
    const depth = 10000;
    // Memory-backed where possible: removing 10,000 folders from a busy disk takes minutes.
    const dir = fs.mkdtempSync(path.join(fs.existsSync("/dev/shm") ? "/dev/shm" : os.tmpdir(), "kelvara-chain-"));
    const root = path.join(dir, "root");
    fs.mkdirSync(root);
    chain("make", root, depth);
    try {
      const b = new Bridge({}, 256);
      // Ten thousand folders, each opened and written to the history's export, under the sanitizers on a
      // loaded machine: seconds, with room to spare.
      const reply = await b.call("start_scan", { path: root }, 60000);
      assert.equal(reply.ok, true, reply.error);
      const { size, dir_count, file_count } = reply.result.tree;
      assert.deepEqual({ size, dir_count, file_count }, { size: 5, dir_count: depth, file_count: 1 });
      const bottom = root + "/d".repeat(depth);
      const kids = await b.call("get_directory_children", { path: bottom });
      assert.deepEqual(kids.result.map((k) => k.name), ["f.bin"]);
      assert.equal(await b.close(), 0);
    } finally {
      chain("remove", root, depth);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test("end of input still answers the commands that were running", async () => {
    const dir = tempDir();
    const root = writeTree(path.join(dir, "root"), { "a.txt": "a" });
    const b = new Bridge();
    b.sendRaw(JSON.stringify({ id: 1, cmd: "start_scan", args: { path: root } }));
    assert.equal(await b.close(), 0);
    assert.equal(b.lines.at(-1).id, 1);
    assert.equal(b.lines.at(-1).ok, true);
    fs.rmSync(dir, { recursive: true, force: true });
  });
});
