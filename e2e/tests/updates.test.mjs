// Self-update in the real window: an installed copy (packaging/install into a temporary prefix) asks a local
// feed at start-up, shows the update dialog, downloads a package signed by the minisign tool with a key made
// here, installs it and relaunches into the new version. A package signed by another key ends in the
// dialog's error and leaves the installation as it was. Needs a build with the updater's test hooks
// (`make build` has them): they take the feed and the key from the environment.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { appBinary, makeTempDir, repoRoot, startApp, waitForWindowGone, waitUntil, writeTree } from "../lib/app.mjs";

const current = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/package.json"), "utf8")).version;
const [major, minor, patch] = current.split(/[.-]/).map(Number);
const next = `${major}.${minor}.${patch + 1}`;
const en = JSON.parse(fs.readFileSync(path.join(repoRoot, "ui/i18n/en.json"), "utf8"));

function buildHasTestHooks() {
  let dir = path.dirname(fs.realpathSync(appBinary()));
  for (; dir !== path.dirname(dir); dir = path.dirname(dir)) {
    const cache = path.join(dir, "CMakeCache.txt");
    if (fs.existsSync(cache)) return /^KELVARA_UPDATE_TEST_HOOKS:BOOL=ON$/m.test(fs.readFileSync(cache, "utf8"));
  }
  return false;
}

function hasProgram(name) {
  try {
    execFileSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

const skip = !hasProgram("minisign")
  ? "minisign is not installed"
  : !buildHasTestHooks() && "the build has no updater test hooks (configure with -DKELVARA_UPDATE_TEST_HOOKS=ON)";

function gate() {
  let open;
  const promise = new Promise((resolve) => (open = resolve));
  return { promise, open };
}

// Serves the feed and one package; the package's bytes go out in parts, each part after the one before
// has been let through by its gate, so a test can look at the progress in between.
async function startFeedServer() {
  const state = { feed: undefined, pkg: Buffer.alloc(0), gates: [], betaHeaders: [] };
  const server = http.createServer(async (req, res) => {
    if (req.url === "/api/update") {
      state.betaHeaders.push(req.headers["x-include-beta"]);
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(state.feed));
    } else if (req.url === "/pkg.tar.gz") {
      const { pkg, gates } = state;
      res.writeHead(200, { "content-type": "application/gzip", "content-length": pkg.length });
      const step = Math.ceil(pkg.length / (gates.length + 1));
      for (let i = 0; i <= gates.length; i++) {
        if (i > 0) await gates[i - 1].promise;
        res.write(pkg.subarray(i * step, (i + 1) * step));
      }
      res.end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    state,
    publish(version, pkg, signature, gates = []) {
      const target = `linux-${execFileSync("uname", ["-m"], { encoding: "utf8" }).trim()}`;
      state.feed = {
        version,
        notes: "Faster scans.\nFewer bugs.",
        pub_date: "2026-07-02T10:00:00Z",
        platforms: { [target]: { signature: signature.toString("base64"), url: `${base}/pkg.tar.gz` } },
      };
      state.pkg = pkg;
      state.gates = gates;
    },
    close() {
      for (const g of state.gates) g.open();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Everything an installation could change: names, types, modes, contents, link targets.
function snapshot(root) {
  const lines = [];
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const p = path.join(dir, name);
      const st = fs.lstatSync(p);
      let line = `${path.relative(root, p)} ${st.mode.toString(8)}`;
      if (st.isSymbolicLink()) line += ` -> ${fs.readlinkSync(p)}`;
      else if (st.isFile()) line += ` ${crypto.createHash("sha256").update(fs.readFileSync(p)).digest("hex")}`;
      lines.push(line);
      if (st.isDirectory()) walk(p);
    }
  };
  walk(root);
  return lines.join("\n");
}

describe("self-update in the window", { timeout: 300000, skip }, () => {
  let work;
  let prefix;
  let feed;
  let app;
  let env;
  const marker = () => path.join(work, "relaunched");

  // The next version's executable: it says which version it is, and records how the relaunch started it.
  function makePackage(name, version) {
    const tree = path.join(work, name);
    writeTree(tree, {
      bin: { kelvara: `#!/bin/sh\n[ "$1" = --version ] && { echo ${version}; exit 0; }\necho "${version} $*" > "${marker()}"\n` },
      // Incompressible, so that the download comes in many chunks.
      share: { kelvara: { data: crypto.randomBytes(1536 * 1024) } },
    });
    fs.chmodSync(path.join(tree, "bin/kelvara"), 0o755);
    const pkg = path.join(work, `${name}.tar.gz`);
    execFileSync("tar", ["-C", tree, "-czf", pkg, "bin", "share"]);
    return pkg;
  }

  function sign(pkg, key, version) {
    execFileSync("minisign", ["-S", "-s", path.join(work, key), "-m", pkg, "-t", `kelvara ${version}`], { stdio: "ignore" });
    return fs.readFileSync(`${pkg}.minisig`);
  }

  const exists = (id) => app.browser.execute((id) => document.querySelector(`[data-testid="${id}"]`) !== null, id);
  const textOf = (id) => app.browser.execute((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, id);
  const phase = () => app.browser.execute(() => document.querySelector('[data-testid="update-dialog"]')?.dataset.phase ?? null);
  const percent = async () => {
    const m = /(\d+)\s*%/.exec((await textOf("update-percent")) ?? "");
    return m ? Number(m[1]) : null;
  };
  const until = (fn, timeoutMsg, timeout = 15000) => app.browser.waitUntil(fn, { timeout, interval: 50, timeoutMsg });

  before(async () => {
    work = makeTempDir("kelvara-update-");
    prefix = path.join(work, "prefix");
    execFileSync(path.join(repoRoot, "packaging/install"), [path.dirname(fs.realpathSync(appBinary())), prefix], { encoding: "utf8" });
    for (const key of ["k", "other"]) {
      execFileSync("minisign", ["-G", "-W", "-p", path.join(work, `${key}.pub`), "-s", path.join(work, `${key}.key`)], { stdio: "ignore" });
    }
    feed = await startFeedServer();
    env = {
      LANGUAGE: "C",
      KELVARA_TEST_UPDATE_FEED: `${feed.base}/api/update`,
      KELVARA_TEST_UPDATE_PUBKEY: fs.readFileSync(path.join(work, "k.pub")).toString("base64"),
    };
  });

  after(async () => {
    await app?.close();
    await feed?.close();
  });

  // The dialog the start-up check opens, 2 s after the app learnt that it is not sandboxed.
  async function startAndWaitForOffer() {
    app = await startApp({ binary: path.join(prefix, "bin/kelvara"), env });
    await until(() => exists("update-dialog"), "no update dialog at start-up");
    assert.equal(feed.state.betaHeaders.at(-1), "false");
    await until(async () => ((await textOf("update-version")) ?? "").includes(current), "the dialog does not name the running version");
    const offer = await textOf("update-version");
    assert.ok(offer.includes(next) && offer.includes(current), offer);
  }

  test("a package signed by another key ends in the dialog's error; the installation stays as it was", async () => {
    const pkg = makePackage("other-signed", next);
    feed.publish(next, fs.readFileSync(pkg), sign(pkg, "other.key", next));
    const before = snapshot(path.join(prefix, "lib/kelvara"));
    await startAndWaitForOffer();
    assert.equal(await textOf("update-notes"), `${en.update_modal_notes}Faster scans.\nFewer bugs.`);
    await (await app.browser.$('[data-testid="update-upgrade"]')).click();
    await until(async () => (await phase()) === "error", "the dialog did not show the error");
    assert.equal(await textOf("update-error"), en.update_modal_error);
    assert.equal(snapshot(path.join(prefix, "lib/kelvara")), before);
    await (await app.browser.$('[data-testid="update-cancel"]')).click();
    await until(async () => !(await exists("update-dialog")), "Cancel did not close the dialog");
    assert.equal(fs.existsSync(marker()), false);
    await app.close();
    app = undefined;
    await waitForWindowGone("Kelvara");
  });

  test("a good package downloads with a moving percent, installs, and the relaunched app is the new version", async () => {
    const pkg = makePackage("good", next);
    const gates = [gate(), gate()];
    feed.publish(next, fs.readFileSync(pkg), sign(pkg, "k.key", next), gates);
    await startAndWaitForOffer();
    await (await app.browser.$('[data-testid="update-upgrade"]')).click();

    await until(async () => (await percent()) > 0, "the percent did not leave 0");
    const first = await percent();
    assert.equal(await phase(), "downloading");
    assert.ok(first < 100, `${first}`);
    gates[0].open();
    await until(async () => (await percent()) > first, `the percent stayed at ${first}`);
    assert.ok((await percent()) <= 99);
    gates[1].open();

    // Installed, and a second later relaunched: the old window goes, the new version starts with the
    // arguments the old one had.
    await waitUntil(() => fs.existsSync(marker()), "the app did not relaunch", 30000);
    assert.equal(fs.readFileSync(marker(), "utf8").trim(), `${next} --automation`);
    await waitForWindowGone("Kelvara");
    assert.equal(execFileSync(path.join(prefix, "bin/kelvara"), ["--version"], { encoding: "utf8" }).trim(), next);
    assert.equal(fs.readlinkSync(path.join(prefix, "lib/kelvara/current")), next);
    assert.ok(fs.existsSync(path.join(prefix, "lib/kelvara", current, "bin/kelvara")), "the version that ran before stays");
  });
});
