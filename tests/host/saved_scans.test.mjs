// Saved scans through `kelvara bridge --stdio`: open, export, the kept history and compare.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, test } from "node:test";

import { BIN, Bridge, failure, running, tempDir, writeTree } from "./bridge_process.mjs";

// Times the file system cannot carry through an export.
const withoutTimes = (j) =>
  JSON.parse(JSON.stringify(j, (k, v) => (k === "created" || k === "modified" ? undefined : v)));

const show = (file) => JSON.parse(execFileSync(BIN, ["show", "--json", file], { encoding: "utf8" })).tree;

// A fresh history folder and a bridge that keeps its scans there.
function setup(tree) {
  const dir = tempDir();
  const dataHome = path.join(dir, "data");
  const scans = path.join(dataHome, "kelvara", "scans");
  const root = tree ? writeTree(path.join(dir, "root"), tree) : path.join(dir, "root");
  const b = new Bridge({ XDG_DATA_HOME: dataHome });
  const files = () => (fs.existsSync(scans) ? fs.readdirSync(scans).sort() : []);
  // A scan's export is put in place after its reply; reading the history waits for that.
  const settledFiles = async () => {
    await b.call("get_scan_history", { path: "/" });
    return files();
  };
  return { dir, root, scans, b, files, settledFiles };
}

describe("saved scans through the bridge", { timeout: 120000 }, () => {
  afterEach(() => {
    for (const proc of running) proc.kill("SIGKILL");
  });

  test("export_scan writes every entry; open_scan reads it back as the tree a scan would show", async () => {
    const { dir, root, b } = setup({ "a.txt": "12345", sub: { "b.mp3": "1234567890", deep: { "c.bin": "x" } } });
    // Past the 500 shown per folder, so the export holds entries the shown tree does not.
    for (let i = 0; i < 520; i++) fs.writeFileSync(path.join(root, "sub", `n${i}`), "y".repeat(i % 7));
    assert.deepEqual(failure(await b.call("export_scan", { path: path.join(dir, "none.json") })),
      ["not_in_scan", "There is no scan to export"]);
    const scan = await b.call("start_scan", { path: root, keepHistory: false });
    assert.equal(scan.ok, true, scan.error);
    assert.equal(scan.result.kept, undefined, "an unkept scan names no history entry");

    for (const name of ["plain.json", "packed.json.zst"]) {
      const file = path.join(dir, name);
      assert.deepEqual(await b.call("export_scan", { path: file }), { id: b.nextId - 1, ok: true, result: null });
      assert.deepEqual(withoutTimes(show(file)), withoutTimes(scan.result.tree), name);
      const opened = await b.call("open_scan", { path: file });
      assert.equal(opened.ok, true, opened.error);
      assert.deepEqual(Object.keys(opened.result), ["tree", "blocked_time_ms", "saved"]);
      assert.deepEqual(opened.result.tree, show(file));
      assert.equal(opened.result.saved.file, file);
      assert.equal(opened.result.saved.root, root);
      assert.equal(typeof opened.result.saved.taken_at, "number");
      const kids = await b.call("get_directory_children", { path: path.join(root, "sub", "deep") });
      assert.deepEqual(kids.result.map((k) => [k.name, k.size]), [["c.bin", 1]]);
    }
    assert.equal(fs.readFileSync(path.join(dir, "packed.json.zst")).readUInt32LE(0), 0xfd2fb528, "zstd magic");
    const plainText = fs.readFileSync(path.join(dir, "plain.json"), "utf8");
    assert.match(plainText, /"name":"n519"/, "the trimmed entries are exported too");

    // An opened scan exports again, with its own time.
    const again = path.join(dir, "again.json");
    assert.equal((await b.call("export_scan", { path: again })).ok, true);
    assert.deepEqual(show(again), show(path.join(dir, "plain.json")));

    // A folder that is not there: an error naming the file, and nothing written anywhere.
    const nowhere = path.join(dir, "missing", "x.json");
    const failed = await b.call("export_scan", { path: nowhere });
    assert.equal(failed.code, "export_failed");
    assert.equal(failed.error, `Cannot write the scan export "${nowhere}": No such file or directory`);
    assert.deepEqual(fs.readdirSync(dir).sort(), ["again.json", "data", "packed.json.zst", "plain.json", "root"]);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("a saved scan that cannot be read is named in the error and the shown tree stays", async () => {
    const { dir, root, b } = setup({ "a.txt": "12345" });
    const good = path.join(dir, "good.json");
    await b.call("start_scan", { path: root, keepHistory: false });
    await b.call("export_scan", { path: good });
    const text = fs.readFileSync(good, "utf8");
    const write = (name, content) => {
      const p = path.join(dir, name);
      fs.writeFileSync(p, content);
      return p;
    };
    const fifo = path.join(dir, "fifo.json");
    execFileSync("mkfifo", [fifo]);
    const cases = [
      [write("empty.json", ""), /: the file is empty/],
      [write("cut.json", text.slice(0, text.length - 10)), /: /],
      [write("v2.json", text.replace(/^\[1,/, "[2,")), /version/i],
      [write("noise.json.zst", "\x28\xb5\x2f\xfdnot really zstd"), /: /],
      [write("huge.json", text.replace(/"asize":5/, '"asize":99999999999999999999')), /: /],
      [path.join(dir, "absent.json"), /: No such file or directory$/],
      [fifo, /: it is not a regular file$/],
      [dir, /: it is not a regular file$/],
    ];
    for (const [file, reason] of cases) {
      const reply = await b.call("open_scan", { path: file });
      assert.equal(reply.code, "bad_export", file);
      assert.ok(reply.error.startsWith(`Cannot open the saved scan "${file}": `), reply.error);
      assert.match(reply.error, reason, file);
      const kept = await b.call("get_directory_children", { path: root });
      assert.deepEqual(kept.result.map((k) => k.name), ["a.txt"], `${file} left the shown tree alone`);
    }
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("the history keeps the last five scans of a folder, and nothing from unkept, cancelled or failed scans", async () => {
    const { dir, root, scans, b, files, settledFiles } = setup({ "a.txt": "12345" });
    const other = writeTree(path.join(dir, "other"), { "o.txt": "1" });
    // Left by scans that never ended: an old one goes with the next prune, a recent one may still be written.
    fs.mkdirSync(scans, { recursive: true });
    const crashed = ["scan-1-0123456789abcdef.pending.json.zst.partial-AbC123", "unsaved-1-2.json.zst"];
    for (const f of crashed) fs.writeFileSync(path.join(scans, f), "");
    fs.utimesSync(path.join(scans, crashed[0]), new Date(Date.now() - 2 * 86400e3), new Date(Date.now() - 2 * 86400e3));
    let newest;
    for (let i = 1; i <= 6; i++) {
      fs.writeFileSync(path.join(root, "a.txt"), "x".repeat(i));
      const reply = await b.call("start_scan", { path: root });
      assert.equal(reply.ok, true);
      newest = reply.result;
    }
    await b.call("start_scan", { path: other, keepHistory: true });
    const history = (await b.call("get_scan_history", { path: root })).result;
    assert.deepEqual(history.map((h) => h.total), [6, 5, 4, 3, 2], "newest first; the oldest went");
    assert.deepEqual(newest.kept, { file: history[0].file, taken_at: history[0].taken_at }, "a kept scan's reply names its entry");
    for (const h of history) {
      assert.deepEqual(Object.keys(h), ["file", "root", "taken_at", "total"]);
      assert.equal(h.root, root);
      assert.equal(path.dirname(h.file), scans);
    }
    assert.ok(history[0].taken_at > history[1].taken_at);
    assert.deepEqual(withoutTimes(show(history[0].file)).size, 6);
    assert.deepEqual((await b.call("get_scan_history", { path: other })).result.map((h) => h.total), [1]);
    assert.deepEqual((await b.call("get_scan_history", { path: `${root}/` })).result, [], "an exact match only");
    assert.equal(files().length, 7);
    assert.ok(files().includes(crashed[1]) && !files().includes(crashed[0]));

    const before = files();
    assert.equal((await b.call("start_scan", { path: root, keepHistory: false })).ok, true);
    assert.deepEqual(await settledFiles(), before, "an unkept scan leaves no file");
    assert.equal((await b.call("start_scan", { path: path.join(dir, "nope") })).code, "path_not_found");
    assert.deepEqual(await settledFiles(), before, "nor does a failed one");
    // A cancelled scan: the walk must still be running when the cancel comes, so a walk that wins the race
    // is tried again (it is kept, which is fine: only the cancelled one is checked).
    const big = path.join(dir, "big");
    for (let i = 0; i < 3000; i++) writeTree(path.join(big, `d${i % 50}`, `e${i}`), { f0: "", f1: "" });
    let cancelled = false;
    for (let attempt = 0, from = b.lines.length; attempt < 8 && !cancelled; attempt++) {
      const was = await settledFiles();
      b.sendRaw(JSON.stringify({ id: `scan${attempt}`, cmd: "start_scan", args: { path: big } }));
      await b.waitFor((l) => l.event === "scan-started", from);
      b.sendRaw(JSON.stringify({ id: `cancel${attempt}`, cmd: "cancel_scan" }));
      const scanAt = await b.waitFor((l) => l.id === `scan${attempt}`, from);
      from = (await b.waitFor((l) => l.id === `cancel${attempt}`, from)) + 1;
      from = Math.max(from, scanAt + 1);
      if (b.lines[scanAt].result.tree === null) {
        cancelled = true;
        assert.deepEqual(await settledFiles(), was, "a cancelled scan leaves no file");
      }
    }
    assert.ok(cancelled, "a scan was cancelled");
    assert.deepEqual((await b.call("get_scan_history", { path: root })).result.length, 5);
    // Only our own names go; anything else in the folder stays.
    const foreign = ["notes.txt", "scan-1-zz.json.zst", "scan-1-0123456789abcdef-5.json", "unsaved-x-1.json.zst"];
    for (const f of foreign) fs.writeFileSync(path.join(scans, f), "keep me");
    fs.mkdirSync(path.join(scans, "scan-2-0123456789abcdef-5.json.zst"));
    fs.symlinkSync(path.join(root, "a.txt"), path.join(scans, "scan-3-0123456789abcdef-5.json.zst"));
    fs.writeFileSync(path.join(scans, "scan-4-0123456789abcdef.pending.json.zst.partial-AbC123"), "left by a crash");
    assert.deepEqual((await b.call("clear_scan_history")).result, null);
    assert.deepEqual(files(), [...foreign, "scan-2-0123456789abcdef-5.json.zst", "scan-3-0123456789abcdef-5.json.zst"].sort());
    assert.equal(fs.readFileSync(path.join(root, "a.txt"), "utf8"), "xxxxxx", "a link's target is untouched");
    assert.deepEqual((await b.call("get_scan_history", { path: root })).result, []);
    // The shown scan's export is held open, so it still exports whole after its file went.
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    await b.call("clear_scan_history");
    assert.equal((await b.call("export_scan", { path: path.join(dir, "after.json") })).ok, true);
    assert.equal(show(path.join(dir, "after.json")).size, 6);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("compare lists what grew, shrank, came and went, folder by folder", async () => {
    const { dir, root, b } = setup({
      "grow.bin": "g".repeat(10),
      "shrink.bin": "s".repeat(100),
      "gone.txt": "12345",
      "same.txt": "123",
      olddir: { "x.bin": "1234567" },
      sub: { "deep.bin": "d".repeat(10) },
    });
    assert.deepEqual(failure(await b.call("get_compare_children", { path: root })), ["not_in_scan", "No comparison is kept"]);
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    assert.deepEqual(failure(await b.call("compare_scan", { old: null })),
      ["no_previous_scan", `No earlier scan of "${root}" is kept`]);
    const first = (await b.call("get_scan_history", { path: root })).result[0].file;

    fs.writeFileSync(path.join(root, "grow.bin"), "g".repeat(50));
    fs.writeFileSync(path.join(root, "shrink.bin"), "s".repeat(20));
    fs.writeFileSync(path.join(root, "sub", "deep.bin"), "d".repeat(30));
    fs.rmSync(path.join(root, "gone.txt"));
    fs.rmSync(path.join(root, "olddir"), { recursive: true });
    writeTree(root, { "new.txt": "123456789", newdir: { "y.bin": "1234" } });
    // Unkept: the shown scan's own export still serves the compare.
    assert.equal((await b.call("start_scan", { path: root, keepHistory: false })).ok, true);

    const summary = await b.call("compare_scan", { old: null });
    assert.equal(summary.ok, true, summary.error);
    assert.equal(summary.result.old.file, first);
    assert.equal(summary.result.old.root, root);
    assert.equal(typeof summary.result.old.taken_at, "number");
    assert.deepEqual(summary.result.new.root, root);
    const { old_total, new_total, total_delta } = summary.result;
    assert.deepEqual({ old_total, new_total, total_delta }, { old_total: 135, new_total: 116, total_delta: -19 });

    const rows = (entries) => entries.map((e) => [e.name, e.status, e.old_size, e.new_size, e.delta, e.is_dir]);
    const top = (await b.call("get_compare_children", { path: root })).result;
    assert.deepEqual(rows(top).sort(), [
      ["gone.txt", "removed", 5, 0, -5, false],
      ["grow.bin", "grown", 10, 50, 40, false],
      ["new.txt", "new", 0, 9, 9, false],
      ["newdir", "new", 0, 4, 4, true],
      ["olddir", "removed", 7, 0, -7, true],
      ["shrink.bin", "shrunk", 100, 20, -80, false],
      ["sub", "grown", 10, 30, 20, true],
    ]);
    assert.deepEqual(top.find((e) => e.name === "gone.txt").path, path.join(root, "gone.txt"));
    assert.deepEqual(rows((await b.call("get_compare_children", { path: path.join(root, "sub") })).result),
      [["deep.bin", "grown", 10, 30, 20, false]]);
    assert.deepEqual((await b.call("get_compare_children", { path: path.join(root, "newdir") })).result, [],
      "inside a new folder the folder says it");
    assert.equal((await b.call("get_compare_entry", { path: path.join(root, "same.txt") })).result, null);
    assert.equal((await b.call("get_compare_entry", { path: path.join(root, "olddir") })).result.status, "removed");

    // An explicit old scan, and one that cannot be read.
    const saved = path.join(dir, "first.json.zst");
    fs.copyFileSync(first, saved);
    const explicit = await b.call("compare_scan", { old: saved });
    assert.equal(explicit.result.old.file, saved);
    assert.equal(explicit.result.total_delta, -19);
    const broken = path.join(dir, "broken.json");
    fs.writeFileSync(broken, "[1,2,{}");
    const bad = await b.call("compare_scan", { old: broken });
    assert.equal(bad.code, "bad_export");
    assert.ok(bad.error.startsWith(`Cannot open the saved scan "${broken}": `), bad.error);

    // Opening the older scan and comparing it with itself changes nothing; a new scan drops the comparison.
    assert.equal((await b.call("open_scan", { path: saved })).ok, true);
    assert.deepEqual(failure(await b.call("get_compare_entry", { path: root })), ["not_in_scan", "No comparison is kept"]);
    assert.equal((await b.call("compare_scan", { old: saved })).result.total_delta, 0);
    assert.deepEqual((await b.call("get_compare_children", { path: root })).result, []);
    assert.equal((await b.call("start_scan", { path: root, keepHistory: false })).ok, true);
    assert.deepEqual(failure(await b.call("get_compare_children", { path: root })), ["not_in_scan", "No comparison is kept"]);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("a scan whose export cannot be written is still shown, is never exported in part, and compares as shown", async () => {
    const dir = tempDir();
    const root = writeTree(path.join(dir, "root"), { "a.txt": "12345", sub: { "b.bin": "1" } });
    // The history folder cannot be made below a file.
    fs.writeFileSync(path.join(dir, "file"), "");
    const b = new Bridge({ XDG_DATA_HOME: path.join(dir, "file", "data") });
    const scan = await b.call("start_scan", { path: root });
    assert.equal(scan.ok, true, scan.error);
    assert.equal(scan.result.tree.size, 6);
    assert.match(b.stderr, /cannot be made/);
    const target = path.join(dir, "out.json");
    assert.deepEqual(failure(await b.call("export_scan", { path: target })),
      ["export_failed", `Cannot write the scan export "${target}": the full scan was not kept`]);
    assert.equal(fs.existsSync(target), false);
    const old = path.join(dir, "old.json");
    fs.writeFileSync(old, `[1,2,{"timestamp":1700000000},[{"name":"${root}"},{"name":"a.txt","asize":2}]]`);
    const summary = await b.call("compare_scan", { old });
    assert.equal(summary.ok, true, summary.error);
    assert.deepEqual([summary.result.old.taken_at, summary.result.new.file], [1700000000000, ""]);
    const rows = (await b.call("get_compare_children", { path: root })).result.map((e) => [e.name, e.status, e.delta]);
    assert.deepEqual(rows.sort(), [["a.txt", "grown", 3], ["sub", "new", 1]]);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("names that read the same stay apart in the export and the compare after one went to the Trash", async () => {
    const { dir, root, b } = setup({ "keep.txt": "123" });
    const named = (byte) => Buffer.concat([Buffer.from(`${root}/a`), Buffer.from([byte])]);
    fs.writeFileSync(named(0xfe), "fe-fe");
    fs.writeFileSync(named(0xff), "ff");
    const text = path.join(root, "a\uFFFD");
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    const moved = await b.call("trash_items", { paths: [text], pathsBytes: [named(0xfe).toString("base64")] });
    assert.deepEqual(moved.result, null, moved.error);
    const out = path.join(dir, "after.json");
    assert.equal((await b.call("export_scan", { path: out })).ok, true);
    const shown = show(out);
    assert.deepEqual(shown.children.map((c) => [c.name, c.size, c.pathBytes ?? null]),
      [["keep.txt", 3, null], ["a\uFFFD", 2, named(0xff).toString("base64")]]);
    const summary = (await b.call("compare_scan", { old: null })).result;
    assert.equal(summary.total_delta, -5);
    const rows = (await b.call("get_compare_children", { path: root })).result.map((e) => [e.name, e.status, e.delta]);
    assert.deepEqual(rows, [["a\uFFFD", "removed", -5]]);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("what went to the Trash leaves the shown scan's export and its compare too", async () => {
    const { dir, root, b } = setup({ "keep.txt": "123", junk: { "big.bin": "b".repeat(1000) }, "old.log": "12345" });
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    assert.equal((await b.call("start_scan", { path: root })).ok, true);
    const gone = [path.join(root, "junk"), path.join(root, "old.log")];
    assert.deepEqual((await b.call("trash_items", { paths: gone })).result, null);
    const out = path.join(dir, "after.json");
    assert.equal((await b.call("export_scan", { path: out })).ok, true);
    const shown = show(out);
    assert.deepEqual([shown.size, shown.children.map((c) => c.name)], [3, ["keep.txt"]]);
    const summary = (await b.call("compare_scan", { old: null })).result;
    assert.equal(summary.total_delta, -1005);
    const rows = (await b.call("get_compare_children", { path: root })).result.map((e) => [e.name, e.status]);
    assert.deepEqual(rows, [["junk", "removed"], ["old.log", "removed"]]);
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test("paths_exist looks at each path without following or touching it", async () => {
    const { dir, root, b } = setup({ "a.txt": "a" });
    const dangling = path.join(dir, "dangling");
    fs.symlinkSync(path.join(dir, "nowhere"), dangling);
    const paths = [path.join(root, "a.txt"), root, dangling, path.join(root, "b.txt"), "", `${root}\u0000/a.txt`];
    assert.deepEqual((await b.call("paths_exist", { paths })).result, [true, true, true, false, false, false]);
    assert.deepEqual((await b.call("paths_exist", { paths: [] })).result, []);
    assert.deepEqual(failure(await b.call("select_scan_file", { mode: "open", defaultName: null })),
      ["unavailable", "Command select_scan_file needs the application window and is not available here"]);
    assert.equal((await b.call("select_scan_file", { mode: "write", defaultName: null })).code, "bad_arguments");
    assert.equal(await b.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  });
});
