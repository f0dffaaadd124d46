// "Update now" in the real window against a local HTTPS server: a package whose signature does not
// match is refused and nothing changes; a signed one replaces a copy of the executable, the old
// process ends with status 0 and the new version starts with the same arguments.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, hostBinary, startHost } from "./lib/host.mjs";
import { Pane } from "./lib/pane.mjs";
import { sectionUntil, updateSection } from "./lib/updateSection.mjs";
import { UpdateServer, zipOf } from "./lib/updates.mjs";

const work = mkdtempSync(join(tmpdir(), "leafdock-update-e2e-"));
const appFolder = join(work, "app");
const executable = join(appFolder, "leafdock");
const relaunchLog = join(work, "relaunched");
const newVersion = readFileSync(join(dirname(hostBinary), "tests", "leafdock_relaunch_stub"));
const launchArguments = ["--update-test=a b", "--second"];

let server;
let driver;
let host;
let pane;
before(async () => {
  server = await UpdateServer.start(work);
  Object.assign(process.env, server.environment(), { LEAFDOCK_TEST_RELAUNCH_LOG: relaunchLog });
  // The copy that the update replaces, with permission bits of its own to keep.
  mkdirSync(appFolder);
  copyFileSync(hostBinary, executable);
  chmodSync(executable, 0o750);
  driver = await Driver.start();
  host = await startHost(driver, { binary: executable, args: launchArguments });
  pane = new Pane(host.session);
});
after(async () => {
  await host?.session.delete().catch(() => {});
  driver?.stop();
  server?.stop();
  rmSync(work, { recursive: true, force: true });
});

const until = (what, check) => sectionUntil(pane, what, check);

const offered = (seen) => seen?.[0] === "update-message update-available: Version 0.2.0 is available!";

test("a server whose newest version is the running one has nothing to offer", async () => {
  server.offer("0.1.0", "leafdock-0.1.0", newVersion);
  await pane.click(".settings-btn");
  assert.deepEqual(await updateSection(pane), ["update-check-btn: Check for updates"]);
  await pane.click(".update-check-btn");
  assert.deepEqual(await until("the check ends", (seen) => seen?.[0] === "update-message: No updates available."), [
    "update-message: No updates available.",
    "update-check-btn: Check again",
  ]);
});

test("a package whose signature does not match is refused and nothing is written", async () => {
  const zip = zipOf(work, "leafdock", newVersion);
  server.offer("0.2.0", "leafdock-0.2.0.zip", zip, { signature: server.signatureByAnotherKey(zip) });
  const before = readFileSync(executable);

  await pane.click(".update-check-btn");
  assert.deepEqual(await until("the update is offered", offered), [
    "update-message update-available: Version 0.2.0 is available!",
    "update-install-btn: Update now",
  ]);
  await pane.click(".update-install-btn");
  const failed = (seen) => seen?.[0] === "update-message: No updates available.";
  assert.deepEqual(await until("the installation fails", failed), [
    "update-message: No updates available.",
    "update-check-btn: Check again",
  ]);
  assert.deepEqual(readFileSync(executable), before);
  assert.deepEqual(readdirSync(appFolder), ["leafdock"]);
});

test("a signed package replaces the executable, which starts again with the same arguments", async () => {
  server.offer("0.2.0", "leafdock-0.2.0.zip", zipOf(work, "leafdock", newVersion));
  await pane.click(".update-check-btn");
  await until("the update is offered again", offered);
  await pane.click(".update-install-btn");

  assert.equal(await host.exitStatus(), 0);
  assert.deepEqual(readFileSync(executable), newVersion);
  assert.equal(statSync(executable).mode & 0o7777, 0o750);
  assert.deepEqual(readdirSync(appFolder), ["leafdock"]);
  for (let waited = 0; !existsSync(relaunchLog) && waited < 10000; waited += 50) {
    await new Promise((done) => setTimeout(done, 50));
  }
  assert.deepEqual(readFileSync(relaunchLog, "utf8").split("\n").slice(0, -1), ["--automation", ...launchArguments]);
});
