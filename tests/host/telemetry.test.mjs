// Crash reporting against a local capture server that plays the Sentry service: a crash of the app or of
// the crashing probe writes an envelope, the next start sends it, and the reference parser of the Sentry
// SDK reads it. Nothing here talks to anything but 127.0.0.1.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after, before, describe, test } from "node:test";

const BIN = process.env.KELVARA_BIN;
const PROBE = process.env.KELVARA_CRASH_PROBE;
const UI_DIR = process.env.KELVARA_UI_DIR;
if (!BIN || !PROBE || !UI_DIR) throw new Error("set KELVARA_BIN, KELVARA_CRASH_PROBE and KELVARA_UI_DIR");
const { parseEnvelope } = createRequire(path.join(UI_DIR, "package.json"))("@sentry/core");
const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Answers each envelope with the next of `answers` (then 200) and keeps what arrived.
class CaptureServer {
  constructor() {
    this.requests = [];
    this.answers = [];
    this.waiters = [];
    this.server = http.createServer((req, res) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        this.requests.push({ url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
        const a = this.answers.shift() ?? { status: 200 };
        res.writeHead(a.status, { "content-type": "application/json", ...(a.headers ?? {}) });
        res.end(a.status === 200 ? '{"id":"x"}' : "{}");
        for (const w of [...this.waiters]) w();
      });
    });
  }
  async listen() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.dsn = `http://publickey42@127.0.0.1:${this.server.address().port}/7`;
  }
  waitFor(count) {
    return new Promise((resolve) => {
      const check = () => {
        if (this.requests.length < count) return;
        this.waiters = this.waiters.filter((w) => w !== check);
        resolve(this.requests.slice(0, count));
      };
      this.waiters.push(check);
      check();
    });
  }
  close() {
    this.server.close();
  }
}

function tempDir(prefix = "kelvara-telemetry-") {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function reportsIn(cacheHome) {
  const dir = path.join(cacheHome, "kelvara", "crash-reports");
  return fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => f.endsWith(".envelope")) : [];
}

// Asynchronous: the capture server answers from this process's event loop.
function runProbe(mode, env, exe = PROBE) {
  return new Promise((resolve) => {
    const child = spawn(exe, [mode], { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    child.on("exit", (status, signal) => resolve({ status, signal, stderr }));
  });
}

// The one event of an envelope as it arrived, read with the SDK's parser.
function eventOf(body) {
  const [header, items] = parseEnvelope(new Uint8Array(body));
  assert.equal(items.length, 1);
  const [itemHeader, payload] = items[0];
  assert.equal(itemHeader.type, "event");
  assert.equal(itemHeader.length, payload.length);
  const event = JSON.parse(new TextDecoder().decode(payload));
  return { header, event };
}

function storedEnvelope(id) {
  const event = JSON.stringify({ event_id: id, platform: "native", level: "fatal", exception: { values: [{ type: "SIGSEGV" }] } });
  return `{"event_id":"${id}"}\n{"type":"event"}\n${event}\n`;
}

describe("crash reports over the Sentry protocol", { timeout: 240000 }, () => {
  let capture;
  before(async () => {
    capture = new CaptureServer();
    await capture.listen();
  });
  after(() => capture?.close());

  test("the app killed by SIGSEGV reports at its next start, and the report leaves the folder", async () => {
    const cacheHome = tempDir();
    const env = { ...process.env, SENTRY_DSN: capture.dsn, XDG_CACHE_HOME: cacheHome, HOME: tempDir() };
    const first = capture.requests.length;

    const crashing = spawn(BIN, ["bridge", "--stdio"], { env, stdio: ["pipe", "pipe", "inherit"] });
    const answered = new Promise((resolve) => readline.createInterface({ input: crashing.stdout }).once("line", resolve));
    crashing.stdin.write('{"id":1,"cmd":"check_app_sandboxed","args":{}}\n');
    await answered;  // reporting starts before the first command is read
    const died = new Promise((resolve) => crashing.on("exit", (code, signal) => resolve(signal)));
    crashing.kill("SIGSEGV");
    assert.equal(await died, "SIGSEGV", "the signal still ends the process after the report is written");
    assert.equal(reportsIn(cacheHome).length, 1);
    assert.equal(capture.requests.length, first, "nothing is sent from the crashing process");

    const restarted = spawn(BIN, ["bridge", "--stdio"], { env, stdio: ["pipe", "ignore", "inherit"] });
    const [request] = (await capture.waitFor(first + 1)).slice(first);
    // The report leaves the folder once the answer is read; wait for that while the process still runs, so a
    // slow machine cannot hit the exit's cap on pending sends.
    for (let waited = 0; reportsIn(cacheHome).length > 0; waited += 50) {
      assert.ok(waited < 60000, "the report the service took was never deleted");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    restarted.stdin.end();
    assert.equal(await new Promise((resolve) => restarted.on("exit", resolve)), 0);

    assert.equal(request.url, "/api/7/envelope/");
    assert.equal(request.headers["content-type"], "application/x-sentry-envelope");
    assert.match(request.headers["x-sentry-auth"], /^Sentry sentry_version=7, sentry_client=kelvara\.native\/2026\.7\.1-beta, sentry_key=publickey42$/);
    const { header, event } = eventOf(request.body);
    assert.match(header.event_id, /^[0-9a-f]{32}$/);
    assert.equal(event.event_id, header.event_id);
    assert.ok(Math.abs(Date.parse(header.sent_at) - Date.now()) < 600000);
    assert.equal(event.platform, "native");
    assert.equal(event.level, "fatal");
    assert.equal(event.release, "kelvara@2026.7.1-beta");
    assert.equal(event.environment, "production");
    assert.ok(event.timestamp > 1.7e9);
    assert.equal(event.contexts.os.name, "Linux");
    assert.ok(event.contexts.device.arch);
    const [exc] = event.exception.values;
    assert.equal(exc.type, "SIGSEGV");
    assert.deepEqual(exc.mechanism.meta.signal, { number: 11, code: 0, name: "SIGSEGV" });
    assert.equal(exc.mechanism.type, "signalhandler");
    assert.equal(exc.mechanism.handled, false);
    assert.ok(exc.stacktrace.frames.length > 1);
    for (const f of exc.stacktrace.frames) assert.match(f.instruction_addr, /^0x[0-9a-f]+$/);
    const exe = event.debug_meta.images.find((i) => i.code_file === "kelvara");
    assert.ok(exe, "the executable is among the loaded images, by file name only");
    assert.match(exe.debug_id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    assert.deepEqual(event.breadcrumbs.map((b) => [b.category, b.message]), [["command", "check_app_sandboxed"]]);
    assert.deepEqual(reportsIn(cacheHome), [], "a report the service took is deleted");
  });

  // Faults, division by zero, abort and an uncaught C++ exception, each from its own crashing process.
  const crashes = [
    { mode: "segv", signal: "SIGSEGV", type: "SIGSEGV", mechanism: "signalhandler", frame: "write_through_null" },
    { mode: "fpe", signal: "SIGFPE", type: "SIGFPE", mechanism: "signalhandler", frame: "divide_by" },
    { mode: "abort", signal: "SIGABRT", type: "SIGABRT", mechanism: "signalhandler", frame: "main" },
    { mode: "throw", signal: "SIGABRT", type: "std::runtime_error", mechanism: "terminate", frame: "open_notes" },
  ];
  for (const c of crashes) {
    test(`crash probe: ${c.mode}`, async () => {
      const cacheHome = tempDir();
      const env = { SENTRY_DSN: capture.dsn, XDG_CACHE_HOME: cacheHome, HOME: "/nonexistent" };
      const crashed = await runProbe(c.mode, env);
      assert.equal(crashed.signal, c.signal, crashed.stderr);
      assert.equal(reportsIn(cacheHome).length, 1);

      const first = capture.requests.length;
      assert.equal((await runProbe("send", env)).status, 0);
      const [request] = capture.requests.slice(first);
      assert.ok(request, "the next start sent the report");
      const { event } = eventOf(request.body);
      const [exc] = event.exception.values;
      assert.equal(exc.type, c.type);
      assert.equal(exc.mechanism.type, c.mechanism);
      const frames = exc.stacktrace.frames;
      assert.ok(frames.some((f) => (f.function ?? "").includes(c.frame)), JSON.stringify(frames.map((f) => f.function)));
      assert.deepEqual(event.breadcrumbs.map((b) => b.message), [`about to ${c.mode}`]);
      assert.deepEqual(reportsIn(cacheHome), []);
    });
  }

  test("a crash in a folder named after the user leaves no path, home or user name in the report", { skip: !fs.existsSync(NSS_WRAPPER) && "libnss-wrapper is not installed" }, async () => {
    const root = tempDir();
    const home = path.join(root, "zoltan-kovacs");
    const bin = path.join(home, "Apps", "zoltan-kovacs's tools");
    fs.mkdirSync(bin, { recursive: true });
    const probe = path.join(bin, "probe-of-zoltan-kovacs");
    fs.copyFileSync(PROBE, probe);
    fs.chmodSync(probe, 0o755);
    fs.writeFileSync(path.join(root, "passwd"), `zoltan-kovacs:x:${process.getuid()}:${process.getgid()}:Z:${home}:/bin/sh\n`);
    fs.writeFileSync(path.join(root, "group"), `zoltan-kovacs:x:${process.getgid()}:\n`);
    const env = {
      SENTRY_DSN: capture.dsn,
      XDG_CACHE_HOME: path.join(home, ".cache"),
      HOME: home,
      LD_PRELOAD: NSS_WRAPPER,
      NSS_WRAPPER_PASSWD: path.join(root, "passwd"),
      NSS_WRAPPER_GROUP: path.join(root, "group"),
    };
    assert.equal((await runProbe("throw", env, probe)).signal, "SIGABRT");
    const first = capture.requests.length;
    assert.equal((await runProbe("send", env, probe)).status, 0);
    const [request] = capture.requests.slice(first);
    const text = request.body.toString("utf8");
    for (const secret of ["zoltan", "kovacs", root]) assert.ok(!text.includes(secret), `"${secret}" left the machine`);
    const { event } = eventOf(request.body);
    assert.equal(event.exception.values[0].value, "cannot open <path>: Permission denied");
    assert.ok(event.debug_meta.images.some((i) => i.code_file === "probe-of-<user>"));
  });

  // What the service's answer does to the reports that wait: one table, each row its own report folder.
  const answers = [
    { name: "2xx: sent and deleted", first: [{ status: 200 }], sent: 2, left: 0, again: 0 },
    { name: "4xx: refused for good and deleted", first: [{ status: 400 }, { status: 413 }], sent: 2, left: 0, again: 0 },
    { name: "429: kept, nothing more sent until Retry-After has passed", first: [{ status: 429, headers: { "retry-after": "3600" } }], sent: 1, left: 2, again: 0 },
    { name: "500: kept and sent again at the next start", first: [{ status: 500 }], sent: 1, left: 2, again: 2 },
  ];
  for (const a of answers) {
    test(`service answers ${a.name}`, async () => {
      const cacheHome = tempDir();
      const dir = path.join(cacheHome, "kelvara", "crash-reports");
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, "a".repeat(32) + ".envelope"), storedEnvelope("a".repeat(32)));
      fs.writeFileSync(path.join(dir, "b".repeat(32) + ".envelope"), storedEnvelope("b".repeat(32)));
      const env = { SENTRY_DSN: capture.dsn, XDG_CACHE_HOME: cacheHome, HOME: "/nonexistent" };

      let first = capture.requests.length;
      capture.answers = [...a.first];
      assert.equal((await runProbe("send", env)).status, 0);
      assert.equal(capture.requests.length - first, a.sent);
      assert.equal(reportsIn(cacheHome).length, a.left);

      first = capture.requests.length;
      capture.answers = [];
      assert.equal((await runProbe("send", env)).status, 0);
      assert.equal(capture.requests.length - first, a.again);
      assert.equal(reportsIn(cacheHome).length, a.left - a.again);
    });
  }
});

describe("get_system_telemetry and open_url through the bridge", { timeout: 60000 }, () => {
  test("system facts as three texts in order; open_url answers null and opens nothing but web addresses", async () => {
    const bridge = spawn(BIN, ["bridge", "--stdio"], { env: { ...process.env, SENTRY_DSN: "" }, stdio: ["pipe", "pipe", "pipe"] });
    let stderr = "";
    bridge.stderr.on("data", (d) => (stderr += d));
    const lines = readline.createInterface({ input: bridge.stdout });
    const replies = [];
    lines.on("line", (l) => replies.push(l));
    const calls = [
      { cmd: "get_system_telemetry", args: {} },
      { cmd: "open_url", args: { url: "file:///etc/passwd" } },
      { cmd: "open_url", args: { url: "javascript:alert(1)" } },
      { cmd: "open_url", args: {} },
    ];
    calls.forEach((c, i) => bridge.stdin.write(JSON.stringify({ id: i + 1, ...c }) + "\n"));
    bridge.stdin.end();
    await new Promise((resolve) => bridge.on("exit", resolve));
    const byId = Object.fromEntries(replies.map((l) => [JSON.parse(l).id, l]));
    assert.match(byId[1], /^\{"id":1,"ok":true,"result":\{"os_version":"[^"]*","device_model":"[^"]*","device_arch":"[^"]+"\}\}$/);
    assert.deepEqual(JSON.parse(byId[2]), { id: 2, ok: true, result: null });
    assert.deepEqual(JSON.parse(byId[3]), { id: 3, ok: true, result: null });
    assert.equal(JSON.parse(byId[4]).ok, false);
    assert.equal(stderr.match(/open_url: refused/g)?.length, 2);
    assert.ok(!stderr.includes("/etc/passwd"), "the refused address itself is not logged");
  });
});
