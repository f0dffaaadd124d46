// The application as a user builds it (scripts/run.sh): it opens its window, shows the page, answers
// on the bridge, and ends with status 0 when the window is closed. Run under a display with
// LEAFDOCK_RELEASE_BINARY and LEAFDOCK_PROBE_LIBRARY set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, chownSync, copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";

import { x11Windows } from "../e2e/lib/host.mjs";
import { startProbed } from "../e2e/lib/startup.mjs";

const binary = resolve(process.env.LEAFDOCK_RELEASE_BINARY ?? "build/release/leafdock");
const probeLibrary = resolve(process.env.LEAFDOCK_PROBE_LIBRARY ?? "build/test/tests/libleafdock_startup_probe.so");

test("the release build opens its window with the page and exits 0 when it is closed", async () => {
  const host = startProbed(binary, { probeLibrary });
  try {
    const { title } = await host.ready;
    assert.equal(title, "Leafdock");
    assert.ok(
      x11Windows().some((window) => window.name === "Leafdock" && window.width === 1800 && window.height === 800),
      "a window named Leafdock of 1800x800",
    );
    // The desktop groups the window with the launcher of the same application id.
    const [id] = execFileSync("xdotool", ["search", "--name", "^Leafdock$"], { encoding: "utf8" }).split("\n");
    const wmClass = execFileSync("xprop", ["-id", id, "WM_CLASS"], { encoding: "utf8" });
    assert.match(wmClass, /= "com\.leafdock\.app", "com\.leafdock\.app"/);
    host.close();
    assert.equal(await host.exited, 0);
  } finally {
    host.kill();
  }
});

// The window never needs root. Run as root (CI), the tests start it once more as "nobody", from a
// copy that user may read, with a home of its own and the display's key.
test(
  "an unprivileged user starts it and closes it the same way",
  { skip: process.getuid() !== 0 && "the tests already run unprivileged" },
  async () => {
    const nobody = 65534;
    const home = mkdtempSync(join(tmpdir(), "leafdock-user-"));
    try {
      copyFileSync(binary, join(home, "leafdock"));
      copyFileSync(probeLibrary, join(home, "probe.so"));
      const env = { HOME: home, XDG_CONFIG_HOME: "", XDG_DATA_HOME: "", XDG_CACHE_HOME: "", XDG_RUNTIME_DIR: "" };
      if (process.env.XAUTHORITY) {
        copyFileSync(process.env.XAUTHORITY, join(home, ".Xauthority"));
        env.XAUTHORITY = join(home, ".Xauthority");
      }
      for (const path of [home, join(home, "leafdock"), join(home, "probe.so"), env.XAUTHORITY].filter(Boolean)) {
        chownSync(path, nobody, nobody);
      }
      chmodSync(join(home, "leafdock"), 0o755);
      const host = startProbed(join(home, "leafdock"), { probeLibrary: join(home, "probe.so"), env, user: nobody });
      try {
        const { title } = await host.ready;
        assert.equal(title, "Leafdock");
        host.close();
        assert.equal(await host.exited, 0);
      } finally {
        host.kill();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  },
);
