// Times 100 MB through the real page: read_pdf_file into a Uint8Array, and overwrite_pdf_file and
// save_pdf_file from a Uint8Array to disk, with the peak resident memory of the host's process tree.
// Run under a display: xvfb-run -a node bench/transfer.mjs [megabytes]
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const megabytes = Number(process.argv[2] ?? 100);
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
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MB`;
const idle = treeRssBytes(root.pid);

const read = await withPeak(root.pid, () =>
  host.session.executeAsync(
    `const [path, done] = arguments;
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
let expected = 0;
for (let i = 0; i < size; i += 4099) expected = (expected * 33 + source[i]) >>> 0;
console.log(`read_pdf_file ${megabytes} MB: ${read.ms?.toFixed(0)} ms, bytes ${read.sample === expected && read.length === size ? "equal" : "DIFFER " + JSON.stringify(read)}, tree peak ${mb(read.peak)} (idle ${mb(idle)})`);

for (const command of ["overwrite_pdf_file", "save_pdf_file"]) {
  const target = join(work, `${command}.pdf`);
  writeFileSync(join(work, "save"), target);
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
  const same = statSync(target).size === size && readFileSync(target).equals(source);
  console.log(`${command} ${megabytes} MB: ${written.ms?.toFixed(0)} ms, file ${same ? "equal" : "DIFFERS " + JSON.stringify(written)}, tree peak ${mb(written.peak)}`);
}

await host.stop();
driver.stop();
rmSync(work, { recursive: true, force: true });
