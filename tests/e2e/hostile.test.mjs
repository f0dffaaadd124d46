// What a hostile or careless page script and odd files on disk do to the real host: it answers,
// refuses, and keeps working; it never crashes, hangs or touches another file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

const dialogs = mkdtempSync(join(tmpdir(), "leafdock-dialogs-"));
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
const { Driver, startHost } = await import("./lib/host.mjs");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

let driver;
let host;
let data;
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
  data = mkdtempSync(join(tmpdir(), "leafdock-hostile-"));
});
after(async () => {
  await host?.stop();
  driver?.stop();
  rmSync(data, { recursive: true, force: true });
  rmSync(dialogs, { recursive: true, force: true });
});

const greets = async () => assert.deepEqual(await host.invoke("greet", { name: "still here" }), {
  ok: true,
  value: "Hello, still here! This greeting comes from the native side of Leafdock.",
});

describe("a page script", () => {
  test("cannot crash the host with a Blob or FormData body, from the page or a sandboxed frame", async () => {
    const statuses = await host.session.executeAsync(`
      const done = arguments[0];
      const post = (body) => fetch(location.origin + "/x", { method: "POST", body }).then((r) => r.status, String);
      const form = new FormData();
      form.append("file", new Blob(["x"]), "x.pdf");
      Promise.all([
        post(new Blob(["x"])),
        post(form),
        fetch(location.origin + "/__bridge/parcels", { method: "POST", body: new Blob(["x"]) }).then((r) => r.status, String),
      ]).then(done);`);
    assert.deepEqual(statuses, [405, 405, 403]);
    const framed = await host.session.executeAsync(`
      const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<script>fetch(" + JSON.stringify(location.origin + "/x") +
        ", { method: 'POST', body: new Blob(['x']) }).then((r) => parent.postMessage(r.status, '*'), (e) => parent.postMessage(String(e), '*'));<\\/script>";
      addEventListener("message", (event) => done(event.data), { once: true });
      document.body.appendChild(frame);`);
    assert.ok(framed === 405 || typeof framed === "string", String(framed));
    await greets();
  });

  test("gets an answer for a call whose arguments cannot be sent as JSON", async () => {
    const answer = await host.invoke("greet", { name: "\udfff" });
    assert.equal(answer.ok, false);
    assert.equal(answer.kind, "string");
    assert.match(answer.error, /^The call could not be read: .*surrogate/);
    await greets();
  });

  test("cannot take the main frame away from the host's page", async () => {
    for (const script of [
      "location.href = 'about:blank'",
      "location.href = URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' }))",
    ]) {
      await host.session.execute(script).catch(() => {});
      let url = "";
      for (let waited = 0; waited < 5000 && url !== "leafdock://localhost/index.html"; waited += 100) {
        await sleep(100);
        url = await host.session.url().catch(() => "");
      }
      assert.equal(url, "leafdock://localhost/index.html", script);
      let bridged = false;
      for (let waited = 0; waited < 5000 && !bridged; waited += 100) {
        bridged = await host.session.execute("return !!window.__LEAFDOCK__").catch(() => false);
        if (!bridged) await sleep(100);
      }
      await greets();
    }
    // A frame may still show an object URL, as the preview does.
    const framed = await host.session.executeAsync(`
      const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.src = URL.createObjectURL(new Blob(["<p>inner</p>"], { type: "text/html" }));
      frame.onload = () => done(frame.contentDocument.body.textContent);
      document.body.appendChild(frame);`);
    assert.equal(framed, "inner");
    assert.equal(await host.session.url(), "leafdock://localhost/index.html");
  });
});

describe("paths and files", () => {
  test("a path with a NUL names no file, whatever follows it", async () => {
    const victim = join(data, "victim.pdf");
    writeFileSync(victim, "keep");
    for (const cmd of ["delete_pdf_file", "overwrite_pdf_file", "read_pdf_file"]) {
      const answer = await host.invoke(cmd, { path: `${victim}\u0000.txt`, bytes: [1] });
      assert.equal(answer.ok, false, cmd);
      assert.match(answer.error, /a path with a NUL character/);
    }
    assert.equal(readFileSync(victim, "utf8"), "keep");
  });

  test("a FIFO or a device behind a .pdf name is refused at once, not read", async () => {
    const pipe = join(data, "pipe.pdf");
    execFileSync("mkfifo", [pipe]);
    execFileSync("ln", ["-s", "/dev/zero", join(data, "zero.pdf")]);
    for (const path of [pipe, join(data, "zero.pdf")]) {
      for (const cmd of ["read_pdf_file", "overwrite_pdf_file", "delete_pdf_file"]) {
        const answer = await host.invoke(cmd, { path, bytes: [1] });
        assert.deepEqual(answer, { ok: false, error: `${path} is not a regular file`, kind: "string" }, `${cmd} ${path}`);
      }
    }
    await greets();
  });

  test("a folder whose path is not UTF-8 is refused, so no listed path names another file", async () => {
    const latin1 = Buffer.concat([Buffer.from(`${data}/caf`), Buffer.from([0xe9])]);
    const lookAlike = `${data}/caf\ufffd`;
    mkdirSync(latin1);
    mkdirSync(lookAlike);
    writeFileSync(join(lookAlike, "a.pdf"), "other folder's file");
    writeFileSync(join(dialogs, "folder"), Buffer.concat([latin1, Buffer.from("\n")]));
    const answer = await host.invoke("select_pdf_folder", {});
    assert.deepEqual(answer, {
      ok: false,
      error: `The folder's path is not valid UTF-8, so its files cannot be named: ${lookAlike}`,
      kind: "string",
    });
    assert.equal(readFileSync(join(lookAlike, "a.pdf"), "utf8"), "other folder's file");
  });
});
