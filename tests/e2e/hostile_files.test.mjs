// Files that only look like PDFs, through every road the page opens a file by: each ends in the
// error line within the time a parse may take, and the window answers the user meanwhile.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { hostilePdfs, hostileTrees, unclosedArrays } from "../../web/src/pdf/fixtures/hostilePdfs.mjs";
import { Pane } from "./lib/pane.mjs";
import { writePdf } from "./lib/pdfs.mjs";

const dialogs = mkdtempSync(join(tmpdir(), "leafdock-dialogs-"));
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
const { Driver, startHost } = await import("./lib/host.mjs");

const answer = (dialog, path) => writeFileSync(join(dialogs, dialog), `${path}\n`);

// The page gives a parse 10 s and 100 ms per MiB; a little more for the window's own work.
const TIME_LIMIT_MS = 10_000 + 4 * 100 + 5_000;
// pdf-lib needs seconds per megabyte of unclosed arrays: this one outlasts any time limit.
const SLOW = { name: "slow.pdf", bytes: unclosedArrays(4 * 1024 * 1024) };
// The parser gives up on it with a stack overflow after a while, or the time limit comes first.
const SLOW_TEXT = /^Unable to load slow\.pdf(: it did not open within 11 seconds)?\.$/;

let driver;
let host;
let pane;
let data;
let folder;
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
  pane = new Pane(host.session);
  data = mkdtempSync(join(tmpdir(), "leafdock-hostile-files-"));
  folder = join(data, "folder");
  mkdirSync(folder);
  for (const file of [...hostilePdfs(), SLOW]) writeFileSync(join(folder, file.name), file.bytes);
  // Two gigabytes of nothing, without taking the disk.
  writeFileSync(join(folder, "sparse.pdf"), "");
  truncateSync(join(folder, "sparse.pdf"), 2 * 1024 ** 3);
  // A PDF header over two gigabytes of nothing, as a broken copy or a disk image looks.
  writeFileSync(join(folder, "image.pdf"), "%PDF-1.7\n");
  truncateSync(join(folder, "image.pdf"), 2 * 1024 ** 3 - 1);
  await writePdf(join(folder, "a-good.pdf"), 2);
});
after(async () => {
  await host?.stop();
  driver?.stop();
  rmSync(data, { recursive: true, force: true });
  rmSync(dialogs, { recursive: true, force: true });
});

// A keystroke in the search field, timed in the page from the key to the new match count on
// screen; and how long the page took to start on it at all, which a busy thread would stretch.
async function searchKeystroke(text) {
  const sent = Date.now();
  const { started, answeredMs } = await host.session.executeAsync(
    `const [text, done] = arguments;
     const started = Date.now();
     const field = document.querySelector(".file-search");
     const count = document.querySelector(".file-tools span");
     const before = count.textContent;
     const t0 = performance.now();
     new MutationObserver((_, observer) => {
       observer.disconnect();
       requestAnimationFrame(() => done({ started, answeredMs: performance.now() - t0 }));
     }).observe(count, { childList: true, characterData: true, subtree: true });
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     if (count.textContent !== before) done({ started, answeredMs: performance.now() - t0 });`,
    [text],
  );
  return { waitedMs: started - sent, answeredMs };
}

// The folder listed afresh, its sound first file shown and the error line empty.
async function listFolder() {
  await pane.clearList();
  answer("folder", folder);
  await pane.click(".drop-actions button:nth-child(2)");
  return pane.until(
    "the folder is listed",
    (seen) => seen.rows.length === 10 && seen.frame === "Preview a-good.pdf" && seen.error === null,
  );
}

// Only the sound file and `name` checked.
async function checkOnly(name) {
  await pane.click(".select-all input");
  await pane.click(".file-list li:nth-child(1) input[type=checkbox]");
  await pane.click(`.file-list li:nth-child(${await rowOf(name)}) input[type=checkbox]`);
}

const rowOf = async (name) => (await pane.read()).rows.indexOf(name) + 1;

// What the error line may read for each file: the page names a damaged file, pdf-lib names what it
// could not read, and a file the host refuses (no PDF at all) gets the operation's own text.
const expected = (name, hostRefusal) =>
  ({
    "slow.pdf": SLOW_TEXT,
    "text.pdf": hostRefusal,
    "sparse.pdf": hostRefusal,
    "image.pdf": hostRefusal,
  })[name] ?? new RegExp(`^(Unable to load ${name.replace(".", "\\.")}\\.|Failed to parse PDF document .*)$`);

const matches = (text, pattern) => (typeof pattern === "string" ? text === pattern : pattern.test(text ?? ""));

describe("hostile files", () => {
  test("browsed: every one is skipped, and the search answers while the slowest is parsed", async () => {
    await listFolder();
    const names = [...hostilePdfs().map((file) => file.name), "sparse.pdf", "image.pdf", SLOW.name, "a-good.pdf"];
    await pane.typeInto(".drop-zone input[type=file]", names.map((name) => join(folder, name)).join("\n"));
    await new Promise((done) => setTimeout(done, 1500));
    const keystroke = await searchKeystroke("slow");
    const seen = await pane.until(
      "the broken files are counted",
      (shown) => shown.error === `${names.length - 1} file(s) could not be parsed and were skipped.`,
      TIME_LIMIT_MS,
    );
    assert.ok(keystroke.answeredMs < 100, `the search answered after ${keystroke.answeredMs} ms`);
    assert.ok(keystroke.waitedMs < 1000, `the page took ${keystroke.waitedMs} ms to take the keystroke`);
    assert.equal(seen.matches, "1 match");
    await searchKeystroke("");
    // The sound file was listed already, so nothing is added.
    await pane.until("the search is cleared", (shown) => shown.rows.length === 10);
  });

  test("scanned and selected: each ends in the error line and stays listed, unloaded", async () => {
    for (const name of [...hostilePdfs().map((file) => file.name), "sparse.pdf", "image.pdf", SLOW.name]) {
      await listFolder();
      await pane.click(`.file-list li:nth-child(${await rowOf(name)}) strong`);
      if (name === SLOW.name) {
        await new Promise((done) => setTimeout(done, 1500));
        const keystroke = await searchKeystroke("slow");
        assert.ok(keystroke.answeredMs < 100, `the search answered after ${keystroke.answeredMs} ms`);
        assert.ok(keystroke.waitedMs < 1000, `the page took ${keystroke.waitedMs} ms to take the keystroke`);
        await searchKeystroke("");
      }
      const seen = await pane.until(
        `${name} fails`,
        (shown) => shown.error !== null && shown.active === name && shown.preview === "No PDF selected",
        TIME_LIMIT_MS,
      );
      assert.ok(matches(seen.error, expected(name, "Unable to load the selected PDF.")), `${name}: ${seen.error}`);
      assert.match(seen.captions[seen.rows.indexOf(name)], / [KM]B$/, "listed, unloaded");
    }
  });

  for (const name of [...hostilePdfs().map((file) => file.name), "sparse.pdf", "image.pdf", SLOW.name]) {
    test(`Extract/Concat and Delete with ${name} checked: the error line, nothing written`, async () => {
      await listFolder();
      await checkOnly(name);
      const output = join(data, `${name}.out.pdf`);
      answer("save", output);
      await pane.click(".action-bar button:nth-child(2)");
      let seen = await pane.until(`Extract/Concat stops at ${name}`, (shown) => shown.error !== null, TIME_LIMIT_MS);
      assert.ok(matches(seen.error, expected(name, "Unable to concatenate PDFs.")), seen.error);
      assert.equal(existsSync(output), false);

      await listFolder();
      await checkOnly(name);
      await pane.click(".action-bar button:nth-child(1)");
      seen = await pane.until(`Delete stops at ${name}`, (shown) => shown.error !== null, TIME_LIMIT_MS);
      assert.ok(matches(seen.error, expected(name, "Unable to prepare delete confirmation.")), seen.error);
      assert.deepEqual(seen.dialog, []);
      assert.equal(seen.rows.length, 10);
    });
  }
});

describe("trees that loop or never end", () => {
  // One file at a time in a folder of its own, listed afresh with the error line empty.
  async function listAlone(file) {
    const own = join(data, file.name.replace(".pdf", ""));
    mkdirSync(own, { recursive: true });
    const path = join(own, file.name);
    writeFileSync(path, file.bytes);
    await pane.clearList();
    answer("folder", own);
    await pane.click(".drop-actions button:nth-child(2)");
    await pane.until("the file is shown", (seen) => seen.rows.length === 1 && seen.frame === `Preview ${file.name}` && seen.error === null);
    return path;
  }

  for (const file of hostileTrees()) {
    test(`${file.name}: Delete ends in the error line and leaves the file; Extract/Concat ${file.extract ? "too" : "writes it"}`, async () => {
      await listAlone(file);
      const output = join(data, `${file.name}.out.pdf`);
      answer("save", output);
      // Page 1 alone: what only page 2 owns must be pruned, so the trees are walked. (Every page of
      // a file leaves nothing to prune, and a tree no copied page uses is never read.)
      await pane.replaceText(".file-list li:nth-child(1) .page-input", "1");
      await pane.click(".action-bar button:nth-child(2)");
      if (file.extract) {
        const failed = await pane.until("Extract/Concat fails", (shown) => shown.error !== null, TIME_LIMIT_MS);
        assert.equal(failed.error, `Unable to load ${file.name}.`);
        assert.equal(existsSync(output), false);
      } else {
        for (let waited = 0; !existsSync(output) && waited < 150; waited++) await new Promise((done) => setTimeout(done, 100));
        assert.equal(existsSync(output), true);
      }

      const path = await listAlone(file);
      await pane.replaceText(".file-list li:nth-child(1) .page-input", "1");
      await pane.click(".action-bar button:nth-child(1)");
      await pane.until("the plan is shown", (seen) => seen.dialog.length === 1);
      await pane.click(".confirm-actions .danger-action");
      const seen = await pane.until("the delete fails", (shown) => shown.error !== null, TIME_LIMIT_MS);
      assert.equal(seen.error, `Unable to load ${file.name}.`);
      assert.deepEqual(readFileSync(path), Buffer.from(file.bytes));
      await pane.click(".confirm-actions .secondary-action");
    });
  }
});
