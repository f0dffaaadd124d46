// Extract/Concat and Delete in the real window, driven by WebKitWebDriver, each against pdf-lib
// doing the same work in Node: the concatenation of 50 ten-page PDFs with images (about 18 MB),
// once with the entries only listed and once with them already loaded, and the removal of one
// page from a 100 MB scanned PDF, with the memory of the host's process tree. Prints each figure
// against its goal and fails only when a run breaks, never for a missed goal. After a test build:
//
//   xvfb-run -a -s "-screen 0 2560x1440x24 -noreset" node bench/operations.mjs [host binary]
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { writeScannedPdf } from "./lib/pdfs.mjs";
import { median, mib, ms, printTable, report } from "./lib/report.mjs";
import { sampleTree, treeMemory, treeQuiet } from "./lib/tree.mjs";
import {
  armProbe,
  crashSafeWrite,
  fileBytes,
  fileSettled,
  identity,
  imagePdf,
  loadOptions,
  opsProbe,
  pageRewrite,
  plainRemoval,
  pageWrite,
  PDFDocument,
  pdfLibrary,
  readProbe,
  residentNow,
  sampleResident,
  saveOptions,
  sequentialCalls,
  timeline,
} from "./operations-lib.mjs";

const work = mkdtempSync(join(tmpdir(), "leafdock-operations-"));
const dialogs = join(work, "dialogs");
mkdirSync(dialogs);
// Both are read when the helpers load.
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
process.env.LEAFDOCK_E2E_BINARY = resolve(process.argv[2] ?? process.env.LEAFDOCK_E2E_BINARY ?? "build/test/leafdock");
const { Driver, startHost, hostProcesses } = await import("../tests/e2e/lib/host.mjs");
const { Pane } = await import("../tests/e2e/lib/pane.mjs");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const answer = (dialog, path) => writeFileSync(join(dialogs, dialog), `${path}\n`);
const qpdfPages = (path) => {
  execFileSync("qpdf", ["--check", path]); // throws on errors, exits 3 on warnings
  return Number(execFileSync("qpdf", ["--show-npages", path], { encoding: "utf8" }).trim());
};

async function openHost(driver) {
  const host = await startHost(driver);
  await host.session.call("POST", "/timeouts", { script: 300000 });
  await host.session.execute(opsProbe);
  return { host, session: host.session, pane: new Pane(host.session), rootPid: hostProcesses()[0].pid };
}

// Waits for the host to end before its folder goes, or the exit recorder finds no folder.
async function closeHost(host) {
  await host.session.delete();
  await host.exitStatus().catch(() => {});
  rmSync(host.folder, { recursive: true, force: true });
}

// The tree at rest: the middle of five samples once it has been quiet.
async function idleMemory(rootPid) {
  await treeQuiet(rootPid, 120000);
  const samples = [];
  for (let sample = 0; sample < 5; sample++, await sleep(200)) samples.push(treeMemory(rootPid));
  return samples.sort((a, b) => a.total - b.total)[2];
}

async function listFolder(pane, folder, count) {
  await pane.clearList();
  answer("folder", folder);
  await pane.click(".drop-actions button:nth-child(2)");
  await pane.until("the folder is listed and its first entry shown", (seen) => seen.frame !== null && seen.rows.length === count, 120000);
}

// Clicks `css` and answers the milliseconds until `path` is in its final state (and, with `gone`,
// until that element has left the page too), with the probe's account of them and the tree's
// resident memory, sampled every 20 ms, against its resting figure. Proportional sizes are sampled
// only with `pss`, in runs kept apart from the timed ones: on a busy machine of two cores each read
// of a web process's smaps_rollup takes tens of milliseconds.
async function timedClick({ session, rootPid }, css, path, { gone = null, pss = false } = {}) {
  const before = identity(path);
  await treeQuiet(rootPid, 120000);
  const idle = pss ? await idleMemory(rootPid) : null;
  const rested = [];
  for (let sample = 0; sample < 5; sample++, await sleep(100)) rested.push(residentNow(rootPid));
  await armProbe(session, css, gone);
  const resident = sampleResident(rootPid, 20);
  const memory = pss ? sampleTree(rootPid, 20) : null;
  await session.click(await session.find(css));
  const written = await fileSettled(path, before);
  let probe = await readProbe(session);
  while (gone !== null && probe.goneAt === null) probe = (await sleep(20), await readProbe(session));
  resident.stop();
  const { peak, byProcess } = memory ?? {};
  if (probe.click === null) throw new Error(`the click on ${css} never reached the page`);
  const done = Math.max(written, probe.goneAt ?? 0);
  const run = { total: done - probe.click, ...timeline(probe, written) };
  run.closeAfterFile = probe.goneAt === null ? null : probe.goneAt - written;
  run.resident = { idle: rested.sort((a, b) => a.total - b.total)[2], ...resident.peakUntil(done), everyMs: resident.everyMs };
  if (!pss) return run;
  // What follows (a rewritten entry's new preview) is reported apart.
  while (performance.now() - memory.lastRise < 3000) await sleep(250);
  memory.stop();
  return { ...run, pss: { idle, peak, byProcess: { ...byProcess }, settledPeak: memory.peak, everyMs: memory.everyMs } };
}

const where = (runs) => {
  const at = (key) => ms(median(runs.map((run) => run[key])));
  const [{ road }] = runs;
  return (
    `host reads in flight ${at("reads")}, File.arrayBuffer ${at("blobs")}, other work meanwhile ${at("rest")}, ` +
    `then the work after the last bytes and the save ${at("tail")} (main thread busy ${at("busy")} of these ${at("page")}); ` +
    `upload over the ${road}: ${at("connect")} until its first bytes go, then the upload and the host's write ${at("transfer")}`
  );
};

// The run whose resident memory grew most, against `factor` times the input when there is a goal,
// with each process's share; then the proportional sizes of the run sampled for them.
function reportMemory(what, runs, sampled, inputBytes, factor) {
  const growth = ({ idle, peak }) => peak - idle.total;
  const worst = runs.map((run) => run.resident).reduce((a, b) => (growth(b) > growth(a) ? b : a));
  const line = `idle ${mib(worst.idle.total)}, peak ${mib(worst.peak)}: +${mib(growth(worst))} = ${(growth(worst) / inputBytes).toFixed(1)}x the input (${runs.length > 1 ? `the most of ${runs.length} runs; ` : ""}a sample every ${worst.everyMs.toFixed(0)} ms)`;
  const limit = worst.idle.total + factor * inputBytes;
  if (factor === undefined) report(`peak RSS of the process tree ${what}`, line, "(no goal)");
  else report(`peak RSS of the process tree ${what}`, line, `< idle + ${factor}x input = ${mib(limit)}`, worst.peak <= limit);
  for (const [name, bytes] of Object.entries(worst.byProcess)) {
    report(`  ${name}, idle to its own peak`, `${mib(worst.idle.byProcess[name] ?? 0)} to ${mib(bytes)}`);
  }
  const { pss } = sampled;
  const share = Object.entries(pss.byProcess).map(([name, bytes]) => `${name} +${mib(bytes - (pss.idle.byProcess[name] ?? 0))}`);
  report(
    `  the same as PSS, in a run of its own (${ms(sampled.total)}; a sample every ${pss.everyMs.toFixed(0)} ms)`,
    `idle ${mib(pss.idle.total)}, peak ${mib(pss.peak)}: +${mib(pss.peak - pss.idle.total)} = ${((pss.peak - pss.idle.total) / inputBytes).toFixed(1)}x the input (each process at its own peak: ${share.join(", ")})` +
      (pss.settledPeak > pss.peak ? `; ${mib(pss.settledPeak)} once the page has settled` : ""),
  );
}

// 1. Extract/Concat of 50 ten-page PDFs, every page of each.
async function concat(driver) {
  const folder = join(work, "fifty");
  mkdirSync(folder);
  const paths = [];
  for (let index = 1; index <= 50; index++) {
    paths.push(join(folder, `doc-${String(index).padStart(2, "0")}.pdf`));
    writeFileSync(paths.at(-1), await imagePdf(`Document ${index}`, 10));
  }
  if (qpdfPages(paths[0]) !== 10) throw new Error("a generated document is not ten pages");
  const inputBytes = paths.reduce((sum, path) => sum + identity(path).size, 0);

  const nodeRuns = [];
  for (let round = 0; round < 3; round++) {
    const phases = { read: 0, load: 0, copy: 0, save: 0 };
    const at = (phase, started) => (phases[phase] += performance.now() - started);
    const started = performance.now();
    const output = await PDFDocument.create();
    for (const path of paths) {
      let step = performance.now();
      const bytes = fileBytes(path);
      at("read", step);
      step = performance.now();
      const source = await PDFDocument.load(bytes, loadOptions);
      at("load", step);
      step = performance.now();
      for (const page of await output.copyPages(source, source.getPageIndices())) output.addPage(page);
      at("copy", step);
    }
    const step = performance.now();
    const bytes = await output.save(saveOptions);
    at("save", step);
    nodeRuns.push({ total: performance.now() - started, phases, bytes });
  }
  const node = nodeRuns.sort((a, b) => a.total - b.total)[1];
  const written = join(work, "node-concat.pdf");
  const writeStarted = performance.now();
  crashSafeWrite(written, node.bytes);
  const nodeWrite = performance.now() - writeStarted;
  if (qpdfPages(written) !== 500) throw new Error("Node's concatenation is not 500 pages");
  const { read, load, copy, save } = node.phases;
  report(
    `${pdfLibrary} in Node: read + load + copyPages + save of the 50 (${mib(inputBytes)} in, ${mib(node.bytes.length)} out), median of 3`,
    `${ms(node.total)} (read ${ms(read)}, load ${ms(load)}, copy ${ms(copy)}, save ${ms(save)})`,
    "(yardstick)",
  );
  report("  Node writing the output as the host does (temporary file, fsync, rename)", ms(nodeWrite));

  const window = await openHost(driver);
  const { session, pane } = window;
  try {
    const runs = { listed: [], loaded: [] };
    const memory = {};
    // Three timed rounds, then one whose memory is sampled. Listing the folder anew unloads the
    // entries; the first listed is loaded at once for its preview.
    for (let round = 0; round < 4; round++) {
      await listFolder(pane, folder, 50);
      for (const kind of ["listed", "loaded"]) {
        const output = join(work, `concat-${kind}-${round}.pdf`);
        answer("save", output);
        const run = await timedClick(window, ".action-bar button:nth-child(2)", output, { pss: round === 3 });
        if (round === 3) memory[kind] = run;
        else runs[kind].push(run);
        const seen = await pane.read();
        if (qpdfPages(output) !== 500 || (seen.error !== "" && seen.error !== null)) {
          throw new Error(`the concatenation went wrong: ${JSON.stringify(seen.error)}`);
        }
        if (!seen.captions.every((caption) => caption === "10 pages")) throw new Error("the entries were not loaded");
      }
    }
    // All loaded, the window has the same work as Node plus the upload; listed, it also reads
    // 50 files from the host, which Node has in memory.
    const cases = {
      listed: { what: "49 of the 50 only listed (the first is loaded for its preview)", factor: undefined },
      loaded: { what: "all 50 already loaded", factor: 2 },
    };
    for (const [kind, { what, factor }] of Object.entries(cases)) {
      const total = median(runs[kind].map((run) => run.total));
      report(
        `Extract/Concat in the window, ${what}: click until the file is in place, median of 3 (${runs[kind].map((run) => run.total.toFixed(0)).join(", ")} ms)`,
        `${ms(total)} = ${(total / node.total).toFixed(2)}x Node`,
        factor === undefined ? "(no goal)" : `${ms(factor * node.total)} (${factor}x Node)`,
        factor === undefined ? undefined : total <= factor * node.total,
      );
      report("  where it goes (medians)", where(runs[kind]));
    }
    await treeQuiet(window.rootPid, 120000);
    const reads = [];
    for (let round = 0; round < 3; round++) reads.push(await sequentialCalls(session, paths.map((path) => ["read_pdf_file", { path }])));
    report("  the 50 read_pdf_file calls alone, one after another as the page makes them, median of 3", ms(median(reads)));
    const saves = [];
    for (let round = 0; round < 3; round++) {
      answer("save", join(work, `save-alone-${round}.pdf`));
      saves.push(await pageWrite(session, "save_pdf_file", join(work, "concat-loaded-0.pdf")));
    }
    // The upload and write of the output alone, which no page-side work can avoid, against the goal.
    const saveAlone = median(saves);
    report("  save_pdf_file of the output alone (upload and write), median of 3", `${ms(saveAlone)} = ${(saveAlone / node.total).toFixed(2)}x Node's whole run`);
    reportMemory("during the concatenation, entries only listed", runs.listed, memory.listed, inputBytes, 10);
    reportMemory("during the concatenation, entries loaded", runs.loaded, memory.loaded, inputBytes, 10);
  } finally {
    await closeHost(window.host);
  }
}

// 2. Delete of page 1 from a 100 MB scanned PDF (100 pages, a 1 MB image each).
async function deletePage(driver) {
  const folder = join(work, "scanned");
  mkdirSync(folder);
  const path = join(folder, "scan.pdf");
  const size = writeScannedPdf(path, { pages: 100, width: 591, height: 591 });
  if (qpdfPages(path) !== 100) throw new Error("the scan is not 100 pages");

  const withoutPages = await pageRewrite();
  const bytes = fileBytes(path);
  const scratch = join(work, "node-rewrite.pdf");
  const nodeRemoval = async (remove) => {
    const runs = [];
    // A first round unmeasured: the first of 100 MiB allocations in a process pays for its heap.
    for (let round = -1; round < 3; round++) {
      const started = performance.now();
      const rewritten = await remove(bytes, new Set([0]));
      const rewrite = performance.now() - started;
      crashSafeWrite(scratch, rewritten.bytes);
      if (round >= 0) runs.push({ total: performance.now() - started, rewrite, size: rewritten.bytes.length });
      if (qpdfPages(scratch) !== 99) throw new Error("Node's rewrite is not 99 pages");
    }
    return runs.sort((a, b) => a.total - b.total)[1];
  };
  const node = await nodeRemoval(plainRemoval);
  const page = await nodeRemoval(withoutPages);
  const loads = [];
  for (let round = 0; round < 3; round++) {
    const started = performance.now();
    await PDFDocument.load(bytes, loadOptions);
    loads.push(performance.now() - started);
  }

  const window = await openHost(driver);
  const { pane } = window;
  try {
    await listFolder(pane, folder, 1);
    // The first delete is timed; the second, of the new first page, has its PSS sampled.
    const runs = [];
    for (let round = 0; round < 2; round++) {
      await pane.replaceText(".file-list li:nth-child(1) .page-input", "1");
      await pane.click(".action-bar button:nth-child(1)");
      const seen = await pane.until("the dialog opens", (shown) => shown.dialog.length === 1, 120000);
      if (seen.dialog[0] !== "scan.pdfPages 1 on disk") throw new Error(`the dialog plans ${seen.dialog[0]}`);
      const dialog = { gone: ".delete-preview-list li", pss: round === 1 };
      runs.push(await timedClick(window, ".confirm-actions .danger-action", path, dialog));
      const after = await pane.read();
      if (qpdfPages(path) !== 99 - round || after.error !== null || after.captions[0] !== `${99 - round} pages`) {
        throw new Error(`the delete went wrong: ${JSON.stringify(after)}`);
      }
    }
    const [run] = runs;
    report(
      `${pdfLibrary} in Node: load + copyPages of the other 99 + save, without page 1 of the ${mib(size)} scan, + writing it as the host does, median of 3`,
      `${ms(node.total)} (rewrite ${ms(node.rewrite)}, write ${ms(node.total - node.rewrite)}; ${mib(node.size)} out)`,
      "(yardstick)",
    );
    report(
      "  Node: the page's rewrite.ts (keeping the whole document) instead, the same way",
      `${ms(page.total)} (rewrite ${ms(page.rewrite)}, write ${ms(page.total - page.rewrite)}; ${mib(page.size)} out)`,
    );
    report(`  ${pdfLibrary} load alone of the scan in Node, median of 3`, ms(median(loads)));
    report(
      "Delete of page 1 in the window: the dialog's Delete until the file is replaced and the dialog closed",
      `${ms(run.total)} = ${(run.total / node.total).toFixed(2)}x Node`,
      `${ms(2.5 * node.total)} (2.5x Node)`,
      run.total <= 2.5 * node.total,
    );
    report(
      "  where it goes",
      `File.arrayBuffer of the entry ${ms(run.blobs)}, then the rewrite (load, copy, save) ${ms(run.tail)} ` +
        `(main thread busy ${ms(run.busy)} of these ${ms(run.page)}, ${ms(run.rest)} of them before the File's read); ` +
        `upload over the ${run.road}: ${ms(run.connect)} until its first bytes go, then the upload of ${mib(run.uploaded)} and the host's write ${ms(run.transfer)}; ` +
        `then until the dialog closes ${ms(run.closeAfterFile)}`,
    );
    await treeQuiet(window.rootPid, 120000);
    report("  overwrite_pdf_file of the rewritten file alone (upload and write)", ms(await pageWrite(window.session, "overwrite_pdf_file", path)));
    reportMemory("during the delete", [run], runs[1], size);
  } finally {
    await closeHost(window.host);
  }
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");
const loadBefore = load();
const driver = await Driver.start();
let broken = false;
try {
  await concat(driver);
  await deletePage(driver);
} catch (error) {
  broken = true;
  console.error(error);
} finally {
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`\nhost ${process.env.LEAFDOCK_E2E_BINARY}; load average ${loadBefore} before, ${load()} after\n`);
printTable();
process.exit(broken ? 1 : 0);
