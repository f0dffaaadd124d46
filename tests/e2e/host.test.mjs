import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { Driver, hostBinary, hostProcesses, startHost, x11Windows } from "./lib/host.mjs";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

let driver;
before(async () => {
  driver = await Driver.start();
});
after(() => driver?.stop());

describe("one running host", () => {
  let host;
  before(async () => {
    host = await startHost(driver);
  });
  after(() => host?.stop());

  test("opens one window 'Leafdock' whose page is 1800 by 800", async () => {
    const windows = x11Windows().filter((w) => w.name === "Leafdock");
    assert.equal(windows.length, 1);
    assert.deepEqual([windows[0].width, windows[0].height], [1800, 800]);
    const inner = await host.session.execute("return [window.innerWidth, window.innerHeight, location.href]");
    assert.deepEqual(inner, [1800, 800, "leafdock://localhost/index.html"]);
  });

  test("answers greet, and the bridge's own texts for unknown names and bad arguments", async () => {
    const cases = [
      ["greet", { name: "Ann" }, { ok: true, value: "Hello, Ann! This greeting comes from the native side of Leafdock." }],
      ["no_such_command", {}, { ok: false, error: "Command no_such_command not found", kind: "string" }],
      [
        "read_pdf_file",
        {},
        {
          ok: false,
          kind: "string",
          error: "invalid args `path` for command `read_pdf_file`: command read_pdf_file missing required key path",
        },
      ],
      [
        "read_pdf_file",
        { path: null },
        { ok: false, kind: "string", error: "invalid args `path` for command `read_pdf_file`: invalid type: null, expected a string" },
      ],
      [
        "save_pdf_file",
        { bytes: [1, 256] },
        {
          ok: false,
          kind: "string",
          error: "invalid args `bytes` for command `save_pdf_file`: invalid value: integer `256`, expected u8",
        },
      ],
      ["plugin:app|version", {}, { ok: true, value: "0.1.0" }],
      ["plugin:app|identifier", {}, { ok: true, value: "com.leafdock.app" }],
    ];
    for (const [cmd, args, expected] of cases) {
      assert.deepEqual(await host.invoke(cmd, args), expected, cmd);
    }
    const called = await host.session.executeAsync(
      `const done = arguments[0];
       window.__LEAFDOCK__.invoke("greet").then(done, (e) => done("rejected: " + e));`,
    );
    assert.equal(called, "rejected: invalid args `name` for command `greet`: command greet missing required key name");
  });

  test("refuses service operations outside the permission set and keeps the window", async () => {
    assert.deepEqual(await host.invoke("plugin:window|close", {}), {
      ok: false,
      kind: "string",
      error: "Command plugin:window|close not allowed by ACL",
    });
    assert.deepEqual(await host.invoke("plugin:nothing|here", {}), {
      ok: false,
      kind: "string",
      error: "Command plugin:nothing|here not allowed by ACL",
    });
    assert.equal(x11Windows().filter((w) => w.name === "Leafdock").length, 1);
  });

  test("drops messages without the key or not shaped as calls, and stays responsive", async () => {
    const outcome = await host.session.executeAsync(
      `const done = arguments[0];
       const handler = window.webkit.messageHandlers.leafdock;
       for (const message of [
         JSON.stringify({ key: "0".repeat(64), id: 1, cmd: "plugin:process|exit", args: { code: 9 } }),
         JSON.stringify({ id: 2, cmd: "plugin:process|exit", args: { code: 9 } }),
         "not json", 42, { cmd: "greet" }]) {
         handler.postMessage(message);
       }
       setTimeout(() => window.__LEAFDOCK__.invoke("greet", { name: "still here" }).then(done, done), 300);`,
    );
    assert.match(outcome, /^Hello, still here!/);
  });

  test("stays on its own origin: no foreign page, dropped file or new window replaces it", async () => {
    for (const target of ["https://example.com/", "file:///etc/hostname", "data:text/html,<p>x</p>"]) {
      await host.session.execute("location.href = arguments[0]", [target]).catch(() => {});
      await sleep(300);
      assert.equal(await host.session.url(), "leafdock://localhost/index.html", target);
    }
    await host.session.execute("window.open('leafdock://localhost/index.html')");
    await sleep(300);
    assert.equal(x11Windows().filter((w) => w.name === "Leafdock").length, 1);
    const framed = await host.session.executeAsync(
      `const done = arguments[0];
       const frame = document.createElement("iframe");
       frame.srcdoc = "<p>inner</p>";
       frame.onload = () => done(frame.contentWindow.__LEAFDOCK__ === undefined);
       document.body.appendChild(frame);`,
    );
    assert.equal(framed, true);
  });

  test("a channel passes as its id and delivers messages in the order they were sent", async () => {
    const seen = await host.session.execute(
      `const seen = [];
       const channel = new window.__LEAFDOCK__.Channel((message) => seen.push(message));
       const id = Number(JSON.parse(JSON.stringify({ c: channel })).c.split(":")[1]);
       seen.push(JSON.stringify({ c: channel }));
       window.__LEAFDOCK_IPC__.deliver(id, 1, '"second"');
       window.__LEAFDOCK_IPC__.deliver(id, 0, '"first"');
       window.__LEAFDOCK_IPC__.deliver(id, 2, '"third"');
       return seen;`,
    );
    assert.match(seen[0], /^\{"c":"__CHANNEL__:\d+"\}$/);
    assert.deepEqual(seen.slice(1), ["first", "second", "third"]);
  });

  test("zoom shortcuts leave the page at its size", async () => {
    const body = await host.session.find("body");
    for (const key of ["+", "-", "="]) {
      await host.session.call("POST", `/element/${body}/value`, { text: "\uE009" + key + "\uE009" });
    }
    const inner = await host.session.execute("return [window.innerWidth, window.devicePixelRatio]");
    assert.deepEqual(inner, [1800, 1]);
  });
});

test("plugin:process|exit ends the process with the given code", async () => {
  const host = await startHost(driver);
  await host.invoke("plugin:process|exit", { code: 3 }).catch(() => {});
  assert.equal(await host.exitStatus(), 3);
  await host.stop();
});

test("closing the window ends the process with status 0", async () => {
  const host = await startHost(driver);
  await host.session.closeWindow().catch(() => {});
  assert.equal(await host.exitStatus(), 0);
  await host.stop();
});

test("restart starts the same program with the same arguments, and the old one exits 0", async () => {
  const marker = `restart-${process.pid}-${Date.now()}`;
  const host = await startHost(driver, { args: [marker, "b"] });
  const before = hostProcesses().filter((p) => p.args.includes(marker));
  assert.equal(before.length, 1);
  await host.invoke("plugin:process|restart", {}).catch(() => {});
  assert.equal(await host.exitStatus(), 0);
  let successor;
  for (let waited = 0; waited < 10000 && !successor; waited += 100) {
    successor = hostProcesses().find((p) => p.args.includes(marker) && p.pid !== before[0].pid);
    if (!successor) await sleep(100);
  }
  assert.ok(successor, "no new process");
  assert.deepEqual(successor.args, ["--automation", marker, "b"]);
  process.kill(successor.pid, "SIGTERM");
  await host.stop();
});

test("a host that cannot open its window stops with status 101 and says why", () => {
  const run = spawnSync(hostBinary, [], { env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" }, encoding: "utf8" });
  assert.equal(run.status, 101);
  assert.match(run.stderr, /cannot open a display/);
});
