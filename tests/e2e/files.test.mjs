import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

// The dialogs answer from files in this folder instead of opening (test builds only).
const dialogs = mkdtempSync(join(tmpdir(), "leafdock-dialogs-"));
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
const { Driver, startHost } = await import("./lib/host.mjs");

const answerDialog = (name, path) => writeFileSync(join(dialogs, name), `${path}\n`);
const cancelDialog = (name) => rmSync(join(dialogs, name), { force: true });
const bytesOf = (length, seed) => Buffer.from(Array.from({ length }, (_, i) => (i * seed + (i >> 8)) & 0xff));

let driver;
let host;
let data;
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
  data = mkdtempSync(join(tmpdir(), "leafdock-files-"));
});
after(async () => {
  await host?.stop();
  driver?.stop();
  execFileSync("chattr", ["-i", join(data, "locked.pdf")]);
  rmSync(data, { recursive: true, force: true });
  rmSync(dialogs, { recursive: true, force: true });
});

// invoke() in the page. `bytes` given as { $bytes: [...] } becomes a Uint8Array there, and a
// Uint8Array result comes back as { $bytes: [...] }, with the member order of object results.
async function invoke(cmd, args = {}) {
  return host.session.executeAsync(
    `const [cmd, args, done] = arguments;
     for (const [name, value] of Object.entries(args)) {
       if (value && value.$bytes) args[name] = new Uint8Array(value.$bytes);
     }
     window.__LEAFDOCK__.invoke(cmd, args).then(
       (value) => done({ ok: true, value: value instanceof Uint8Array ? { $bytes: Array.from(value) } : value,
                         keys: value && typeof value === "object" ? JSON.stringify(value) : null }),
       (error) => done({ ok: false, error, kind: typeof error }));`,
    [cmd, args],
  );
}

const failure = (error) => ({ ok: false, error, kind: "string" });

describe("file commands on disk", () => {
  test("a folder chosen in the dialog comes back with its PDFs in name order", async () => {
    const folder = join(data, "chosen");
    mkdirSync(join(folder, "d.pdf"), { recursive: true });
    for (const [name, size] of [["b.pdf", 3], ["C.PDF", 1], ["a.pdf", 0], ["notes.txt", 5], [".pdf", 2], [".hidden.pdf", 4]]) {
      writeFileSync(join(folder, name), Buffer.alloc(size));
    }
    writeFileSync(join(folder, "d.pdf", "inner.pdf"), "x");
    symlinkSync("b.pdf", join(folder, "link.pdf"));
    const file = (name, size) => ({ name, path: `${folder}/${name}`, size });
    const files = [file(".hidden.pdf", 4), file("C.PDF", 1), file("a.pdf", 0), file("b.pdf", 3), file("link.pdf", 3)];

    answerDialog("folder", folder);
    const chosen = await invoke("select_pdf_folder", { ignored: true });
    assert.deepEqual(chosen.value, { path: folder, files });
    assert.equal(chosen.keys, JSON.stringify({ path: folder, files }));
    assert.deepEqual((await invoke("read_pdf_folder", { path: folder })).value, files);

    cancelDialog("folder");
    assert.deepEqual((await invoke("select_pdf_folder")).value, null);
  });

  test("a file read by path arrives as the bytes on disk; one that is plainly no PDF is refused", async () => {
    const content = bytesOf(200_000, 7);
    content.write("%PDF-obj", 0, "latin1");
    writeFileSync(join(data, "read.pdf"), content);
    writeFileSync(join(data, "empty.pdf"), "");
    assert.deepEqual((await invoke("read_pdf_file", { path: join(data, "read.pdf") })).value, { $bytes: [...content] });
    const empty = join(data, "empty.pdf");
    assert.deepEqual(
      await invoke("read_pdf_file", { path: empty }),
      failure(`${empty} is not a PDF: no %PDF- header in its first 1024 bytes`),
    );
  });

  test("save writes where the dialog says, overwrite replaces, delete removes", async () => {
    const content = bytesOf(150_000, 13);
    cancelDialog("save");
    assert.deepEqual(await invoke("save_pdf_file", { bytes: { $bytes: [1, 2, 3] } }), { ok: true, value: false, keys: null });

    answerDialog("save", join(data, "joined"));
    assert.equal((await invoke("save_pdf_file", { bytes: { $bytes: [...content] } })).value, true);
    assert.deepEqual(readFileSync(join(data, "joined.pdf")), content);

    answerDialog("save", join(data, "nothing.pdf"));
    assert.equal((await invoke("save_pdf_file", { bytes: { $bytes: [] } })).value, true);
    assert.equal(readFileSync(join(data, "nothing.pdf")).length, 0);

    const target = join(data, "joined.pdf");
    assert.equal((await invoke("overwrite_pdf_file", { path: target, bytes: { $bytes: [9, 8, 7] } })).value, null);
    assert.deepEqual([...readFileSync(target)], [9, 8, 7]);
    // Callers that send plain arrays of numbers are still understood.
    assert.equal((await invoke("overwrite_pdf_file", { path: target, bytes: [37, 80, 68, 70] })).value, null);
    assert.equal(readFileSync(target, "latin1"), "%PDF");

    chmodSync(target, 0o444);
    assert.equal((await invoke("delete_pdf_file", { path: target })).value, null);
    assert.equal(existsSync(target), false);
  });

  test("each kind of bad path fails with the system's text and changes nothing", async () => {
    const locked = join(data, "locked.pdf");
    writeFileSync(locked, "old");
    execFileSync("chattr", ["+i", locked]);
    mkdirSync(join(data, "folder.pdf"));
    const cases = [
      ["read_pdf_file", { path: join(data, "missing.pdf") }, "No such file or directory (os error 2)"],
      ["read_pdf_file", { path: join(data, "folder.pdf") }, "Is a directory (os error 21)"],
      ["read_pdf_folder", { path: locked }, "Not a directory (os error 20)"],
      ["overwrite_pdf_file", { path: locked, bytes: { $bytes: [1] } }, "Operation not permitted (os error 1)"],
      ["overwrite_pdf_file", { path: join(data, "gone", "a.pdf"), bytes: { $bytes: [1] } }, "No such file or directory (os error 2)"],
      ["delete_pdf_file", { path: join(data, "folder.pdf") }, "Is a directory (os error 21)"],
      ["delete_pdf_file", { path: locked }, "Operation not permitted (os error 1)"],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await invoke(cmd, args), failure(error), `${cmd} ${args.path}`);
    }
    assert.equal(readFileSync(locked, "utf8"), "old");
    assert.equal(existsSync(join(data, "folder.pdf")), true);
    assert.equal(existsSync(join(data, "gone")), false);
  });
});
