// Pieces of the operations benchmark: its input files, the page's own rewrite code run in Node,
// a probe in the page that accounts for the time of an operation, waits on the disk, and a cheap
// sampler of the process tree's memory.
import { randomBytes } from "node:crypto";
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, statSync, writeSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { processTree } from "../tests/e2e/lib/startup.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "../web");
const require = createRequire(join(web, "package.json"));
const pdfLib = require("@cantoo/pdf-lib");
export const { PDFDocument, StandardFonts } = pdfLib;
const { version } = JSON.parse(readFileSync(join(web, "node_modules/@cantoo/pdf-lib/package.json"), "utf8"));
export const pdfLibrary = `@cantoo/pdf-lib ${version}`;

// The options the page passes (web/src/pdf/document.ts): without them pdf-lib yields to the event loop
// every 100 objects on load and every 50 on save.
export const loadOptions = { parseSpeed: Infinity };
export const saveOptions = { objectsPerTick: Infinity };

// A document of `pages` letter pages, each with a line of text and its own image of random pixels
// (110 x 110 RGB, about 36 KB once deflated: random data does not compress), so that most of the
// file is image data as in a real scan or photo album.
export async function imagePdf(label, pages) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  const { context } = document;
  for (let number = 1; number <= pages; number++) {
    const page = document.addPage([612, 792]);
    page.drawText(`${label}, page ${number}`, { x: 60, y: 700, size: 24, font });
    const image = context.flateStream(randomBytes(110 * 110 * 3), {
      Type: "XObject",
      Subtype: "Image",
      Width: 110,
      Height: 110,
      ColorSpace: "DeviceRGB",
      BitsPerComponent: 8,
    });
    const name = page.node.newXObject("Image", context.register(image));
    page.pushOperators(
      pdfLib.pushGraphicsState(),
      pdfLib.concatTransformationMatrix(330, 0, 0, 330, 140, 300),
      pdfLib.drawObject(name),
      pdfLib.popGraphicsState(),
    );
  }
  return document.save(saveOptions);
}

// The plain work of removing pages with pdf-lib: load, a new document, copyPages of the others,
// addPage, save. The page keeps more of the document than this; this is what its time is held to.
export async function plainRemoval(bytes, removed) {
  const source = await PDFDocument.load(bytes, loadOptions);
  const output = await PDFDocument.create();
  const kept = source.getPageIndices().filter((index) => !removed.has(index));
  for (const page of await output.copyPages(source, kept)) output.addPage(page);
  return { bytes: await output.save(saveOptions) };
}

// web/src/pdf/rewrite.ts as the page runs it: esbuild (the one Vite uses) turns it into CommonJS
// with pdf-lib left out, and it is evaluated against the same pdf-lib Node uses here.
export async function pageRewrite() {
  const esbuild = require("esbuild");
  const built = await esbuild.build({
    entryPoints: [join(web, "src/pdf/rewrite.ts")],
    bundle: true,
    format: "cjs",
    platform: "node",
    target: "node20",
    external: ["@cantoo/pdf-lib"],
    write: false,
  });
  const module = { exports: {} };
  new Function("require", "module", "exports", built.outputFiles[0].text)(require, module, module.exports);
  return module.exports.withoutPages;
}

// What the host's replace does: a new file beside the target, flushed, renamed over it, and the
// folder flushed.
export function crashSafeWrite(path, bytes) {
  const temporary = `${path}.writing`;
  const file = openSync(temporary, "w");
  for (let at = 0; at < bytes.length; ) at += writeSync(file, bytes, at, bytes.length - at);
  fsyncSync(file);
  closeSync(file);
  renameSync(temporary, path);
  const folder = openSync(dirname(path), "r");
  fsyncSync(folder);
  closeSync(folder);
}

export const identity = (path) => {
  try {
    const { ino, size, mtimeMs } = statSync(path);
    return { ino, size, mtimeMs };
  } catch {
    return null;
  }
};

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Date.now() when `path` first showed its final state: it differs from `before` (null: did not
// exist) and has then kept its size for `settleMs`. The host renames a finished file into place,
// so the first sight is normally the final one; a write in place would show growing sizes.
export async function fileSettled(path, before, limitMs = 300000) {
  const deadline = Date.now() + limitMs;
  let seen = null;
  let since = 0;
  while (Date.now() < deadline) {
    const now = identity(path);
    const changed = now !== null && (before === null || now.ino !== before.ino || now.size !== before.size);
    if (changed && (seen === null || now.size !== seen.size)) {
      seen = now;
      since = Date.now();
    }
    if (seen !== null && Date.now() - since >= 300) return since;
    await sleep(3);
  }
  throw new Error(`${path} never changed`);
}

// Installed once per page; it only watches. A capture listener sees the click on `ops.target`
// before the page's handlers and, with `ops.gone` set, notes when that element has left the page.
// The bridge moves bytes over a loopback socket opened per call, or over the host's scheme when the
// socket does not open in time: each socket's opening until its byte message (a read), each upload
// (a 4 MiB socket message or a scheme POST), each File.arrayBuffer() (how the page gets back the
// bytes it keeps as Files) and each time a 5 ms timer came late (the main thread was busy) are noted.
export const opsProbe = `
  if (window.__ops) return;
  const ops = (window.__ops = { target: null, gone: null, click: null, goneAt: null });
  const lists = ["reads", "uploads", "blobs", "late"];
  ops.reset = () => lists.forEach((list) => (ops[list] = []));
  ops.reset();
  const sizeOf = (data) => data?.byteLength ?? data?.size ?? 0;
  document.addEventListener("click", (event) => {
    if (ops.target === null || !event.target.closest(ops.target)) return;
    ops.click = Date.now();
    ops.target = null;
    if (ops.gone === null) return;
    const watch = () => (document.querySelector(ops.gone) ? setTimeout(watch, 5) : (ops.goneAt = Date.now()));
    setTimeout(watch, 5);
  }, true);
  const Socket = WebSocket;
  const created = new WeakMap();
  window.WebSocket = function (url) {
    const socket = new Socket(url);
    const opened = Date.now();
    created.set(socket, opened);
    socket.addEventListener("message", (event) => {
      if (sizeOf(event.data) >= 65536) ops.reads.push([opened, Date.now(), sizeOf(event.data)]);
    });
    return socket;
  };
  window.WebSocket.prototype = Socket.prototype;
  const send = Socket.prototype.send;
  Socket.prototype.send = function (data) {
    if (sizeOf(data) >= 65536) ops.uploads.push([Date.now(), sizeOf(data), "socket", created.get(this)]);
    return send.call(this, data);
  };
  const fetchBytes = window.fetch;
  window.fetch = function (url, init) {
    if (sizeOf(init?.body) >= 65536) ops.uploads.push([Date.now(), sizeOf(init.body), "scheme"]);
    return fetchBytes.apply(this, arguments);
  };
  const arrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    const started = Date.now();
    return arrayBuffer.call(this).then((buffer) => (ops.blobs.push([started, Date.now(), buffer.byteLength]), buffer));
  };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (now - last > 7) ops.late.push([Date.now(), now - last - 5]);
    last = now;
  }, 5);`;

export const armProbe = (session, target, gone = null) =>
  session.execute(
    `Object.assign(window.__ops, { target: arguments[0], gone: arguments[1], click: null, goneAt: null }).reset()`,
    [target, gone],
  );
export const readProbe = (session) => session.execute("return window.__ops");

// Where the time from the click until the file was in place (`written`) went, from the probe's notes.
export function timeline(probe, written) {
  const within = ([at]) => at >= probe.click && at <= written;
  // Wall time during which at least one of the intervals ran: the page reads ahead, so reads overlap.
  const span = (list) => {
    let covered = 0;
    let reached = -Infinity;
    for (const [from, to] of list.filter(within).sort((a, b) => a[0] - b[0])) {
      covered += Math.max(0, to - Math.max(from, reached));
      reached = Math.max(reached, to);
    }
    return covered;
  };
  const uploads = probe.uploads.filter(within);
  const upload = uploads[0]?.[0] ?? written;
  // The bridge opens the upload's socket when the page hands it the bytes.
  const requested = uploads[0]?.[3] ?? upload;
  const byteEnds = [...probe.blobs, ...probe.reads].filter(within).map(([, end]) => end);
  const lastBytes = Math.max(probe.click, ...byteEnds);
  const reads = span(probe.reads);
  const blobs = span(probe.blobs);
  const either = span([...probe.reads, ...probe.blobs]);
  return {
    page: requested - probe.click,
    reads,
    blobs,
    // After the last bytes arrived (a read or a File.arrayBuffer()): pdf-lib's work on the entries
    // still to do, then the save.
    tail: requested - lastBytes,
    // Until then, while no bytes were on their way.
    rest: lastBytes - probe.click - either,
    connect: upload - requested,
    transfer: written - upload,
    uploaded: uploads.reduce((sum, [, bytes]) => sum + bytes, 0),
    road: [...new Set(uploads.map(([, , road]) => road))].join("+") || "none",
    busy: probe.late.filter(([at]) => at > probe.click && at <= requested).reduce((sum, [, late]) => sum + late, 0),
  };
}

// Milliseconds the page waits for the bridge calls, made one after another as the page does.
export const sequentialCalls = async (session, calls) => {
  const taken = await session.executeAsync(
    `const [calls, done] = arguments;
     const started = performance.now();
     calls.reduce((before, [cmd, args]) => before.then(() => window.__LEAFDOCK__.invoke(cmd, args)), Promise.resolve())
       .then(() => done(performance.now() - started), (error) => done("failed: " + error));`,
    [calls],
  );
  if (typeof taken !== "number") throw new Error(`${calls[0][0]}: ${taken}`);
  return taken;
};

// The page's upload and the host's write alone: `source` read into the page first, then sent with
// `command` (for overwrite_pdf_file, to `source` itself); answers the milliseconds of that call.
export async function pageWrite(session, command, source) {
  const taken = await session.executeAsync(
    `const [command, path, done] = arguments;
     window.__LEAFDOCK__.invoke("read_pdf_file", { path }).then((bytes) => {
       const started = performance.now();
       const args = command === "save_pdf_file" ? {} : { path };
       return window.__LEAFDOCK__.invoke(command, { ...args, bytes: new Uint8Array(bytes) })
         .then(() => done(performance.now() - started));
     }).catch((error) => done("failed: " + error));`,
    [command, source],
  );
  if (typeof taken !== "number") throw new Error(`${command}: ${taken}`);
  return taken;
}

export const fileBytes = (path) => new Uint8Array(readFileSync(path));

// Resident memory of the host's process tree by process name, from statm: cheap enough to read
// every 20 ms beside a timed run, where smaps_rollup (proportional sizes) of a web process takes
// tens of milliseconds per read. It counts memory that processes share once per process.
function residentTree(pids) {
  const byProcess = {};
  let total = 0;
  for (const pid of pids) {
    try {
      const bytes = Number(readFileSync(`/proc/${pid}/statm`, "utf8").split(" ")[1]) * 4096;
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      byProcess[name] = (byProcess[name] ?? 0) + bytes;
      total += bytes;
    } catch {
      // gone meanwhile
    }
  }
  return { total, byProcess };
}

export const residentNow = (rootPid) => residentTree(processTree(rootPid));

// Samples until stop(); peakUntil(at) answers the highest total seen up to Date.now() `at`, and
// each process's own highest meanwhile.
export function sampleResident(rootPid, everyMs = 20) {
  const started = performance.now();
  const series = [];
  let pids = processTree(rootPid);
  const timer = setInterval(() => {
    if (series.length % 25 === 0) pids = processTree(rootPid);
    series.push([Date.now(), residentTree(pids)]);
  }, everyMs);
  return {
    stop() {
      clearInterval(timer);
      this.everyMs = (performance.now() - started) / series.length;
    },
    peakUntil(at) {
      const byProcess = {};
      let peak = 0;
      for (const [when, { total, byProcess: each }] of series.filter(([when]) => when <= at)) {
        peak = Math.max(peak, total);
        for (const [name, bytes] of Object.entries(each)) byProcess[name] = Math.max(byProcess[name] ?? 0, bytes);
      }
      return { peak, byProcess };
    },
  };
}
