// The page's half of the bridge, run in a bare script context with a stand-in for WebView2's
// `chrome.webview`: a file's bytes that the host hands over in a shared buffer reach the caller as
// the page's own copy, whichever of the buffer and the answer comes first, and the buffer is
// released at once.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const template = readFileSync(new URL("../../src/bridge/bridge_script.js", import.meta.url), "utf8");
const origin = "http://leafdock.localhost";
const waitMillis = 200;

function bridgeWithWebView2() {
  const listeners = new Map();
  const webview = {
    posted: [],
    released: [],
    postMessage(text) {
      this.posted.push(JSON.parse(text));
    },
    addEventListener(name, listener) {
      listeners.set(name, listener);
    },
    releaseBuffer(buffer) {
      this.released.push(buffer);
    },
    // What the runtime does with PostSharedBufferToScript.
    share(bytes, additionalData) {
      const buffer = new ArrayBuffer(bytes.length);
      new Uint8Array(buffer).set(bytes);
      listeners.get("sharedbufferreceived")({ additionalData, getBuffer: () => buffer });
      return buffer;
    },
  };
  const context = vm.createContext({ location: { protocol: "http:", host: "leafdock.localhost" }, setTimeout, clearTimeout });
  context.window = context;
  context.chrome = { webview };
  const filled = Object.entries({
    SOCKET: "",
    HANDLER: "leafdock",
    PARCEL_PATH: "/__bridge/parcels",
    PARCEL_MEMBER: "__bytes__",
    SHARED_MEMBER: "__shared_bytes__",
    SHARED_WAIT_MILLIS: String(waitMillis),
    KEY_HEADER: "X-Leafdock-Key",
    ORIGIN: origin,
    KEY: "k".repeat(64),
  }).reduce((script, [name, value]) => script.replaceAll(`{{${name}}}`, value), template);
  assert.doesNotMatch(filled, /\{\{[A-Z_]+\}\}/);
  vm.runInContext(filled, context);
  const settle = (id, value) => context.__LEAFDOCK_IPC__.settle(id, true, JSON.stringify(value));
  return { webview, invoke: context.__LEAFDOCK__.invoke, settle };
}

// Calls go out once their arguments are ready, a turn later.
const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

const pdf = new TextEncoder().encode("%PDF-1.7\n1 0 obj <<>> endobj\n");

test("a shared buffer completes the call it is named in, in either order, and is released at once", async () => {
  const { webview, invoke, settle } = bridgeWithWebView2();
  const first = invoke("read_pdf_file", { path: "/a.pdf" });
  const second = invoke("read_pdf_file", { path: "/b.pdf" });
  await nextTurn();
  const [firstCall, secondCall] = webview.posted;

  // The buffer before the answer, and the answer before the buffer.
  const firstBuffer = webview.share(pdf, { __shared_bytes__: "t1" });
  settle(firstCall.id, { __shared_bytes__: "t1" });
  settle(secondCall.id, { __shared_bytes__: "t2" });
  const secondBuffer = webview.share(pdf.subarray(0, 8), { __shared_bytes__: "t2" });

  const [firstBytes, secondBytes] = await Promise.all([first, second]);
  assert.deepEqual([...firstBytes], [...pdf]);
  assert.deepEqual([...secondBytes], [...pdf.subarray(0, 8)]);
  // The page keeps a copy of its own: the shared memory goes back as soon as it has arrived.
  assert.deepEqual(webview.released, [firstBuffer, secondBuffer]);
  assert.notEqual(firstBytes.buffer, firstBuffer);
});

test("a buffer nobody asked for is released and ignored; an answer whose buffer never comes fails", async () => {
  const { webview, invoke, settle } = bridgeWithWebView2();
  const stray = webview.share(pdf, { something: "else" });
  assert.deepEqual(webview.released, [stray]);

  const waiting = invoke("read_pdf_file", { path: "/c.pdf" });
  await nextTurn();
  settle(webview.posted[0].id, { __shared_bytes__: "never" });
  await assert.rejects(waiting, (reason) => reason === "the host's shared bytes did not arrive");
});
