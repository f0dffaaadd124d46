// The update section of the settings card in the real window, with the check failing: the check
// itself is tested against a local HTTPS server in the unit tests.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Driver, startHost } from "./lib/host.mjs";
import { Pane } from "./lib/pane.mjs";
import { sectionUntil, updateSection } from "./lib/updateSection.mjs";

let driver;
let host;
let pane;
before(async () => {
  // The check's requests go to a closed local port, so they fail at once and never leave the machine.
  process.env.HTTPS_PROXY = process.env.https_proxy = "http://127.0.0.1:9";
  driver = await Driver.start();
  host = await startHost(driver);
  pane = new Pane(host.session);
});
after(async () => {
  await host?.stop();
  driver?.stop();
});

const section = () => updateSection(pane);
const until = (what, check) => sectionUntil(pane, what, check);

test("a failed check reads like no update, offers another, and survives closing the card", async () => {
  await pane.click(".settings-btn");
  assert.deepEqual(await section(), ["update-check-btn: Check for updates"]);
  await pane.click(".update-check-btn");
  const shown = await until("the check ends", (seen) => seen?.length === 2);
  assert.deepEqual(shown, ["update-message: No updates available.", "update-check-btn: Check again"]);
  assert.equal(await pane.run("return document.querySelector('.update-check-btn').type"), "button");
  await pane.click(".settings-btn");
  assert.equal(await section(), null);
  await pane.click(".settings-btn");
  assert.deepEqual(await section(), shown);
  await pane.click(".update-check-btn");
  assert.deepEqual(await until("the second check ends", (seen) => seen?.length === 2), shown);
});
