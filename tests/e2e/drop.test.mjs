import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { dragFileOnto, dragFilesOnto, dragTextOnto } from "./lib/desktop.mjs";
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
  writeFileSync(pdf, "%PDF-1.4\nstartxref\n0\n%%EOF\n");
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

// Stands in for the page's drop zone: in the drop event itself it takes the host's record of the
// drop, as the page does, or leaves it there. The page's own handlers never see these drops.
const watchDrops = `
  window.__drops = window.__drops ?? [];
  window.__takeOnDrop = arguments[0];
  if (!window.__dropWatch) {
    window.__dropWatch = true;
    for (const type of ["dragenter", "dragover"]) window.addEventListener(type, (event) => event.preventDefault(), true);
    window.addEventListener("drop", (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (!window.__takeOnDrop) {
        window.__drops.push("left");
        return;
      }
      window.__LEAFDOCK__.invoke("take_dropped_files").then(
        (value) => window.__drops.push(value),
        (error) => window.__drops.push("failed: " + error));
    }, true);
  }`;

const nextDrop = `
  const done = arguments[arguments.length - 1];
  const wait = () => (window.__drops.length > 0 ? done(window.__drops.shift()) : setTimeout(wait, 20));
  wait();`;

const readDropped = `
  const [drop, index, done] = arguments;
  window.__LEAFDOCK__.invoke("read_dropped_file", { drop, index }).then(
    (bytes) => done({ uint8Array: bytes instanceof Uint8Array, bytes: Array.from(bytes) }),
    (error) => done({ error: String(error) }));`;

test("the files of a desktop drop are the page's to take once, from its drop event, and to read", async () => {
  const pdf = join(folder, "first.pdf");
  const pdfBytes = Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\x00\xff\nstartxref\n0\n%%EOF\n", "latin1");
  writeFileSync(pdf, pdfBytes);
  const txt = join(folder, "notes.txt");
  writeFileSync(txt, "some notes");
  const host = await startHost(driver);
  try {
    await host.session.execute(watchDrops, [true]);
    await dragFilesOnto([pdf, txt], 1400, 320);
    const taken = await host.session.executeAsync(nextDrop);
    assert.ok(Number.isInteger(taken.drop), JSON.stringify(taken));
    assert.deepEqual(taken.files, [
      { name: "first.pdf", size: pdfBytes.length },
      { name: "notes.txt", size: 10 },
    ]);
    assert.deepEqual(await host.session.executeAsync(readDropped, [taken.drop, 0]), {
      uint8Array: true,
      bytes: [...pdfBytes],
    });
    assert.deepEqual(await host.session.executeAsync(readDropped, [taken.drop, 2]), {
      error: `No dropped file 2 in drop ${taken.drop}`,
    });
    assert.deepEqual(await host.invoke("take_dropped_files", {}), {
      ok: true,
      value: { drop: taken.drop + 1, files: [] },
    });
    assert.equal(await host.session.url(), "leafdock://localhost/index.html");
  } finally {
    await host.stop();
  }
});

test("a drop nobody took, or a drop of text, leaves nothing for a later take", async () => {
  const pdf = join(folder, "second.pdf");
  writeFileSync(pdf, "%PDF-1.4\nstartxref\n0\n%%EOF\n");
  const txt = join(folder, "other.txt");
  writeFileSync(txt, "other");
  const host = await startHost(driver);
  try {
    await host.session.execute(watchDrops, [false]);
    await dragFilesOnto([pdf, txt], 1400, 320);
    assert.equal(await host.session.executeAsync(nextDrop), "left");
    await host.session.execute(watchDrops, [true]);
    await dragTextOnto("only some text", 1400, 320);
    assert.deepEqual((await host.session.executeAsync(nextDrop)).files, []);

    await host.session.execute(watchDrops, [false]);
    await dragFileOnto(txt, 1400, 320);
    assert.equal(await host.session.executeAsync(nextDrop), "left");
    await host.session.execute(watchDrops, [true]);
    await dragFileOnto(pdf, 1400, 320);
    assert.deepEqual((await host.session.executeAsync(nextDrop)).files, [{ name: "second.pdf", size: 27 }]);
  } finally {
    await host.stop();
  }
});
