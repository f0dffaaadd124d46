// The loopback byte channel under abuse: what any local process can send to it, floods of
// connections, a host out of descriptors, and more parallel transfers than the web view keeps
// sockets for. The page's side of the channel is also driven alone, against a scripted socket.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

import { Driver, hostProcesses, startHost } from "./lib/host.mjs";
import {
  RawClient,
  byteChannelPort,
  clientFrame,
  openDescriptors,
  residentBytes,
  unnamedFiles,
  upgradeRequest,
} from "./lib/loopback.mjs";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const MiB = 1024 * 1024;

// --- the page's side, against a scripted socket ----------------------------------------------

const bridgeSource = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), "../../src/bridge/bridge_script.js"),
  "utf8",
);

// The bridge script in a context of its own, with a WebSocket, fetch and timers the test drives.
// Its typed arrays refuse more than 4 GiB, as WebKit's do.
function loadBridge() {
  const sockets = [];
  const posted = [];
  const fetches = [];
  const timers = [];
  class ScriptedSocket {
    constructor(url) {
      this.url = url;
      this.sent = 0;
      this.closed = false;
      sockets.push(this);
    }
    send(data) {
      this.sent += data.byteLength;
    }
    close() {
      this.closed = true;
    }
    // As a browser does: an exception in a handler is reported, not thrown at the socket.
    fire(type, event = {}) {
      try {
        this[`on${type}`]?.call(this, event);
      } catch (error) {
        this.thrown = error;
      }
    }
  }
  const context = vm.createContext({
    WebSocket: ScriptedSocket,
    location: { protocol: "leafdock:", host: "localhost" },
    setTimeout: (run, ms) => timers.push({ run, ms, cleared: false }),
    clearTimeout: (id) => {
      if (timers[id - 1]) timers[id - 1].cleared = true;
    },
    fetch: (url, init) =>
      new Promise((resolve) => {
        fetches.push({ url, init, resolve });
      }),
  });
  vm.runInContext(
    `this.window = this;
     window.webkit = { messageHandlers: { leafdock: { postMessage: (text) => posted.push(text) } } };
     const Native = Uint8Array;
     this.Uint8Array = class extends Native {
       constructor(...args) {
         if (typeof args[0] === "number" && args[0] > 2 ** 32) throw new RangeError("Out of memory");
         super(...args);
       }
     };`,
    Object.assign(context, { posted }),
  );
  const script = bridgeSource
    .replaceAll("{{ORIGIN}}", "leafdock://localhost")
    .replaceAll("{{KEY}}", "k3y")
    .replaceAll("{{SOCKET}}", "ws://127.0.0.1:1")
    .replaceAll("{{HANDLER}}", "leafdock")
    .replaceAll("{{PARCEL_PATH}}", "/__bridge/parcels")
    .replaceAll("{{PARCEL_MEMBER}}", "__bytes__")
    .replaceAll("{{SHARED_MEMBER}}", "__shared_bytes__")
    .replaceAll("{{SHARED_WAIT_MILLIS}}", "120000")
    .replaceAll("{{KEY_HEADER}}", "X-Leafdock-Key");
  vm.runInContext(script, context);
  return {
    sockets,
    fetches,
    // Runs every timer that is still set.
    elapse() {
      for (const timer of timers.splice(0)) if (!timer.cleared) timer.run();
    },
    invoke: (cmd, args) => context.__LEAFDOCK__.invoke(cmd, args),
    bytes: (values) => new context.Uint8Array(values),
    // Answers the last posted call with a reference to parcel `token`.
    async answerWithParcel(token) {
      await settled(Promise.resolve(), 10);
      context.__LEAFDOCK_IPC__.settle(this.lastCall().id, true, JSON.stringify({ __bytes__: token }));
      return sockets.at(-1);
    },
    lastCall: () => JSON.parse(posted.at(-1)),
  };
}

// The outcome of `promise` after `ms`: { state: "fulfilled" | "rejected" | "pending", value }.
async function settled(promise, ms) {
  let outcome = { state: "pending" };
  promise.then(
    (value) => (outcome = { state: "fulfilled", value }),
    (value) => (outcome = { state: "rejected", value }),
  );
  await sleep(ms);
  return outcome;
}

function binary(length) {
  return { data: new Uint8Array(length).fill(7).buffer };
}

function schemeAnswer(bytes) {
  return {
    ok: true,
    status: 200,
    headers: { get: () => null },
    arrayBuffer: async () => new Uint8Array(bytes).buffer,
    text: async () => "scheme-token",
  };
}

describe("the page's side of the byte channel", () => {
  test("rejects, with a text, a length the page cannot hold or that is no length at all", async () => {
    for (const announced of ["5368709120", "-1", "abc", "1.5", "", "1e3", "9007199254740993", " 3"]) {
      const bridge = loadBridge();
      const call = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
      const socket = await bridge.answerWithParcel("t1");
      socket.fire("open");
      socket.fire("message", { data: announced });
      socket.fire("message", binary(3));
      const outcome = await settled(call, 20);
      assert.equal(outcome.state, "rejected", `announced ${JSON.stringify(announced)}`);
      assert.equal(typeof outcome.value, "string");
      assert.equal(socket.closed, true);
    }
  });

  test("never resolves with more or fewer bytes than announced", async () => {
    const bridge = loadBridge();
    const more = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const socket = await bridge.answerWithParcel("t1");
    socket.fire("open");
    socket.fire("message", { data: "4" });
    socket.fire("message", binary(3));
    socket.fire("message", binary(3));
    assert.equal((await settled(more, 20)).state, "rejected");

    const fewer = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const second = await bridge.answerWithParcel("t2");
    second.fire("open");
    second.fire("message", { data: "4" });
    second.fire("message", binary(3));
    second.fire("close");
    assert.equal((await settled(fewer, 20)).state, "rejected");

    const exact = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const third = await bridge.answerWithParcel("t3");
    third.fire("open");
    third.fire("message", { data: "4" });
    third.fire("message", binary(1));
    third.fire("message", binary(3));
    const outcome = await settled(exact, 20);
    assert.equal(outcome.state, "fulfilled");
    assert.deepEqual(Array.from(outcome.value), [7, 7, 7, 7]);
  });

  test("falls back to the scheme when the socket fails or does not open in time, and never hangs", async () => {
    // An error without a close, as WebKit reports a socket it has no room for.
    const bridge = loadBridge();
    const failed = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    (await bridge.answerWithParcel("t1")).fire("error");
    await settled(Promise.resolve(), 10);
    assert.equal(bridge.fetches.length, 1);
    assert.match(bridge.fetches[0].url, /\/__bridge\/parcels\/t1$/);
    bridge.fetches[0].resolve(schemeAnswer([1, 2]));
    assert.deepEqual(Array.from((await settled(failed, 20)).value ?? []), [1, 2]);

    // A handshake nobody answers.
    const slow = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const unanswered = await bridge.answerWithParcel("t2");
    bridge.elapse();
    assert.equal(bridge.fetches.length, 2);
    bridge.fetches[1].resolve(schemeAnswer([3]));
    assert.deepEqual(Array.from((await settled(slow, 20)).value ?? []), [3]);
    assert.equal(unanswered.closed, true);
    unanswered.fire("open");
    assert.equal(bridge.fetches.length, 2);

    // A handshake the host answered while the page was too busy to see it: the socket has the parcel.
    const late = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const busy = await bridge.answerWithParcel("t3");
    bridge.elapse();
    bridge.fetches[2].resolve({ ok: false, status: 404, headers: { get: () => null } });
    assert.equal((await settled(late, 20)).state, "pending");
    busy.fire("open");
    busy.fire("message", { data: "1" });
    busy.fire("message", binary(1));
    assert.deepEqual(Array.from((await settled(late, 20)).value ?? []), [7]);

    // Once the socket is open the parcel is spent: an error then rejects the call.
    const broken = bridge.invoke("read_pdf_file", { path: "/x.pdf" });
    const opened = await bridge.answerWithParcel("t4");
    opened.fire("open");
    opened.fire("message", { data: "10" });
    opened.fire("error");
    const outcome = await settled(broken, 20);
    assert.equal(outcome.state, "rejected");
    assert.equal(typeof outcome.value, "string");
    assert.equal(bridge.fetches.length, 3);
  });

  test("an upload falls back before the socket opens and is rejected after", async () => {
    const bridge = loadBridge();
    const early = bridge.invoke("save_pdf_file", { bytes: bridge.bytes([1, 2, 3]) });
    await settled(Promise.resolve(), 10);
    bridge.sockets[0].fire("error");
    await settled(Promise.resolve(), 10);
    assert.equal(bridge.fetches.length, 1);
    assert.equal(bridge.fetches[0].init.method, "POST");
    bridge.fetches[0].resolve(schemeAnswer([]));
    await settled(Promise.resolve(), 10);
    assert.deepEqual(bridge.lastCall().args, { bytes: { __bytes__: "scheme-token" } });
    assert.equal((await settled(early, 10)).state, "pending");

    // An upload spends nothing at the handshake: a socket that does not open in time is given up.
    const slow = bridge.invoke("save_pdf_file", { bytes: bridge.bytes([1, 2, 3]) });
    await settled(Promise.resolve(), 10);
    bridge.elapse();
    assert.equal(bridge.sockets[1].closed, true);
    assert.equal(bridge.fetches.length, 2);
    bridge.fetches[1].resolve(schemeAnswer([]));
    await settled(slow, 10);
    assert.deepEqual(bridge.lastCall().args, { bytes: { __bytes__: "scheme-token" } });

    const late = bridge.invoke("save_pdf_file", { bytes: bridge.bytes([1, 2, 3]) });
    await settled(Promise.resolve(), 10);
    const socket = bridge.sockets[2];
    socket.fire("open");
    assert.equal(socket.sent, 3);
    socket.fire("error");
    const outcome = await settled(late, 20);
    assert.equal(outcome.state, "rejected");
    assert.equal(typeof outcome.value, "string");
  });
});

// --- the real host -------------------------------------------------------------------------

describe("the host's byte channel", () => {
  let driver;
  let host;
  let pid;
  let port;
  let data;
  before(async () => {
    const earlier = new Set(hostProcesses().map((process) => process.pid));
    driver = await Driver.start();
    host = await startHost(driver);
    pid = hostProcesses().find((process) => !earlier.has(process.pid)).pid;
    port = await byteChannelPort(pid);
    data = mkdtempSync(join(tmpdir(), "leafdock-channel-"));
  });
  after(async () => {
    await host?.stop();
    driver?.stop();
    rmSync(data, { recursive: true, force: true });
  });

  const readWorks = async () => {
    const file = join(data, "small.pdf");
    writeFileSync(file, Buffer.concat([Buffer.from("%PDF-1 0 obj"), Buffer.alloc(100_000 - 12, 5)]));
    const read = await host.session.executeAsync(
      `const [path, done] = arguments;
       window.__LEAFDOCK__.invoke("read_pdf_file", { path }).then((bytes) => done(bytes.length), (error) => done(String(error)));`,
      [file],
    );
    assert.equal(read, 100_000);
  };

  test("refuses a request that is no WebSocket upgrade before reading its body", { timeout: 20000 }, async () => {
    const plain = await RawClient.open(port);
    await plain.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    assert.equal(await plain.endsWithin(1000), true);
    assert.match(plain.statusLine ?? "", /^HTTP\/1\.1 4\d\d /);

    const before = residentBytes(pid);
    let peak = before;
    const client = await RawClient.open(port);
    const started = Date.now();
    await client.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20000000000\r\n\r\n");
    const chunk = Buffer.alloc(MiB, 0x41);
    let sent = 0;
    while (client.endedAt === null && Date.now() - started < 3000 && peak - before < 512 * MiB) {
      if (!client.socket.write(chunk)) {
        await Promise.race([new Promise((done) => client.socket.once("drain", done)), client.ended, sleep(100)]);
      }
      sent += chunk.length;
      if (sent % (16 * MiB) === 0) peak = Math.max(peak, residentBytes(pid));
    }
    peak = Math.max(peak, residentBytes(pid));
    client.close();
    console.log(`streamed ${sent / MiB} MiB; host memory ${before / MiB | 0} MiB before, ${peak / MiB | 0} MiB at most`);
    assert.ok(client.endedAt !== null && client.endedAt - started < 1000, "the host kept the connection open");
    assert.ok(peak - before < 32 * MiB, `the host grew by ${(peak - before) / MiB} MiB`);
    await readWorks();
  });

  test("refuses a wrong key, a wrong page and a wrong address at the handshake", { timeout: 20000 }, async () => {
    const refused = [
      upgradeRequest("/__bridge/parcels?key=wrong&length=3"),
      upgradeRequest("/__bridge/parcels?length=3"),
      upgradeRequest("/__bridge/parcels/token"),
      upgradeRequest("/__bridge/parcels?key=wrong&length=3", { origin: "https://elsewhere.example" }),
      upgradeRequest("/__bridge/parcels?key=wrong&length=3", { origin: null }),
      upgradeRequest("/elsewhere"),
      "GET /__bridge/parcels?key=wrong&length=3 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n",
    ];
    for (const request of refused) {
      const client = await RawClient.open(port);
      await client.write(request);
      assert.equal(await client.answersWithin(2000), true, request);
      assert.match(client.statusLine, /^HTTP\/1\.1 4\d\d /, request);
      assert.equal(await client.endsWithin(1000), true, request);
    }
    await readWorks();
  });

  test("closes a request that stalls or trickles before its headers are complete", { timeout: 20000 }, async () => {
    const idle = await RawClient.open(port);
    await idle.write("GET /__bridge/parcels HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const trickle = await RawClient.open(port);
    const started = Date.now();
    const drip = setInterval(() => trickle.socket.write("X"), 300);
    try {
      assert.equal(await idle.endsWithin(10000), true, "the stalled request was kept");
      assert.equal(await trickle.endsWithin(10000 - (Date.now() - started)), true, "the trickling request was kept");
    } finally {
      clearInterval(drip);
      idle.close();
      trickle.close();
    }
    console.log(`stalled request closed after ${idle.endedAt - started} ms, trickling one after ${trickle.endedAt - started} ms`);
  });

  // The page's own key, as its bridge puts it into the address of a socket.
  const pageKey = async () => {
    const addresses = await host.session.executeAsync(
      `const [path, done] = arguments;
       const Native = WebSocket;
       const seen = [];
       window.WebSocket = function (address) {
         seen.push(address);
         return new Native(address);
       };
       window.__LEAFDOCK__.invoke("read_pdf_file", { path }).finally(() => {
         window.WebSocket = Native;
         done(seen);
       });`,
      [join(data, "small.pdf")],
    );
    return new URL(addresses[0]).searchParams.get("key");
  };

  test("closes an upgraded socket that moves nothing for a while", { timeout: 20000 }, async () => {
    const key = await pageKey();
    const descriptors = openDescriptors(pid);
    const client = await RawClient.open(port);
    const started = Date.now();
    await client.write(upgradeRequest(`/__bridge/parcels?key=${key}&length=10`));
    assert.equal(await client.answersWithin(2000), true);
    assert.equal(client.statusLine, "HTTP/1.1 101 Switching Protocols");
    assert.equal(await client.endsWithin(15000), true, "the idle socket was kept");
    console.log(`idle socket closed after ${client.endedAt - started} ms`);
    assert.ok(client.endedAt - started >= 5000);
    // The host let go of the connection too, not only of its end of the stream.
    for (let waited = 0; waited < 2000 && openDescriptors(pid) > descriptors; waited += 50) await sleep(50);
    assert.ok(openDescriptors(pid) <= descriptors, `${openDescriptors(pid) - descriptors} more descriptors open`);
  });

  test("drops an upload cut off at any point, with nothing left on disk or in memory", { timeout: 60000 }, async () => {
    await readWorks();
    const key = await pageKey();
    const target = join(data, "target.pdf");
    const original = Buffer.concat([Buffer.from("%PDF-1.4\n1 0 obj\n"), Buffer.alloc(3 * MiB, 0x33)]);
    writeFileSync(target, original);
    const length = 24 * MiB;
    const piece = Buffer.alloc(MiB, 0x5a);
    const frame = clientFrame(piece);
    const before = { descriptors: openDescriptors(pid), memory: residentBytes(pid) };
    // Where the page's upload of 24 MiB breaks off: right after the handshake, inside a frame's
    // head, inside its payload, after whole frames, one byte short of the end.
    const cuts = [
      { name: "after the handshake", bytes: Buffer.alloc(0) },
      { name: "inside a frame head", bytes: frame.subarray(0, 5) },
      { name: "inside a payload", bytes: frame.subarray(0, 300_000) },
      { name: "after 8 frames", bytes: Buffer.concat(Array(8).fill(frame)) },
      {
        name: "one byte short",
        bytes: Buffer.concat([...Array(23).fill(frame), clientFrame(piece.subarray(0, MiB - 1))]),
      },
    ];
    for (const cut of cuts) {
      const client = await RawClient.open(port);
      await client.write(upgradeRequest(`/__bridge/parcels?key=${key}&length=${length}`));
      assert.equal(await client.answersWithin(2000), true, cut.name);
      assert.equal(client.statusLine, "HTTP/1.1 101 Switching Protocols", cut.name);
      await new Promise((done) => client.socket.write(cut.bytes, done));
      for (let waited = 0; waited < 2000 && unnamedFiles(pid).length === 0; waited += 20) await sleep(20);
      // The upload waits on disk, in a file without a name, not in the host's memory.
      assert.equal(unnamedFiles(pid).length, 1, `${cut.name}: no file holds the upload`);
      client.close();
      for (let waited = 0; waited < 3000 && unnamedFiles(pid).length > 0; waited += 50) await sleep(50);
      assert.deepEqual(unnamedFiles(pid), [], `${cut.name}: the upload's file is still open`);
    }
    for (let waited = 0; waited < 2000 && openDescriptors(pid) > before.descriptors; waited += 50) await sleep(50);
    assert.ok(openDescriptors(pid) <= before.descriptors, "descriptors left open");
    assert.ok(residentBytes(pid) - before.memory < 16 * MiB, `the host grew by ${(residentBytes(pid) - before.memory) / MiB} MiB`);
    assert.deepEqual(readFileSync(target), original);
    assert.deepEqual(readdirSync(data).sort(), ["small.pdf", "target.pdf"]);

    // The same upload sent whole is taken, and written over the target by the page's own call.
    const client = await RawClient.open(port);
    await client.write(upgradeRequest(`/__bridge/parcels?key=${key}&length=${length}`));
    assert.equal(await client.answersWithin(2000), true);
    await new Promise((done) => client.socket.write(Buffer.concat(Array(24).fill(frame)), done));
    for (let waited = 0; waited < 5000 && client.received.length < 140; waited += 20) await sleep(20);
    const token = client.received.subarray(client.received.indexOf("\r\n\r\n") + 4 + 2).toString("latin1");
    client.close();
    assert.match(token, /^[0-9a-f]{32,}$/);
    const answer = await host.session.executeAsync(
      `const [path, token, done] = arguments;
       window.__LEAFDOCK__.invoke("overwrite_pdf_file", { path, bytes: { __bytes__: token } })
         .then(() => done("written"), (error) => done(String(error)));`,
      [target, token],
    );
    assert.equal(answer, "written");
    assert.deepEqual(readFileSync(target), Buffer.concat(Array(24).fill(piece)));
    assert.deepEqual(unnamedFiles(pid), []);
  });

  test("refuses an upload larger than any file the page may write before storing a byte", { timeout: 20000 }, async () => {
    const key = await pageKey();
    const client = await RawClient.open(port);
    await client.write(upgradeRequest(`/__bridge/parcels?key=${key}&length=${5 * 1024 * MiB}`));
    assert.equal(await client.answersWithin(2000), true);
    assert.equal(client.statusLine, "HTTP/1.1 413 Request Entity Too Large");
    assert.equal(await client.endsWithin(1000), true);
    assert.deepEqual(unnamedFiles(pid), []);
  });

  test("past the cap of waiting connections closes new ones at once, and keeps accepting", { timeout: 20000 }, async () => {
    const flood = [];
    for (let i = 0; i < 100; i++) flood.push(await RawClient.open(port));
    await sleep(300);
    const open = flood.filter((client) => client.endedAt === null).length;
    console.log(`${open} of ${flood.length} idle connections kept`);
    assert.ok(open <= 32, `${open} idle connections kept`);
    // The page's own socket finds no room either; its call takes the scheme instead.
    await readWorks();
    for (const client of flood) client.close();
    await sleep(100);
    const probe = await RawClient.open(port);
    await probe.write(upgradeRequest("/__bridge/parcels?key=wrong&length=3"));
    assert.equal(await probe.answersWithin(2000), true);
    probe.close();
  });

  test("keeps accepting after the host ran out of descriptors", { timeout: 20000 }, async () => {
    const [soft, hard] = execFileSync("prlimit", ["--pid", String(pid), "--nofile", "--raw", "--noheadings", "--output=SOFT,HARD"], {
      encoding: "utf8",
    })
      .trim()
      .split(/\s+/);
    const flood = [];
    execFileSync("prlimit", ["--pid", String(pid), `--nofile=${openDescriptors(pid) + 2}:${hard}`]);
    try {
      for (let i = 0; i < 8; i++) flood.push(await RawClient.open(port));
      await sleep(500);
    } finally {
      execFileSync("prlimit", ["--pid", String(pid), `--nofile=${soft}:${hard}`]);
    }
    for (const client of flood) client.close();
    const probe = await RawClient.open(port);
    await probe.write(upgradeRequest("/__bridge/parcels?key=wrong&length=3"));
    assert.equal(await probe.answersWithin(2000), true, "the listener no longer accepts");
    probe.close();
    const started = Date.now();
    await readWorks();
    assert.ok(Date.now() - started < 5000);
  });

  test("settles every one of 260 parallel reads", { timeout: 30000 }, async () => {
    const file = join(data, "parallel.pdf");
    const content = Buffer.alloc(MiB);
    for (let i = 0; i < content.length; i++) content[i] = (i * 7 + (i >> 9)) & 0xff;
    content.write("%PDF-obj", 0, "latin1");
    writeFileSync(file, content);
    const descriptors = openDescriptors(pid);
    const started = Date.now();
    const results = await host.session.executeAsync(
      `const [path, count, done] = arguments;
       const results = new Array(count).fill("pending");
       const check = (bytes) => bytes.length + ":" + bytes[0] + ":" + bytes[12345] + ":" + bytes[bytes.length - 1];
       const calls = results.map((_, i) => window.__LEAFDOCK__.invoke("read_pdf_file", { path }).then(
         (bytes) => { results[i] = check(bytes); },
         (error) => { results[i] = "rejected: " + error; }));
       const timer = setTimeout(() => done(results), 15000);
       Promise.all(calls).then(() => { clearTimeout(timer); done(results); });`,
      [file, 260],
    );
    const expected = `${MiB}:${content[0]}:${content[12345]}:${content[MiB - 1]}`;
    const tally = {};
    for (const result of results) tally[result] = (tally[result] ?? 0) + 1;
    console.log(`260 reads in ${Date.now() - started} ms: ${JSON.stringify(tally)}`);
    assert.deepEqual(tally, { [expected]: 260 });
    // Every socket of those reads is closed again.
    for (let waited = 0; waited < 5000 && openDescriptors(pid) > descriptors + 8; waited += 100) await sleep(100);
    assert.ok(openDescriptors(pid) <= descriptors + 8, `${openDescriptors(pid) - descriptors} more descriptors open`);
  });
});
