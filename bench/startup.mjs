// Start-up of the host, from exec until its page has painted and a bridge call is answered,
// against a bare GTK + WebKitGTK window that shows an empty page of its own scheme, measured
// alternately. Run under a display, after a release and a test build:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" node bench/startup.mjs [runs] [host binary]
import { resolve } from "node:path";

import { startProbed, treePeakBytes } from "../tests/e2e/lib/startup.mjs";

const runs = Number(process.argv[2] ?? 11);
const host = resolve(process.argv[3] ?? "build/release/leafdock");
const bare = resolve("build/test/bench/leafdock_bare_window");
const probeLibrary = resolve("build/test/tests/libleafdock_startup_probe.so");
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function measure(program) {
  const started = startProbed(program, { probeLibrary });
  const { milliseconds } = await started.ready;
  const peakBytes = treePeakBytes(started.pid);
  started.close();
  const status = await started.exited;
  if (status !== 0) throw new Error(`${program} exited with ${status}`);
  return { milliseconds, peakBytes };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// One round of each first, unmeasured, so that both start from a warm file cache.
await measure(host);
await measure(bare);
const results = { host: [], bare: [] };
for (let round = 0; round < runs; round++) {
  for (const [name, program] of round % 2 ? [["bare", bare], ["host", host]] : [["host", host], ["bare", bare]]) {
    results[name].push(await measure(program));
    await sleep(200);
  }
}
const report = (name) => {
  const times = results[name].map((run) => run.milliseconds);
  const peak = median(results[name].map((run) => run.peakBytes)) / 2 ** 20;
  console.log(
    `${name.padEnd(5)} median ${median(times).toFixed(0)} ms (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)}), peak memory of the process tree ${peak.toFixed(0)} MiB`,
  );
  return median(times);
};
const hostMedian = report("host");
const bareMedian = report("bare");
console.log(`host / bare: ${(hostMedian / bareMedian).toFixed(2)} over ${runs} alternating runs`);
