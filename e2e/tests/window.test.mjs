// The main window under a window manager: its title, its opening size and its minimum size.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { startApp, waitForWindow, xdotool } from "../lib/app.mjs";

function geometry(id) {
  const out = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((l) => l.split("=")),
  );
  return { width: Number(out.WIDTH), height: Number(out.HEIGHT) };
}

describe("main window", { timeout: 120000 }, () => {
  let wm;
  let app;

  before(async () => {
    // Minimum sizes are enforced by the window manager, so this file runs one.
    wm = spawn("openbox", [], { stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 500));
    app = await startApp();
  });

  after(async () => {
    await app?.close();
    wm?.kill();
  });

  test("opens at 1020 x 720 titled Kelvara and cannot be made smaller", async () => {
    const id = await waitForWindow("Kelvara");
    assert.deepEqual(geometry(id), { width: 1020, height: 720 });

    xdotool("windowsize", id, "600", "400");
    await new Promise((r) => setTimeout(r, 300));
    const small = geometry(id);
    assert.ok(small.width >= 1020 && small.height >= 720, JSON.stringify(small));

    xdotool("windowsize", id, "1200", "800");
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(geometry(id), { width: 1200, height: 800 });
  });
});
