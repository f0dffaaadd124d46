// Extract/Concat and Delete in the real window, on real files, checked with qpdf and pdf-lib.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { Pane } from "./lib/pane.mjs";
import { bookOf, pageContents, qpdfCheck, scanImages, writeBookPdf, writePdf, writeScannedPdf } from "./lib/pdfs.mjs";

// The dialogs answer from files in this folder instead of opening (test builds only).
const dialogs = mkdtempSync(join(tmpdir(), "leafdock-dialogs-"));
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
const { Driver, startHost } = await import("./lib/host.mjs");

const answer = (dialog, path) => writeFileSync(join(dialogs, dialog), `${path}\n`);
const contentsOf = async (path) => pageContents(readFileSync(path));

let driver;
let host;
let pane;
let data;
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
  pane = new Pane(host.session);
  data = mkdtempSync(join(tmpdir(), "leafdock-operations-"));
});
after(async () => {
  await host?.stop();
  driver?.stop();
  execFileSync("chattr", ["-R", "-i", data]);
  rmSync(data, { recursive: true, force: true });
  rmSync(dialogs, { recursive: true, force: true });
});

// Lists the PDFs of a fresh folder made by `make`, and waits for the first to be previewed.
async function listFolder(name, make) {
  const folder = join(data, name);
  mkdirSync(folder);
  await make(folder);
  await pane.clearList();
  answer("folder", folder);
  await pane.click(".drop-actions button:nth-child(2)");
  await pane.until("the folder is listed and shown", (seen) => seen.frame !== null);
  return folder;
}

const setPages = (row, text) => pane.replaceText(`.file-list li:nth-child(${row}) .page-input`, text);

// Waits until the page has drawn steadily for a second and a half (at most 25 s): the web view's own
// PDF viewer works in the page's process for a while after a large file is shown.
const drawingSteadily = () =>
  host.session.executeAsync(
    `const done = arguments[0];
     const started = performance.now();
     let last = started;
     let steady = started;
     const frame = (now) => {
       if (now - last > 150) steady = now;
       last = now;
       if (now - steady > 1500 || now - started > 25000) done();
       else requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);`,
  );

test("Extract/Concat writes the named pages of the checked files in list order", async () => {
  const folder = await listFolder("concat", async (at) => {
    await writePdf(join(at, "a.pdf"), 3);
    await writePdf(join(at, "b.pdf"), 4);
    await writePdf(join(at, "c.pdf"), 5);
  });
  await setPages(1, "2-3");
  await setPages(3, "3,1");
  const output = join(data, "concatenated.pdf");
  answer("save", output);
  await pane.click(".action-bar button:nth-child(2)");
  for (let waited = 0; !existsSync(output) && waited < 150; waited++) await new Promise((done) => setTimeout(done, 100));
  qpdfCheck(output);
  const [a, b, c] = await Promise.all(["a.pdf", "b.pdf", "c.pdf"].map((name) => contentsOf(join(folder, name))));
  assert.deepEqual(await contentsOf(output), [a[1], a[2], ...b, c[2], c[0]]);
  const seen = await pane.read();
  assert.equal(seen.error, null);
  assert.deepEqual(seen.captions, ["3 pages", "4 pages", "5 pages"], "the files were loaded for the work");
  assert.deepEqual(seen.dialog, []);
});

test("Extract/Concat gives each file a bookmark over its own bookmarks of the copied pages", async () => {
  await listFolder("bookmarks", async (at) => {
    await writeBookPdf(join(at, "pears.pdf"), 3, { title: "Pears", author: "Ada" });
    await writeBookPdf(join(at, "Äpfel.pdf"), 5, { title: "Apples", author: "Ada" });
  });
  await setPages(2, "4,2");
  const output = join(data, "bookmarked.pdf");
  answer("save", output);
  await pane.click(".action-bar button:nth-child(2)");
  for (let waited = 0; !existsSync(output) && waited < 150; waited++) await new Promise((done) => setTimeout(done, 100));
  qpdfCheck(output);
  const outline = (items) =>
    items.map((item) => [item.title, item.destpageposfrom1, item.open, ...(item.kids.length > 0 ? [outline(item.kids)] : [])]);
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=outlines", output], { encoding: "utf8" }));
  // Each file's item starts closed; qpdf counts an item without children as open.
  assert.deepEqual(outline(json.outlines), [
    ["pears", 1, false, [["Chapter 1", 1, true], ["Chapter 2", 2, true], ["Chapter 3", 3, true]]],
    ["Äpfel", 4, false, [["Chapter 2", 5, true], ["Chapter 4", 4, true]]],
  ]);
  assert.equal((await pane.read()).error, null);
});

test("Extract/Concat of a file with 100,000 bookmarks side by side finishes, the page drawing meanwhile", { timeout: 180000 }, async () => {
  // The small file comes first and is the one previewed: the web view's own viewer would spend many
  // seconds of the page's thread on the wide outline, which is no work of Extract/Concat's.
  await listFolder("wide-outline", async (at) => {
    await writePdf(join(at, "a-small.pdf"), 1);
    await writeBookPdf(join(at, "wide.pdf"), 3, { title: "Wide", author: "Ada", bookmarks: 100_000, objectStreams: true });
  });
  await setPages(2, "1");
  const output = join(data, "wide-extract.pdf");
  answer("save", output);
  await drawingSteadily();
  await pane.run(`window.__frames = { longest: 0, count: 0, running: true };
    let last = performance.now();
    const frame = (now) => {
      window.__frames.longest = Math.max(window.__frames.longest, now - last);
      window.__frames.count += 1;
      last = now;
      if (window.__frames.running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  await pane.click(".action-bar button:nth-child(2)");
  for (let waited = 0; !existsSync(output) && waited < 1200; waited++) {
    if ((await pane.read()).error !== null) break;
    await new Promise((done) => setTimeout(done, 100));
  }
  const frames = await pane.run("window.__frames.running = false; return window.__frames");
  console.log(`${frames.count} frames while Extract/Concat read, parsed and wrote it, the longest gap ${frames.longest.toFixed(0)} ms`);
  assert.equal((await pane.read()).error, null);
  qpdfCheck(output);
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=outlines", output], { encoding: "utf8", maxBuffer: 1 << 28 }));
  assert.deepEqual(
    json.outlines.map((item) => [item.title, item.destpageposfrom1, item.kids.length]),
    [["a-small", 1, 0], ["wide", 2, 33_334]],
  );
  assert.ok(json.outlines[1].kids.every((item) => item.destpageposfrom1 === 2));
  assert.ok(frames.count > 1 && frames.longest < 2000, `the page's thread was held for ${frames.longest} ms`);
});

test("an invalid page text is named and opens no dialog; nothing checked is refused", async () => {
  await setPages(2, "x");
  await pane.click(".action-bar button:nth-child(1)");
  let seen = await pane.until("the page text is refused", (shown) => shown.error !== null);
  assert.deepEqual([seen.error, seen.dialog], ["Invalid page range: x", []]);
  await pane.click(".select-all input");
  await pane.click(".action-bar button:nth-child(1)");
  seen = await pane.until("nothing is checked", (shown) => shown.error === "Select at least one PDF.");
  assert.deepEqual(seen.dialog, []);
});

describe("Delete", () => {
  test("of pages 2,4 keeps pages 1, 3, 5 on disk with the title, author and their bookmarks", async () => {
    const folder = await listFolder("book", (at) => writeBookPdf(join(at, "book.pdf"), 5, { title: "Annual report", author: "Ada" }));
    const path = join(folder, "book.pdf");
    const before = await contentsOf(path);
    await setPages(1, "2,4");
    await pane.click(".action-bar button:nth-child(1)");
    let seen = await pane.until("the dialog opens", (shown) => shown.dialog.length > 0);
    assert.deepEqual(seen.dialog, ["book.pdfPages 2,4 on disk"]);
    assert.equal(readFileSync(path).length > 0 && (await contentsOf(path)).length, 5, "nothing changes before the confirmation");
    // Behind the dialog the page field can no longer be typed into: what the dialog shows is what runs.
    assert.deepEqual(
      await pane.run("return [document.querySelector('.workspace').inert, document.activeElement.textContent.trim()]"),
      [true, "Cancel"],
    );
    await pane.typeInto(".file-list li:nth-child(1) .page-input", "5").catch(() => {});
    await pane.click(".confirm-actions .danger-action");
    seen = await pane.until("the dialog closes", (shown) => shown.dialog.length === 0);
    qpdfCheck(path);
    assert.deepEqual(await contentsOf(path), [before[0], before[2], before[4]]);
    assert.deepEqual(await bookOf(readFileSync(path)), {
      title: "Annual report",
      author: "Ada",
      marks: ["Chapter 1 -> 1", "Chapter 3 -> 2", "Chapter 5 -> 3"],
      pages: 3,
    });
    assert.deepEqual([seen.captions, seen.fields, seen.error], [["3 pages"], ["2,4"], null]);
    assert.match(seen.frame, /book\.pdf/);
  });

  test("of one page of a 100 MiB scan rewrites it exactly, and the page keeps drawing meanwhile", { timeout: 180000 }, async () => {
    const folder = join(data, "scan");
    mkdirSync(folder);
    const path = join(folder, "a-scan.pdf");
    writeScannedPdf(path, { pages: 100, width: 591, height: 591 });
    await writePdf(join(folder, "b-other.pdf"), 1);
    const before = await scanImages(readFileSync(path));
    await pane.clearList();
    answer("folder", folder);
    await pane.click(".drop-actions button:nth-child(2)");
    await pane.until("the scan is loaded and shown", (shown) => shown.frame !== null && shown.captions[0] === "100 pages", 60000);
    await pane.click(".file-list li:nth-child(2) input[type=checkbox]");
    await setPages(1, "1");
    await pane.click(".action-bar button:nth-child(1)");
    await pane.until("the dialog opens", (shown) => shown.dialog.length === 1, 60000);
    // The web view's own PDF viewer renders a large scan in the page's process for a while after it
    // is shown; the delete starts once that is done.
    await drawingSteadily();
    // While the delete runs the page keeps drawing frames: the longest gap between two, until the
    // dialog closes, shows how long its thread was ever held.
    await pane.run(`window.__frames = { longest: 0, count: 0 };
      let last = performance.now();
      const frame = (now) => {
        window.__frames.longest = Math.max(window.__frames.longest, now - last);
        window.__frames.count += 1;
        last = now;
        if (document.querySelector(".delete-preview-list") !== null) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);`);
    await pane.click(".confirm-actions .danger-action");
    const seen = await pane.until("the dialog closes", (shown) => shown.dialog.length === 0, 120000);
    assert.deepEqual([seen.captions[0], seen.error], ["99 pages", null]);
    const frames = await pane.run("return window.__frames");
    console.log(`${frames.count} frames while the delete ran, the longest gap ${frames.longest.toFixed(0)} ms`);
    // A bound far above the few hundred ms seen, so that a loaded machine does not fail it, and at the
    // about two seconds that making a File of the whole scan held it before.
    assert.ok(frames.count > 1 && frames.longest < 2000, `the page's thread was held for ${frames.longest} ms`);
    qpdfCheck(path);
    assert.deepEqual(await scanImages(readFileSync(path)), before.slice(1));
  });

  test("of every page deletes the file; Cancel changes nothing", async () => {
    const folder = await listFolder("whole", async (at) => {
      await writePdf(join(at, "one.pdf"), 5);
      await writePdf(join(at, "two.pdf"), 2);
    });
    await setPages(1, "1-5");
    await pane.click(".action-bar button:nth-child(1)");
    let seen = await pane.until("the dialog opens", (shown) => shown.dialog.length === 2);
    assert.deepEqual(seen.dialog, ["one.pdfEntire file on disk", "two.pdfEntire file on disk"]);
    await pane.click(".confirm-actions .secondary-action");
    seen = await pane.until("the dialog closes", (shown) => shown.dialog.length === 0);
    assert.deepEqual(seen.rows, ["one.pdf", "two.pdf"]);
    await pane.click(".file-list li:nth-child(2) input[type=checkbox]");
    await pane.click(".action-bar button:nth-child(1)");
    await pane.until("the dialog opens", (shown) => shown.dialog.length === 1);
    await pane.click(".confirm-actions .danger-action");
    seen = await pane.until("one.pdf leaves the list", (shown) => shown.rows.length === 1);
    assert.equal(existsSync(join(folder, "one.pdf")), false);
    assert.equal(existsSync(join(folder, "two.pdf")), true);
    assert.deepEqual([seen.rows, seen.active], [["two.pdf"], "two.pdf"]);
  });

  test("of a browsed file changes only the list", async () => {
    await pane.clearList();
    const path = join(data, "browsed.pdf");
    await writePdf(path, 4);
    const bytes = readFileSync(path);
    await pane.typeInto(".drop-zone input[type=file]", path);
    await pane.until("the file is listed", (seen) => seen.captions[0] === "4 pages");
    await setPages(1, "1");
    await pane.click(".action-bar button:nth-child(1)");
    const seen = await pane.until("the dialog opens", (shown) => shown.dialog.length === 1);
    assert.deepEqual(seen.dialog, ["browsed.pdfPages 1 in list only"]);
    await pane.click(".confirm-actions .danger-action");
    await pane.until("the entry has three pages", (shown) => shown.captions[0] === "3 pages");
    assert.deepEqual(readFileSync(path), bytes);
  });

  test("a file that cannot be rewritten stops the run; the list shows what did happen", async () => {
    const folder = await listFolder("partial", async (at) => {
      for (const name of ["a.pdf", "b.pdf", "c.pdf"]) await writePdf(join(at, name), 3);
    });
    execFileSync("chattr", ["+i", join(folder, "b.pdf")]);
    const b = readFileSync(join(folder, "b.pdf"));
    for (const row of [1, 2, 3]) await setPages(row, "1");
    await pane.click(".action-bar button:nth-child(1)");
    await pane.until("the dialog opens", (shown) => shown.dialog.length === 3);
    await pane.click(".confirm-actions .danger-action");
    const seen = await pane.until("the failure is shown", (shown) => shown.error !== null);
    assert.equal(seen.error, "Unable to delete selected pages.");
    assert.deepEqual(seen.captions, ["2 pages", "3 pages", "3 pages"]);
    assert.deepEqual(seen.dialog, ["b.pdfPages 1 on disk", "c.pdfPages 1 on disk"]);
    assert.equal((await contentsOf(join(folder, "a.pdf"))).length, 2);
    assert.deepEqual(readFileSync(join(folder, "b.pdf")), b);
    assert.equal((await contentsOf(join(folder, "c.pdf"))).length, 3);
    qpdfCheck(join(folder, "a.pdf"));
    await pane.click(".confirm-actions .secondary-action");
  });
});

test("qpdf's QDF form and a LibreOffice export come out of Extract/Concat and Delete clean for qpdf", async () => {
  const writer = join(dirname(fileURLToPath(import.meta.url)), "../../web/src/pdf/fixtures/libreoffice-writer.pdf");
  const folder = await listFolder("producers", async (at) => {
    // Uncompressed, the text of these pages says "stream", which once made their copies unreadable.
    await writePdf(join(at, "plain.pdf"), 3, "upstream");
    execFileSync("qpdf", ["--qdf", join(at, "plain.pdf"), join(at, "qdf.pdf")]);
    rmSync(join(at, "plain.pdf"));
    copyFileSync(writer, join(at, "writer.pdf"));
  });
  const output = join(data, "producers.pdf");
  answer("save", output);
  await pane.click(".action-bar button:nth-child(2)");
  for (let waited = 0; !existsSync(output) && waited < 150; waited++) await new Promise((done) => setTimeout(done, 100));
  qpdfCheck(output);
  const [qdf, libre] = await Promise.all(["qdf.pdf", "writer.pdf"].map((name) => contentsOf(join(folder, name))));
  assert.deepEqual(await contentsOf(output), [...qdf, ...libre]);

  await setPages(1, "2");
  await pane.click(".file-list li:nth-child(2) input[type=checkbox]");
  await pane.click(".action-bar button:nth-child(1)");
  await pane.until("the plan is shown", (seen) => seen.dialog.length === 1);
  await pane.click(".confirm-actions .danger-action");
  await pane.until("the file is rewritten", (seen) => seen.dialog.length === 0 && seen.captions[0] === "2 pages");
  qpdfCheck(join(folder, "qdf.pdf"));
  assert.deepEqual(await contentsOf(join(folder, "qdf.pdf")), [qdf[0], qdf[2]]);
});

// qpdf's reading of a form: each terminal field's full name, value and page (from 1).
const formOf = (path) =>
  JSON.parse(execFileSync("qpdf", ["--json", "--json-key=acroform", path], { encoding: "utf8" })).acroform.fields.map(
    (field) => `${field.fullname}=${field.value}@${field.pageposfrom1}`,
  );
const attachmentsOf = (path) =>
  execFileSync("qpdf", ["--list-attachments", path], { encoding: "utf8" })
    .split("\n")
    .filter((line) => / -> /.test(line))
    .map((line) => line.replace(/ -> .*$/, ""));
const catalogOf = (path) => {
  const root = execFileSync("qpdf", ["--show-object=trailer", path], { encoding: "utf8" }).match(/\/Root (\d+) 0 R/)[1];
  return execFileSync("qpdf", [`--show-object=${root}`, path], { encoding: "utf8" });
};

test("a filled LibreOffice form keeps its fields, tags and attachment through Delete on disk and Extract/Concat", async () => {
  const form = join(dirname(fileURLToPath(import.meta.url)), "../../web/src/pdf/fixtures/libreoffice-form.pdf");
  const folder = await listFolder("form", async (at) => {
    writeFileSync(join(at, "notes.txt"), "Notes that travel with the form.\n");
    execFileSync("qpdf", [form, "--add-attachment", join(at, "notes.txt"), "--", join(at, "form.pdf")]);
    rmSync(join(at, "notes.txt"));
    copyFileSync(join(at, "form.pdf"), join(at, "copy.pdf"));
  });
  const path = join(folder, "form.pdf");
  const before = await contentsOf(path);
  assert.deepEqual(formOf(path), ["FullName=u:Ada Lovelace@1", "Agree=/Yes@2", "City=u:Paris@3"]);

  // copy.pdf is listed first; only form.pdf loses its page 2.
  await pane.click(".file-list li:nth-child(1) input[type=checkbox]");
  await setPages(2, "2");
  await pane.click(".action-bar button:nth-child(1)");
  await pane.until("the plan is shown", (seen) => seen.dialog.length === 1);
  await pane.click(".confirm-actions .danger-action");
  await pane.until("the file is rewritten", (seen) => seen.dialog.length === 0 && seen.captions[1] === "2 pages");
  qpdfCheck(path);
  assert.deepEqual(formOf(path), ["FullName=u:Ada Lovelace@1", "City=u:Paris@2"]);
  assert.deepEqual(attachmentsOf(path), ["notes.txt"]);
  assert.match(catalogOf(path), /\/StructTreeRoot \d+ 0 R/);
  assert.match(catalogOf(path), /\/MarkInfo << \/Marked true >>/);
  assert.deepEqual(await contentsOf(path), [before[0], before[2]]);
  // The removed page's content stream is nowhere in the file.
  assert.equal(readFileSync(path).toString("hex").includes(before[1]), false);

  // Both files together: the later file's fields that share a name get a new one.
  await pane.click(".file-list li:nth-child(1) input[type=checkbox]");
  await setPages(1, "2-3");
  await setPages(2, "");
  const output = join(data, "forms.pdf");
  answer("save", output);
  await pane.click(".action-bar button:nth-child(2)");
  for (let waited = 0; !existsSync(output) && waited < 150; waited++) await new Promise((done) => setTimeout(done, 100));
  qpdfCheck(output);
  assert.deepEqual(formOf(output), ["Agree=/Yes@1", "City=u:Paris@2", "FullName=u:Ada Lovelace@3", "City_2=u:Paris@4"]);
  assert.deepEqual(attachmentsOf(output).sort(), ["notes (2).txt", "notes.txt"]);
});
