// The file pane and the preview in the real window, on real PDF files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Pane } from "./lib/pane.mjs";
import { writePdf } from "./lib/pdfs.mjs";

// The dialogs answer from files in this folder instead of opening (test builds only).
const dialogs = mkdtempSync(join(tmpdir(), "leafdock-dialogs-"));
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
const { Driver, startHost } = await import("./lib/host.mjs");
const { dragFilesOnto } = await import("./lib/desktop.mjs");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const answerFolder = (path) => writeFileSync(join(dialogs, "folder"), `${path}\n`);
const kb = (bytes) => `${Math.max(1, Math.round(bytes / 1024))} KB`;

let driver;
let host;
let data;
const sizes = {};
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
  pane = new Pane(host.session);
  data = mkdtempSync(join(tmpdir(), "leafdock-workspace-"));
  mkdirSync(join(data, "reports"));
  sizes.alpha = await writePdf(join(data, "reports", "alpha.pdf"), 3);
  sizes.beta = await writePdf(join(data, "reports", "beta.pdf"), 1);
  sizes.gamma = await writePdf(join(data, "reports", "gamma.pdf"), 2);
  sizes.delta = await writePdf(join(data, "reports", "delta.pdf"), 4);
  writeFileSync(join(data, "reports", "notes.txt"), "not a PDF");
  mkdirSync(join(data, "loose"));
  sizes.good = await writePdf(join(data, "loose", "good.pdf"), 2);
  sizes.other = await writePdf(join(data, "loose", "Other.PDF"), 5);
  writeFileSync(join(data, "loose", "damaged.pdf"), "%PDF-1.7\n1 0 obj\n<< /Type /Catalog");
  writeFileSync(join(data, "loose", "notes.txt"), "not a PDF");
});
after(async () => {
  await host?.stop();
  driver?.stop();
  rmSync(data, { recursive: true, force: true });
  rmSync(dialogs, { recursive: true, force: true });
});

let pane;
const page = (script, args) => pane.run(script, args);
const click = (css) => pane.click(css);
const typeInto = (css, text) => pane.typeInto(css, text);
const until = (what, check) => pane.until(what, check);
const clearList = () => pane.clearList();
const screenPoint = (css) => pane.screenPoint(css);

describe("a chosen folder", () => {
  test("lists its PDFs, selects the first, shows Loading PDF and then the document", async () => {
    answerFolder(join(data, "reports"));
    await page(`
      window.__headings = [];
      new MutationObserver(() => {
        const heading = document.querySelector(".content-pane h1")?.textContent;
        if (heading !== window.__headings.at(-1)) window.__headings.push(heading);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await click(".drop-actions button:nth-child(2)");
    const shown = await until("the first PDF is previewed", (seen) => seen.frame !== null);
    assert.deepEqual(shown.rows, ["alpha.pdf", "beta.pdf", "delta.pdf", "gamma.pdf"]);
    assert.equal(shown.active, "alpha.pdf");
    assert.equal(shown.preview, "alpha.pdf");
    assert.equal(shown.frame, "Preview alpha.pdf");
    assert.equal(shown.previewSize, kb(sizes.alpha));
    assert.equal(shown.folder, "4 PDFs indexed");
    assert.deepEqual(shown.captions, ["3 pages", kb(sizes.beta), kb(sizes.delta), kb(sizes.gamma)]);
    assert.ok((await page("return window.__headings")).includes("Loading PDF"));
    assert.match(await page("return document.querySelector('iframe.pdf-preview').src"), /^blob:leafdock:/);
    assert.equal(await page("return document.querySelector('.folder-status').title"), join(data, "reports"));
  });

  test("searches names and folder paths; blanks show everything", async () => {
    await typeInto(".file-search", "GAM");
    let seen = await until("the search narrows the list", (shown) => shown.rows.length === 1);
    assert.deepEqual([seen.rows, seen.matches], [["gamma.pdf"], "1 match"]);
    await page("const field = document.querySelector('.file-search'); field.select();");
    await typeInto(".file-search", "reports");
    seen = await until("the folder name matches every path", (shown) => shown.rows.length === 4);
    assert.equal(seen.matches, "4 matches");
    await page("document.querySelector('.file-search').select()");
    await typeInto(".file-search", "   ");
    seen = await until("blanks show all", (shown) => shown.matches === "4 matches" && shown.rows.length === 4);
    await page("document.querySelector('.file-search').select()");
    await typeInto(".file-search", "\uE003");
    await until("the search is empty again", (shown) => shown.rows.length === 4);
  });

  test("reorders rows by dragging them with the mouse", async () => {
    const drag = async (from, to) => {
      const [x0, y0] = await screenPoint(`.file-list li:nth-child(${from}) strong`);
      const [x1, y1] = await screenPoint(`.file-list li:nth-child(${to}) strong`);
      const pointer = (...args) => execFileSync("xdotool", args.map(String));
      pointer("mousemove", "--sync", x0, y0);
      await sleep(200);
      pointer("mousedown", 1);
      await sleep(200);
      // Small steps with pauses: the web view starts a drag only after the pointer has moved a
      // few pixels with the button held, and it must see the pointer over the target row.
      for (let step = 1; step <= 30; step++) {
        pointer("mousemove", "--sync", x0 + step, Math.round(y0 + ((y1 - y0) * step) / 30));
        await sleep(60);
      }
      await sleep(600);
      pointer("mouseup", 1);
      await sleep(400);
    };
    await drag(1, 3);
    let seen = await until("alpha moves below delta", (shown) => shown.rows[0] === "beta.pdf");
    assert.deepEqual(seen.rows, ["beta.pdf", "delta.pdf", "alpha.pdf", "gamma.pdf"]);
    await drag(4, 2);
    seen = await until("gamma moves above delta", (shown) => shown.rows[1] === "gamma.pdf");
    assert.deepEqual(seen.rows, ["beta.pdf", "gamma.pdf", "delta.pdf", "alpha.pdf"]);
    assert.equal(await page("return document.querySelectorAll('.is-row-dragging, .is-drop-target').length"), 0);
  });

  test("a page field keeps typed text while shown and starts again from the entry after a search hid it", async () => {
    const field = ".file-list li:nth-child(4) .page-input";
    assert.equal(await page(`return document.querySelector("${field}").value`), "1-3");
    await typeInto(field, "\uE0032 ");
    assert.equal(await page(`return document.querySelector("${field}").value`), "1-2 ");
    assert.equal((await pane.read()).active, "alpha.pdf", "typing in the field does not select the row");
    await typeInto(".file-search", "beta");
    await until("alpha is hidden", (shown) => !shown.rows.includes("alpha.pdf"));
    await page("document.querySelector('.file-search').select()");
    await typeInto(".file-search", "\uE003");
    await until("alpha is back", (shown) => shown.rows.includes("alpha.pdf"));
    assert.equal(await page(`return document.querySelector("${field}").value`), "1-3");
  });

  test("a scanned file removed behind the page's back cannot be previewed and stays listed", async () => {
    rmSync(join(data, "reports", "beta.pdf"));
    await click(".file-list li:nth-child(1) .file-select");
    const seen = await until("the failed load is reported", (shown) => shown.error !== null);
    assert.equal(seen.error, "Unable to load the selected PDF.");
    assert.equal(seen.preview, "No PDF selected");
    assert.equal(seen.active, "beta.pdf");
    assert.equal(seen.captions[0], kb(sizes.beta));
    await sleep(500);
    assert.equal((await pane.read()).error, "Unable to load the selected PDF.", "the load is not retried in a loop");
  });

  test("removal selects the first entry left; Clear keeps the folder line and Refresh lists it again", async () => {
    await click(".file-list li:nth-child(3) .file-select");
    await until("delta is selected", (shown) => shown.active === "delta.pdf");
    await click(".file-list li:nth-child(3) .file-remove");
    let seen = await until("delta is gone", (shown) => shown.rows.length === 3);
    assert.equal(seen.active, "beta.pdf");
    await click(".clear-files");
    seen = await until("the list is cleared", (shown) => shown.rows.length === 0);
    assert.deepEqual([seen.folder, seen.preview], ["0 PDFs indexed", "No PDF selected"]);
    await click(".drop-actions button:nth-child(3)");
    seen = await until("the folder is listed again", (shown) => shown.rows.length === 3);
    assert.deepEqual(seen.rows, ["alpha.pdf", "delta.pdf", "gamma.pdf"]);
  });
});

test("450 entries show 200 rows at a time; a search starts the window again", async () => {
  await clearList();
  const many = join(data, "many");
  mkdirSync(many);
  for (let index = 0; index < 450; index++) writeFileSync(join(many, `doc-${String(index).padStart(3, "0")}.pdf`), "x");
  answerFolder(many);
  await click(".drop-actions button:nth-child(2)");
  let seen = await until("200 rows", (shown) => shown.rows.length === 200);
  assert.deepEqual([seen.more, seen.folder, seen.matches], ["Show 200 more", "450 PDFs indexed", "450 matches"]);
  await click(".load-more-files");
  seen = await until("400 rows", (shown) => shown.rows.length === 400);
  assert.equal(seen.more, "Show 50 more");
  await click(".load-more-files");
  seen = await until("450 rows", (shown) => shown.rows.length === 450);
  assert.equal(seen.more, null);
  await typeInto(".file-search", "doc");
  seen = await until("the window starts again", (shown) => shown.rows.length === 200);
  await click(".select-all input");
  assert.equal(await page("return document.querySelectorAll('.file-list input[type=checkbox]:checked').length"), 0);
  await page("document.querySelector('.file-search').select()");
  await typeInto(".file-search", "doc-44");
  seen = await until("ten matches", (shown) => shown.rows.length === 10);
  await click(".select-all input");
  assert.equal(await page("return document.querySelector('.select-all input').checked"), true);
  await page("document.querySelector('.file-search').select()");
  await typeInto(".file-search", "\uE003");
  // The match count follows the field at once; the rows follow a render later.
  await until("all listed", (shown) => shown.matches === "450 matches" && shown.rows.length === 200);
  assert.equal(await page("return document.querySelectorAll('.file-list input[type=checkbox]:checked').length"), 200);
});

test("browsed files: the PDFs are listed, the others named in the error line", async () => {
  await clearList();
  const loose = join(data, "loose");
  const paths = ["good.pdf", "notes.txt", "Other.PDF"].map((name) => join(loose, name));
  await typeInto(".drop-zone input[type=file]", paths.join("\n"));
  let seen = await until("two PDFs listed", (shown) => shown.rows.length === 2);
  assert.deepEqual(seen.rows, ["good.pdf", "Other.PDF"]);
  assert.deepEqual(seen.captions, ["2 pages", "5 pages"]);
  assert.equal(seen.error, "Only PDF files can be added.");
  seen = await until("the first one is previewed at once", (shown) => shown.frame === "Preview good.pdf");
  assert.equal(await page("return document.querySelector('.drop-zone input[type=file]').value"), "");

  await typeInto(".drop-zone input[type=file]", [join(loose, "damaged.pdf"), join(loose, "good.pdf")].join("\n"));
  seen = await until("the damaged file is reported", (shown) => shown.error?.includes("parsed"));
  assert.equal(seen.error, "1 file(s) could not be parsed and were skipped.");
  assert.deepEqual(seen.rows, ["good.pdf", "Other.PDF"], "the listed copy is not added twice");
});

test("files dragged from the desktop onto the drop zone are listed; beside it nothing happens", async () => {
  await clearList();
  const loose = join(data, "loose");
  const paths = ["good.pdf", "damaged.pdf", "notes.txt", "Other.PDF"].map((name) => join(loose, name));
  const [px, py] = await screenPoint(".content-pane");
  await dragFilesOnto(paths, px, py);
  await sleep(1000);
  let seen = await pane.read();
  assert.deepEqual([seen.rows, seen.error], [[], null], "a drop on the preview adds nothing");

  const [x, y] = await screenPoint(".drop-zone span");
  await dragFilesOnto(paths, x, y);
  seen = await until("the dropped PDFs are listed", (shown) => shown.rows.length === 2 && shown.error !== null);
  assert.deepEqual(seen.rows, ["good.pdf", "Other.PDF"]);
  assert.equal(seen.error, "1 file(s) could not be parsed and were skipped.");
  assert.equal(await page("return document.querySelector('.drop-zone').className"), "drop-zone");
  seen = await until("the first dropped file is previewed", (shown) => shown.frame === "Preview good.pdf");
  assert.equal(seen.previewSize, kb(sizes.good));
  assert.equal(await host.session.url(), "leafdock://localhost/index.html");
});

test("files named on the command line are listed by path and the first is shown", async () => {
  const loose = join(data, "loose");
  await host.stop();
  host = await startHost(driver, { args: [join(loose, "Other.PDF"), join(loose, "notes.txt"), join(loose, "good.pdf")] });
  pane = new Pane(host.session);
  const seen = await until("the first file is previewed", (shown) => shown.frame !== null);
  assert.deepEqual(seen.rows, ["Other.PDF", "good.pdf"]);
  assert.deepEqual([seen.active, seen.frame], ["Other.PDF", "Preview Other.PDF"]);
  assert.equal(seen.error, "Only PDF files can be added.");
  assert.deepEqual(seen.captions, ["5 pages", kb(sizes.good)]);
});
