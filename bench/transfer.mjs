// Times 100 MiB through the real page: read_pdf_file into a Uint8Array, and overwrite_pdf_file and
// save_pdf_file from a Uint8Array to disk, with the peak resident memory of the host's process tree;
// alternating, round by round, with the floor: a bare WebKitGTK page fed by a plain loopback
// WebSocket server in 1 MiB messages (bench/lib/floor.mjs). After a test build, under a display:
//   xvfb-run -a -s "-screen 0 2560x1440x24 -noreset" node bench/transfer.mjs [megabytes] [rounds]
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { startFloor } from "./lib/floor.mjs";
import { crashSafeWrite } from "./operations-lib.mjs";
import { median, ms, printTable, report } from "./lib/report.mjs";

const megabytes = Number(process.argv[2] ?? 100);
const rounds = Number(process.argv[3] ?? 3);
const size = megabytes * 1024 * 1024;
const work = mkdtempSync(join(tmpdir(), "leafdock-transfer-"));
process.env.LEAFDOCK_TEST_DIALOGS = work;
const { Driver, startHost, hostProcesses } = await import("../tests/e2e/lib/host.mjs");

function children(pid) {
  const found = [];
  for (const entry of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function treeRssBytes(root) {
  let total = 0;
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.pop();
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
    } catch {
      continue;
    }
    queue.push(...children(pid));
  }
  return total;
}

// Samples the tree's memory while `work` runs and answers its result with the peak.
async function withPeak(root, work) {
  let peak = treeRssBytes(root);
  const timer = setInterval(() => {
    peak = Math.max(peak, treeRssBytes(root));
  }, 25);
  try {
    const result = await work();
    peak = Math.max(peak, treeRssBytes(root));
    return { ...result, peak };
  } finally {
    clearInterval(timer);
  }
}

const pattern = (i) => (i * 31 + (i >>> 11)) & 0xff;
const source = Buffer.alloc(size);
for (let i = 0; i < size; i++) source[i] = pattern(i);
source.write("%PDF-", 0, "latin1");
const sourcePath = join(work, "source.pdf");
writeFileSync(sourcePath, source);

const driver = await Driver.start();
const host = await startHost(driver);
const [root] = hostProcesses();
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MiB`;
const idle = treeRssBytes(root.pid);
const floor = await startFloor(resolve("build/test/bench/leafdock_bare_window"), size);

let expected = 0;
for (let i = 0; i < size; i += 4099) expected = (expected * 33 + source[i]) >>> 0;

async function hostRead() {
  const read = await withPeak(root.pid, () =>
    host.session.executeAsync(
      `const [path, done] = arguments;
       window.__benchBytes = null;
       const started = performance.now();
       window.__LEAFDOCK__.invoke("read_pdf_file", { path }).then((value) => {
         const bytes = new Uint8Array(value);
         const ms = performance.now() - started;
         let sample = 0;
         for (let i = 0; i < bytes.length; i += 4099) sample = (sample * 33 + bytes[i]) >>> 0;
         window.__benchBytes = bytes;
         done({ ms, length: bytes.length, sample });
       }, (error) => done({ error: String(error) }));`,
      [sourcePath],
    ),
  );
  if (read.sample !== expected || read.length !== size) throw new Error(`the read differs: ${JSON.stringify(read)}`);
  return read;
}

async function hostWrite(command) {
  const target = join(work, `${command}.pdf`);
  writeFileSync(join(work, "save"), target);
  const before = treeRssBytes(root.pid);
  const written = await withPeak(root.pid, () =>
    host.session.executeAsync(
      `const [command, path, done] = arguments;
       const bytes = window.__benchBytes;
       const started = performance.now();
       window.__LEAFDOCK__.invoke(command, { path, bytes }).then(
         (value) => done({ ms: performance.now() - started, value }),
         (error) => done({ error: String(error) }));`,
      [command, target],
    ),
  );
  if (statSync(target).size !== size || !readFileSync(target).equals(source)) {
    throw new Error(`${command} wrote other bytes: ${JSON.stringify(written)}`);
  }
  return { ...written, before };
}

const runs = { floorDown: [], floorUp: [], disk: [], read: [], overwrite: [], save: [] };
let overwritePeak = null;
for (let round = 0; round < rounds; round++) {
  const floorRun = await floor.round();
  runs.floorDown.push(floorRun.down);
  runs.floorUp.push(floorRun.up);
  // What the disk alone takes for the write that follows an upload: write, fsync, rename.
  const started = performance.now();
  crashSafeWrite(join(work, "disk-floor.pdf"), source);
  runs.disk.push(performance.now() - started);
  runs.read.push((await hostRead()).ms);
  const overwrite = await hostWrite("overwrite_pdf_file");
  runs.overwrite.push(overwrite.ms);
  if (overwritePeak === null || overwrite.peak - overwrite.before > overwritePeak.peak - overwritePeak.before) {
    overwritePeak = overwrite;
  }
  runs.save.push((await hostWrite("save_pdf_file")).ms);
}
await floor.stop();

const all = (values) => values.map((value) => value.toFixed(0)).join(", ");
const down = median(runs.floorDown);
const up = median(runs.floorUp);
report(`floor: bare page and plain WebSocket server, ${megabytes} MiB down in 1 MiB messages, median of ${rounds}`, `${ms(down)} (${all(runs.floorDown)})`, "(yardstick)");
report(`floor: the same up`, `${ms(up)} (${all(runs.floorUp)})`, "(yardstick)");
const disk = median(runs.disk);
report(`floor: Node writing ${megabytes} MiB beside the target, fsync, rename`, `${ms(disk)} (${all(runs.disk)})`, "(yardstick)");
const read = median(runs.read);
report(`read_pdf_file ${megabytes} MiB, median of ${rounds} (${all(runs.read)})`, `${ms(read)} = ${(read / down).toFixed(2)}x floor`, "< 1.2x floor", read <= 1.2 * down);
const overwrite = median(runs.overwrite);
report(
  `overwrite_pdf_file ${megabytes} MiB (upload, write, fsync, rename), median of ${rounds} (${all(runs.overwrite)})`,
  `${ms(overwrite)} = ${(overwrite / up).toFixed(2)}x the upload's floor, ${(overwrite / (up + disk)).toFixed(2)}x upload + disk`,
  "< 1.2x floor",
  overwrite <= 1.2 * up,
);
report(`save_pdf_file ${megabytes} MiB, median of ${rounds} (${all(runs.save)})`, `${ms(median(runs.save))} = ${(median(runs.save) / up).toFixed(2)}x floor`);
const limit = idle + 2.5 * size;
report(
  `peak RSS of the host's tree during the overwrite (idle ${mb(idle)}; ${mb(overwritePeak.before)} when it starts, the page holding the bytes)`,
  `${mb(overwritePeak.peak)} = idle + ${((overwritePeak.peak - idle) / size).toFixed(2)}x the file; ` +
    `+${((overwritePeak.peak - overwritePeak.before) / size).toFixed(2)}x during the overwrite`,
  `< idle + 2.5x = ${mb(limit)}`,
  overwritePeak.peak <= limit,
);
console.log(`\nload average ${loadavg().map((value) => value.toFixed(2)).join(" ")}\n`);
printTable();

await host.stop();
driver.stop();
rmSync(work, { recursive: true, force: true });
