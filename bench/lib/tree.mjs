// The memory and processor time of a process and its descendants (the web view's own processes
// among them).
import { readFileSync } from "node:fs";

import { processTree } from "../../tests/e2e/lib/startup.mjs";

const read = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return ""; // gone meanwhile
  }
};

// Proportional set size counts a library or buffer shared by the processes once, not once per
// process as resident size would; resident size is the fallback where smaps_rollup is missing.
function processMemory(pid) {
  const pss = /^Pss:\s+(\d+) kB/m.exec(read(pid, "smaps_rollup"));
  const rss = /VmRSS:\s+(\d+) kB/.exec(pss ? "" : read(pid, "status"));
  return Number((pss ?? rss)?.[1] ?? 0) * 1024;
}

const pageSize = 4096;
const residentBytes = (pid) => Number(read(pid, "statm").split(" ")[1] ?? 0) * pageSize;

// The tree's total, the share of each process by name, and the plain sum of resident sizes.
export function treeMemory(rootPid, pids = processTree(rootPid)) {
  const byProcess = {};
  let total = 0;
  let resident = 0;
  for (const pid of pids) {
    const bytes = processMemory(pid);
    const name = read(pid, "comm").trim() || String(pid);
    byProcess[name] = (byProcess[name] ?? 0) + bytes;
    total += bytes;
    resident += residentBytes(pid);
  }
  return { total, byProcess, resident };
}

// Samples until stop(), one sample every `everyMs` or as fast as the kernel answers: reading
// smaps_rollup takes milliseconds for a web process with its large reservations. `peak` is the
// highest total seen, `byProcess` each process's own highest, `peakResident` the highest sum of
// resident sizes, `lastRise` when the peak last grew.
export function sampleTree(rootPid, everyMs = 20) {
  const started = performance.now();
  const samples = { peak: 0, peakResident: 0, byProcess: {}, lastRise: started, count: 0 };
  let pids = processTree(rootPid);
  let timer;
  const take = () => {
    const begun = performance.now();
    if (samples.count % 25 === 0) pids = processTree(rootPid);
    const { total, byProcess, resident } = treeMemory(rootPid, pids);
    samples.count++;
    samples.peakResident = Math.max(samples.peakResident, resident);
    if (total > samples.peak) {
      samples.peak = total;
      samples.lastRise = performance.now();
    }
    for (const [name, bytes] of Object.entries(byProcess)) {
      samples.byProcess[name] = Math.max(samples.byProcess[name] ?? 0, bytes);
    }
    timer = setTimeout(take, Math.max(0, everyMs - (performance.now() - begun)));
  };
  take();
  samples.stop = () => {
    clearTimeout(timer);
    samples.everyMs = (performance.now() - started) / samples.count;
    return samples;
  };
  return samples;
}

const cpuTicks = (rootPid) =>
  processTree(rootPid).reduce((sum, pid) => {
    const stat = read(pid, "stat");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return sum + (Number(fields[11]) || 0) + (Number(fields[12]) || 0);
  }, 0);

// Resolves once the tree has used under a tenth of a core for a whole second, or after `limitMs`:
// the PDF viewer goes on working for seconds after its frame appears.
export async function treeQuiet(rootPid, limitMs = 30000) {
  const started = performance.now();
  let before = cpuTicks(rootPid);
  while (performance.now() - started < limitMs) {
    await new Promise((done) => setTimeout(done, 1000));
    const now = cpuTicks(rootPid);
    if (now - before < 10) return true; // 100 ticks a second per core
    before = now;
  }
  return false;
}
