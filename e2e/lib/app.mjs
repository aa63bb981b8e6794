// Starts the real app under WebKitWebDriver and hands back a webdriverio browser bound to its window.
//
//   const app = await startApp({ env: { LANGUAGE: "C" } });   // fresh HOME and XDG folders
//   await invoke(app.browser, "get_home_dir");
//   await app.close();
//
// Each app gets its own WebKitWebDriver (the driver's environment is the app's environment), a fresh HOME
// with XDG_DATA_HOME / XDG_CACHE_HOME / XDG_CONFIG_HOME inside it, and is ready once the UI has set
// document.documentElement.dataset.appReady = "true". Never navigate the view through WebDriver
// (browser.url): the app refuses to leave its own pages and the driver would wait for the page-load timeout.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");

export function appBinary() {
  const bin = process.env.KELVARA_BIN ?? path.join(repoRoot, "build/backend/host/kelvara");
  if (!fs.existsSync(bin)) throw new Error(`kelvara binary not found at ${bin} (set KELVARA_BIN)`);
  return bin;
}

// The home folder comes from the user database, not from $HOME; nss_wrapper gives the app a user database
// whose entry for the current user points at the fixture.
export const NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

export function fakeUserDatabase(home) {
  const dir = makeTempDir("kelvara-nss-");
  const uid = process.getuid();
  const gid = process.getgid();
  fs.writeFileSync(path.join(dir, "passwd"), `kelvara:x:${uid}:${gid}:Kelvara Test:${home}:/bin/sh\n`);
  fs.writeFileSync(path.join(dir, "group"), `kelvara:x:${gid}:\n`);
  return {
    LD_PRELOAD: NSS_WRAPPER,
    NSS_WRAPPER_PASSWD: path.join(dir, "passwd"),
    NSS_WRAPPER_GROUP: path.join(dir, "group"),
  };
}

// A walk that can be watched while it runs, on any machine: lib/slow_walk.c, preloaded into the app, makes
// each statx a millisecond slower while the file `hold` exists. Spread `env` into startApp's environment
// after the user database's, whose preload it keeps.
export function slowWalk(users) {
  const dir = makeTempDir("kelvara-slow-walk-");
  const lib = path.join(dir, "slow_walk.so");
  execFileSync("cc", ["-O2", "-shared", "-fPIC", "-o", lib, path.join(here, "slow_walk.c"), "-ldl"]);
  const hold = path.join(dir, "hold");
  const preload = [users?.LD_PRELOAD, lib].filter(Boolean).join(" ");
  return { hold, env: { LD_PRELOAD: preload, KELVARA_E2E_SLOW_WALK: hold } };
}

function fsType(dir) {
  try {
    return execFileSync("stat", ["-f", "-c", "%T", dir], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

// Temp folders go away when the test process ends, unless KELVARA_E2E_KEEP=1 (to look at a failure).
const tempDirs = new Set();
process.on("exit", () => {
  if (process.env.KELVARA_E2E_KEEP === "1") return;
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// A temp folder on a disk-backed file system: the freedesktop Trash refuses tmpfs, and trash tests need
// their fixture and $XDG_DATA_HOME/Trash on the same file system.
export function makeTempDir(prefix = "kelvara-e2e-") {
  let base = process.env.KELVARA_E2E_TMP;
  if (!base) {
    base = os.tmpdir();
    if (fsType(base) === "tmpfs") base = path.join(repoRoot, "e2e/.out/tmp");
  }
  fs.mkdirSync(base, { recursive: true });
  const dir = fs.mkdtempSync(path.join(base, prefix));
  tempDirs.add(dir);
  return dir;
}

// Creates files from a description: { "a.txt": "text", "sub": { "b.bin": Buffer.alloc(10) } }.
export function writeTree(dir, tree) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, value] of Object.entries(tree)) {
    const p = path.join(dir, name);
    if (typeof value === "string" || Buffer.isBuffer(value)) fs.writeFileSync(p, value);
    else writeTree(p, value);
  }
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Every driver group not yet ended. A test that fails before its app.close() must not leave an app running:
// what is left when the test process exits is killed then, and the pipes never keep the process alive.
const liveGroups = new Set();
process.on("exit", () => {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

const groupAlive = (pgid) => {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
};

// Ends the driver, then whatever it started that outlives it (the app, the web process): each gets a grace
// period to quit on its own before SIGTERM, then SIGKILL; the pipes are let go whatever still holds them.
async function killGroup(proc, graceMs = 5000) {
  const waitGone = async (alive, ms) => {
    const deadline = Date.now() + ms;
    while (alive() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    return !alive();
  };
  const signal = (sig) => {
    try {
      process.kill(-proc.pid, sig);
    } catch {
      // the group is gone
    }
  };
  if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
  if (!(await waitGone(() => groupAlive(proc.pid), graceMs))) {
    signal("SIGTERM");
    if (!(await waitGone(() => groupAlive(proc.pid), 2000))) signal("SIGKILL");
  }
  proc.stdout?.destroy();
  proc.stderr?.destroy();
  liveGroups.delete(proc.pid);
}

async function waitForDriver(port, proc, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (proc.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${proc.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * @param {object} [options]
 * @param {string} [options.home]   HOME for the app (default: a fresh temp folder)
 * @param {object} [options.env]    extra environment variables (LANGUAGE, APP_SANDBOX_CONTAINER_ID, ...)
 * @param {string[]} [options.args] extra app arguments (after --automation)
 * @param {string} [options.binary] the executable to start (default: appBinary())
 * @param {number} [options.readyTimeoutMs]
 */
export async function startApp({ home, env = {}, args = [], binary = appBinary(), readyTimeoutMs = 30000 } = {}) {
  home ??= makeTempDir();
  const dirs = {
    home,
    dataHome: path.join(home, ".local/share"),
    cacheHome: path.join(home, ".cache"),
    configHome: path.join(home, ".config"),
  };
  for (const d of [dirs.dataHome, dirs.cacheHome, dirs.configHome]) fs.mkdirSync(d, { recursive: true });

  const port = await freePort();
  let output = "";
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: dirs.dataHome,
      XDG_CACHE_HOME: dirs.cacheHome,
      XDG_CONFIG_HOME: dirs.configHome,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
    // Its own process group: the app is the driver's child and inherits these pipes, so a session that ended
    // badly must not leave an app behind that keeps the test process alive.
    detached: true,
  });
  liveGroups.add(driver.pid);
  driver.unref();
  driver.stdout.unref();
  driver.stderr.unref();
  driver.stdout.on("data", (d) => (output += d));
  driver.stderr.on("data", (d) => (output += d));

  let browser;
  const close = async () => {
    if (browser) {
      try {
        await browser.deleteSession();
      } catch {
        // the app may already be gone
      }
    }
    await killGroup(driver);
  };

  try {
    await waitForDriver(port, driver, 10000);
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "error",
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
      },
    });
    await browser.waitUntil(
      () => browser.execute(() => document.documentElement.dataset.appReady === "true"),
      { timeout: readyTimeoutMs, interval: 100, timeoutMsg: "the app did not become ready" },
    );
  } catch (err) {
    await close();
    err.message += `\n--- app and driver output ---\n${output}`;
    throw err;
  }
  // driverPid: the app is the driver's child (for what only /proc tells, such as memory).
  return { browser, dirs, close, output: () => output, driverPid: driver.pid };
}

// Calls a command over the page's bridge, exactly as the UI does. Resolves to { ok: true, result } or
// { ok: false, message, isError } (isError: the rejection was an Error object, message is its text).
// Results cross WebDriver as JSON whose key order is not kept: check key order inside the page.
export function invoke(browser, cmd, args = {}) {
  return browser.execute(
    async (cmd, args) => {
      try {
        const result = await window.webkit.messageHandlers.kelvara.postMessage({ cmd, args });
        return { ok: true, result: result === undefined ? null : result };
      } catch (err) {
        // Not "error": webdriverio reads a result with an "error" key as a failed WebDriver command.
        const failure = { ok: false, message: err instanceof Error ? err.message : String(err), isError: err instanceof Error };
        return err && err.code !== undefined ? { ...failure, code: err.code } : failure;
      }
    },
    cmd,
    args,
  );
}

// Starts recording back-end events in the page; read them with recordedEvents.
export function recordEvents(browser) {
  return browser.execute(() => {
    window.__kelvaraEvents = [];
    window.addEventListener("kelvara:event", (e) => window.__kelvaraEvents.push(e.detail));
  });
}

export function recordedEvents(browser) {
  return browser.execute(() => window.__kelvaraEvents ?? []);
}

// X11 helpers for what WebDriver cannot reach (native dialogs, window geometry). Needs xdotool and the
// DISPLAY that xvfb-run provides.
export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** Polls `check` until it holds; a condition wait for what the page cannot signal (X windows, processes). */
export async function waitUntil(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() >= deadline) throw new Error(what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const titlePattern = (title) => `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

/** The X window ids of visible top-level windows titled exactly `title` (none: empty). */
function visibleWindows(title) {
  try {
    const ids = xdotool("search", "--onlyvisible", "--name", titlePattern(title));
    return ids ? ids.split("\n") : [];
  } catch {
    return []; // xdotool exits 1 while nothing matches
  }
}

// Waits for a visible top-level window whose title matches `title` exactly; returns its X window id.
export function waitForWindow(title, timeoutMs = 15000) {
  return waitUntil(() => visibleWindows(title)[0], `no window titled ${title}`, timeoutMs);
}

export function waitForWindowGone(title, timeoutMs = 15000) {
  return waitUntil(() => visibleWindows(title).length === 0, `${title} is still open`, timeoutMs);
}

/** Starts openbox on the display and resolves once it manages windows (its start-up command has run). */
export async function startWindowManager() {
  const ready = path.join(makeTempDir("kelvara-wm-"), "ready");
  const wm = spawn("openbox", ["--startup", `touch ${ready}`], { stdio: "ignore" });
  await waitUntil(() => fs.existsSync(ready), "openbox did not start");
  return wm;
}

// Types the folder into the GTK folder picker's location bar and chooses it. Opened without a folder, the
// picker may take the first Return to enter the typed folder; a second Return then chooses it. With
// `dropCompletion`, the name the bar completes inline once it has read the folder is deleted first, so a
// sibling that shares the typed prefix is not picked instead. With `paste`, the folder is pasted into the
// bar instead of typed: GTK 3's completion there keeps a small idle source for every key typed.
export async function pickInFolderDialog(folder, { dropCompletion = false, paste = false } = {}) {
  const dialog = await waitForWindow("Select Folder to Scan");
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", "ctrl+l");
  if (paste) {
    // xclip stays behind to serve the clipboard until the next copy takes it.
    execFileSync("xclip", ["-selection", "clipboard"], { input: folder, stdio: ["pipe", "ignore", "ignore"] });
    xdotool("key", "--clearmodifiers", "ctrl+v");
  } else {
    xdotool("type", "--delay", "20", folder);
  }
  if (dropCompletion) {
    await new Promise((r) => setTimeout(r, 1000));
    xdotool("key", "Delete");
  }
  for (let attempt = 0; attempt < 3; attempt++) {
    xdotool("key", "Return");
    try {
      await waitForWindowGone("Select Folder to Scan", 4000);
      return;
    } catch {
      xdotool("windowfocus", "--sync", dialog);
    }
  }
  throw new Error("the folder picker did not take the folder");
}
