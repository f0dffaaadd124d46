import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { dragFileOnto } from "./lib/desktop.mjs";
import { Driver, startHost } from "./lib/host.mjs";

let driver;
let folder;
before(async () => {
  driver = await Driver.start();
  folder = mkdtempSync(join(tmpdir(), "leafdock-drop-"));
});
after(() => {
  driver?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const recordDragEvents = `
  window.__dragEvents = [];
  for (const type of ["dragenter", "dragover", "drop"]) {
    document.addEventListener(type, (event) => {
      if (arguments[0]) event.preventDefault();
      window.__dragEvents.push(type === "drop" ? "drop:" + [...event.dataTransfer.types].join(",") : type);
    });
  }`;

test("a file dragged from the desktop reaches the page as HTML drag events and never replaces it", async () => {
  const pdf = join(folder, "dropped.pdf");
  writeFileSync(pdf, "%PDF-1.4\n%%EOF\n");
  const host = await startHost(driver);
  try {
    // A page that ignores the drop: the web view's own default would open the file.
    await host.session.execute(recordDragEvents, [false]);
    await dragFileOnto(pdf, 1400, 320);
    assert.equal(await host.session.url(), "leafdock://localhost/index.html");
    const ignored = await host.session.execute("return window.__dragEvents");
    assert.ok(ignored.includes("dragenter"), JSON.stringify(ignored));
    assert.match((await host.invoke("greet", { name: "x" })).value, /^Hello, x!/);

    // A page that takes drops gets the drop event with the dragged file's URI list. Its `files`
    // stay empty on WebKitGTK 2.50: since the fix for CVE-2025-13947 the engine grants no file
    // access to any desktop drop (upstream WebKit pull request 73114 restores it), so the list
    // cannot be checked here.
    await host.session.execute(recordDragEvents, [true]);
    await dragFileOnto(pdf, 1400, 320);
    const taken = await host.session.execute("return window.__dragEvents");
    assert.ok(
      taken.some((event) => event.startsWith("drop:") && event.split(/[:,]/).includes("text/uri-list")),
      JSON.stringify(taken),
    );
    assert.equal(await host.session.url(), "leafdock://localhost/index.html");
  } finally {
    await host.stop();
  }
});
