// The file pane in the real window, driven by WebKitWebDriver: a keystroke in the search field and
// "Select all" with 10,000 scanned entries listed; the intake of 50 dropped ten-page PDFs against
// pdf-lib loading the same files in Node; and choosing a folder whose one entry is a 100 MB scanned
// PDF, with the memory of the process tree while it loads. Prints each figure against its goal and
// fails only when a run breaks, never for a missed goal. Run under a display wide enough for the
// drag source, after a test build:
//
//   xvfb-run -a -s "-screen 0 2560x1440x24 -noreset" node bench/workspace.mjs [host binary] [parts, e.g. 1,3]
import { execFileSync } from "node:child_process";
import { createReadStream, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { arm, invokeTimed, loadInPage, probeResult, probeScript, readStalls, sendKeys, timed, waitFor, watchStalls } from "./lib/page.mjs";
import { PDFDocument, pdfLibrary, pdfLibraryBundle, textPdf, writeScannedPdf } from "./lib/pdfs.mjs";
import { median, mib, ms, printTable, report } from "./lib/report.mjs";
import { sampleTree, treeMemory, treeQuiet } from "./lib/tree.mjs";

const work = mkdtempSync(join(tmpdir(), "leafdock-workspace-"));
const dialogs = join(work, "dialogs");
mkdirSync(dialogs);
// Both are read when the helpers load: the dialogs answer from files, and the drag source sits
// beside the host binary.
process.env.LEAFDOCK_TEST_DIALOGS = dialogs;
process.env.LEAFDOCK_E2E_BINARY = resolve(process.argv[2] ?? process.env.LEAFDOCK_E2E_BINARY ?? "build/test/leafdock");
const { Driver, startHost, hostProcesses } = await import("../tests/e2e/lib/host.mjs");
const { dragFilesOnto } = await import("../tests/e2e/lib/desktop.mjs");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits for the host to end before its folder goes, or the exit recorder finds no folder to write to.
async function closeHost(host) {
  await host.session.delete();
  await host.exitStatus().catch(() => {});
  rmSync(host.folder, { recursive: true, force: true });
}

async function openHost(driver) {
  const host = await startHost(driver);
  await host.session.call("POST", "/timeouts", { script: 180000 });
  await host.session.execute(probeScript);
  return { host, session: host.session, rootPid: hostProcesses()[0].pid };
}

const answerFolder = (path) => writeFileSync(join(dialogs, "folder"), `${path}\n`);

// The tree's memory once it has been quiet for a second: the middle of five samples.
async function idleMemory(rootPid) {
  await treeQuiet(rootPid);
  await sleep(1000);
  const samples = [];
  for (let sample = 0; sample < 5; sample++, await sleep(200)) samples.push(treeMemory(rootPid));
  return samples.sort((a, b) => a.total - b.total)[2];
}

// The viewer goes on reading and drawing after its frame appears: sampling goes on until the
// peak has stood still for 3 s.
async function peakSettled(memory) {
  while (performance.now() - memory.lastRise < 3000) await sleep(250);
  memory.stop();
}
const summary = (runs) =>
  `${ms(median(runs.map((run) => run.painted)))} (max ${ms(Math.max(...runs.map((run) => run.painted)))}; ` +
  `DOM updated after ${ms(median(runs.map((run) => run.handled)))})`;

// 1. Search and "Select all" over 10,000 scanned entries.
async function largeList(driver) {
  const folder = join(work, "many");
  mkdirSync(folder);
  const tiny = await textPdf("Tiny", 1);
  const names = Array.from({ length: 10000 }, (_, index) => `doc-${String(index + 1).padStart(5, "0")}.pdf`);
  for (const name of names) writeFileSync(join(folder, name), tiny);
  answerFolder(folder);
  // The page's own filter: name or path, lower case.
  const matchText = (query) => {
    const count = names.filter((name) => `${folder}/${name}`.toLowerCase().includes(query)).length;
    return `${count} ${count === 1 ? "match" : "matches"}`;
  };

  const { host, session, rootPid } = await openHost(driver);
  try {
    const chooser = await session.find(".drop-actions button:nth-child(2)");
    const listed = await timed(session, "click", "rows", [200], () => session.click(chooser));
    const indexed = await session.execute(`return document.querySelector(".folder-status").textContent`);
    if (indexed !== "10000 PDFs indexed") throw new Error(`the folder was not listed: ${indexed}`);
    report("choose a folder of 10,000 until its first 200 rows are drawn", ms(listed.painted), "(no goal)");
    await session.executeAsync(waitFor, ["iframe.pdf-preview", 1]);
    await treeQuiet(rootPid);

    const search = await session.find("input.file-search");
    const selectAll = await session.find(".select-all input");
    const typing = async () => {
      const runs = [];
      let query = "";
      for (const key of [..."9951", ..."\uE003".repeat(4), ..."-073", ..."\uE003".repeat(4)]) {
        query = key === "\uE003" ? query.slice(0, -1) : query + key;
        runs.push(await timed(session, "keydown", "searched", [query, matchText(query)], () => sendKeys(session, search, key)));
        await sleep(200);
      }
      return runs;
    };
    const toggling = async () => {
      const runs = [];
      for (let round = 0; round < 10; round++) {
        const checked = !(await session.execute(`return document.querySelector(".select-all input").checked`));
        runs.push(await timed(session, "click", "allChecked", [checked], () => session.click(selectAll)));
        await sleep(200);
      }
      return runs;
    };
    const keys = await typing();
    const keyMedian = median(keys.map((run) => run.painted));
    report(`keystroke in search until drawn, median of ${keys.length}`, summary(keys), "50 ms", keyMedian <= 50);
    const toggles = await toggling();
    const toggleMedian = median(toggles.map((run) => run.painted));
    report("Select all toggle until drawn, median of 10", summary(toggles), "100 ms", toggleMedian <= 100);

    // The same again without the preview of the selected entry, to tell its cost from the list's.
    await session.execute(`document.querySelector("iframe.pdf-preview").style.display = "none"`);
    await treeQuiet(rootPid);
    report("  the same keystrokes with the preview frame hidden", summary(await typing()), "(diagnostic)");
    report("  the same toggles with the preview frame hidden", summary(await toggling()), "(diagnostic)");
  } finally {
    await closeHost(host);
  }
}

// 2. Fifty ten-page PDFs: pdf-lib in Node, then the window's intake of a desktop drop, and of the
// same files through the hidden file input.
async function intake(driver) {
  const folder = join(work, "dropped");
  mkdirSync(folder);
  const paths = [];
  for (let index = 1; index <= 50; index++) {
    paths.push(join(folder, `intake-${String(index).padStart(2, "0")}.pdf`));
    writeFileSync(paths.at(-1), await textPdf(`Document ${index}`, 10));
  }
  const contents = paths.map((path) => new Uint8Array(readFileSync(path)));
  const loadInNode = async () => {
    const started = performance.now();
    const docs = await Promise.all(contents.map((bytes) => PDFDocument.load(bytes, { parseSpeed: Infinity })));
    if (docs.some((doc) => doc.getPageCount() !== 10)) throw new Error("a generated document lost pages");
    return performance.now() - started;
  };
  const nodeRuns = [];
  for (let round = 0; round < 7; round++) nodeRuns.push(await loadInNode());
  const nodeMs = median(nodeRuns);
  const totalBytes = contents.reduce((sum, bytes) => sum + bytes.length, 0);
  report(`${pdfLibrary} load of the 50 ten-page PDFs (${mib(totalBytes)}) in Node, median of 7`, `${ms(nodeMs)} (first, cold: ${ms(nodeRuns[0])})`, "(yardstick)");

  const { host, session, rootPid } = await openHost(driver);
  const clear = async () => {
    await session.click(await session.find(".clear-files"));
    await session.executeAsync(waitFor, [".file-list li", 0]);
    await treeQuiet(rootPid);
  };
  const goal = `${ms(1.5 * nodeMs)} (1.5x Node)`;
  const intakeReport = (what, runs) => {
    const painted = median(runs.map((run) => run.painted));
    const each = runs.map((run) => run.painted.toFixed(0)).join(", ");
    report(`${what} until its 50 rows are drawn, median of ${runs.length} (${each} ms)`, `${summary(runs)} = ${(painted / nodeMs).toFixed(1)}x Node`, goal, painted <= 1.5 * nodeMs);
  };
  const threadReport = (stalls) => {
    const busy = `${ms(median(stalls.map((stall) => stall.blocked)))} in tasks over 50 ms, longest ${ms(median(stalls.map((stall) => stall.longest)))}`;
    report("  the page's main thread meanwhile, medians", busy, "(diagnostic)");
  };
  try {
    const zone = await session.execute(
      `const box = document.querySelector(".drop-zone").getBoundingClientRect();
       return { x: Math.round(screenX + box.left + box.width / 2), y: Math.round(screenY + box.top + box.height / 2) };`,
    );
    await treeQuiet(rootPid);
    const drops = [];
    const dropStalls = [];
    for (let round = 0; round < 3; round++) {
      const index = await arm(session, "drop", "rows", [50]);
      await watchStalls(session);
      await dragFilesOnto(paths, zone.x, zone.y);
      const listed = await probeResult(session, index, 10000);
      if (listed?.painted == null) {
        report("desktop drop of the 50", `did not work: ${JSON.stringify(listed)}`, goal, false);
        break;
      }
      drops.push(listed);
      dropStalls.push(await readStalls(session, listed.painted));
      await clear();
    }
    if (drops.length > 0) {
      intakeReport("desktop drop of the 50", drops);
      threadReport(dropStalls);
      // The host keeps the last drop it handed out: its reads again, alone, without parsing.
      const { value } = await host.invoke("take_dropped_files", {});
      const again = paths.map((_, index) => ["read_dropped_file", { drop: value.drop - 1, index }]);
      report("  50 parallel read_dropped_file calls of the last drop, no parsing", ms(await invokeTimed(session, again)), "(diagnostic)");
    }

    // The same bytes read by path, as the page reads a scanned entry.
    const reads = [];
    for (let round = 0; round < 3; round++) reads.push(await invokeTimed(session, paths.map((path) => ["read_pdf_file", { path }])));
    report("  50 parallel read_pdf_file calls in the page, no parsing, median of 3", ms(median(reads)), "(diagnostic)");

    const input = await session.find(".drop-zone input[type=file]");
    const chosen = [];
    const inputStalls = [];
    for (let round = 0; round < 3; round++) {
      await watchStalls(session);
      chosen.push(await timed(session, "change", "rows", [50], () => sendKeys(session, input, paths.join("\n"))));
      inputStalls.push(await readStalls(session, chosen.at(-1).painted));
      await clear();
    }
    intakeReport("the 50 through the file input", chosen);
    threadReport(inputStalls);

    // Reading the chosen files' bytes alone, through an input of the benchmark's own.
    await session.execute(`document.body.insertAdjacentHTML("beforeend", '<input type="file" multiple id="bench-files">')`);
    await sendKeys(session, await session.find("#bench-files"), paths.join("\n"));
    const reading = await session.executeAsync(
      `const done = arguments[0];
       const started = performance.now();
       Promise.all([...document.querySelector("#bench-files").files].map((file) => file.arrayBuffer()))
         .then((buffers) => done({ ms: performance.now() - started, count: buffers.length }));`,
    );
    report(`  File.arrayBuffer() of the ${reading.count} chosen files alone`, ms(reading.ms), "(diagnostic)");

    // pdf-lib alone in the page's engine, alternating with Node so that both see the same load.
    const engine = { page: [], node: [] };
    for (let round = 0; round < 5; round++) {
      engine.page.push(await loadInPage(session, pdfLibraryBundle, contents));
      engine.node.push(await loadInNode());
    }
    if (engine.page.some((run) => typeof run !== "number")) throw new Error(`pdf-lib in the page: ${engine.page}`);
    report("  the same pdf-lib load in the page's engine, bytes in memory, median of 5", `${ms(median(engine.page))} (Node meanwhile ${ms(median(engine.node))}) = ${(median(engine.page) / median(engine.node)).toFixed(2)}x`, "(diagnostic)");
  } finally {
    await closeHost(host);
  }
}

// 3. A folder whose one entry is a 100 MB scanned PDF, selected by itself once listed.
async function largeFile(driver) {
  const folder = join(work, "scanned");
  mkdirSync(folder);
  const path = join(folder, "scan.pdf");
  const size = writeScannedPdf(path);
  const check = execFileSync("qpdf", ["--check", path], { encoding: "utf8" });
  if (!check.includes("No syntax or stream encoding errors")) throw new Error(`qpdf finds the scan broken:\n${check}`);
  answerFolder(folder);
  const parses = [];
  for (let round = 0, bytes = new Uint8Array(readFileSync(path)); round < 3; round++) {
    const started = performance.now();
    await PDFDocument.load(bytes, { parseSpeed: Infinity });
    parses.push(performance.now() - started);
  }

  const { host, session, rootPid } = await openHost(driver);
  try {
    const scans = [];
    for (let round = 0; round < 3; round++) scans.push(await invokeTimed(session, [["select_pdf_folder", {}]]));
    const idle = await idleMemory(rootPid);

    const chooser = await session.find(".drop-actions button:nth-child(2)");
    await watchStalls(session);
    const memory = sampleTree(rootPid, 20);
    const loading = await timed(session, "click", "heading", ["Loading PDF"], () => session.click(chooser));
    await session.executeAsync(waitFor, ["iframe.pdf-preview", 1]);
    const shown = await session.execute("return performance.now() - window.__probe.start");
    const stalls = await readStalls(session, shown);
    await peakSettled(memory);
    const settled = treeMemory(rootPid).total;

    // Timed again without the memory sampling, which takes CPU from the page every 20 ms: after
    // the memory figures, so that they start from a fresh idle.
    await session.click(await session.find(".clear-files"));
    await session.executeAsync(waitFor, [".file-list li", 0]);
    await treeQuiet(rootPid, 120000);
    const quietLoading = await timed(session, "click", "heading", ["Loading PDF"], () => session.click(chooser));
    await session.executeAsync(waitFor, ["iframe.pdf-preview", 1]);

    report(`select folder with the ${mib(size)} scan until "Loading PDF" is drawn`, summary([quietLoading]), "100 ms", quietLoading.painted <= 100);
    report("  the same while the memory is sampled every 20 ms", summary([loading]), "(diagnostic)");
    report("  the select_pdf_folder call alone, in the page, median of 3", ms(median(scans)), "(diagnostic)");
    report("select folder until the preview frame is in the page", ms(shown), "(no goal)");
    report(`  ${pdfLibrary} load of the scan in Node, median of 3`, ms(median(parses)), "(diagnostic)");
    report("  the page's main thread meanwhile", `longest task ${ms(stalls.longest)}, ${ms(stalls.blocked)} in tasks over 50 ms`, "(diagnostic)");
    const growth = memory.peak - idle.total;
    report(
      `peak PSS of the process tree while it loads (a sample every ${memory.everyMs.toFixed(0)} ms)`,
      `idle ${mib(idle.total)}, peak ${mib(memory.peak)}: +${mib(growth)} = ${(growth / size).toFixed(2)}x the file; ${mib(settled)} once settled`,
      `< idle + 4x file = ${mib(idle.total + 4 * size)}`,
      memory.peak < idle.total + 4 * size,
    );
    const residentGrowth = memory.peakResident - idle.resident;
    report("  the same as a sum of RSS", `idle ${mib(idle.resident)}, peak ${mib(memory.peakResident)}: +${mib(residentGrowth)} = ${(residentGrowth / size).toFixed(2)}x the file`, "(diagnostic)");
    for (const [name, bytes] of Object.entries(memory.byProcess)) {
      report(`  ${name}, idle to its own peak`, `${mib(idle.byProcess[name] ?? 0)} to ${mib(bytes)}`, "(diagnostic)");
    }
    const viewing = performance.now();
    await treeQuiet(rootPid, 120000);
    report("  from then on until the process tree is idle", ms(performance.now() - viewing), "(diagnostic)");
    report("  read_pdf_file of the scan alone, in the page, once idle", ms(await invokeTimed(session, [["read_pdf_file", { path }]])), "(diagnostic)");
  } finally {
    await closeHost(host);
  }
  await viewerAlone(driver, path, size);
}

// The floor under the figure above: the web view's PDF viewer showing the same file from a blob,
// in a fresh window, with none of the page's own work (no host read, no pdf-lib, no bytes kept in
// the page). The file comes from a loopback server of the benchmark's own, as a Blob.
async function viewerAlone(driver, path, size) {
  const server = createServer((request, response) => {
    response.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": size,
      "Access-Control-Allow-Origin": request.headers.origin ?? "*",
      "Cache-Control": "no-store",
    });
    createReadStream(path).pipe(response);
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  const { host, session, rootPid } = await openHost(driver);
  try {
    const idle = (await idleMemory(rootPid)).total;
    const memory = sampleTree(rootPid, 20);
    const shown = await session.executeAsync(
      `const [address, done] = arguments;
       fetch(address).then((response) => response.blob()).then((blob) => {
         const frame = document.createElement("iframe");
         frame.style.cssText = "position: fixed; inset: 0; width: 100%; height: 100%; z-index: 100";
         frame.src = URL.createObjectURL(new File([blob], "scan.pdf", { type: "application/pdf" }));
         document.body.append(frame);
         done(true);
       }, (error) => done(String(error)));`,
      [`http://127.0.0.1:${server.address().port}/scan.pdf`],
    );
    if (shown !== true) throw new Error(`the viewer alone could not be shown: ${shown}`);
    await peakSettled(memory);
    const growth = memory.peak - idle;
    report("  the floor: the web view's viewer alone on the same file as a blob, peak PSS", `+${mib(growth)} = ${(growth / size).toFixed(2)}x the file`, "(diagnostic)");
  } finally {
    await closeHost(host);
    server.close();
  }
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");
const loadBefore = load();
const driver = await Driver.start();
let broken = false;
try {
  const parts = (process.argv[3] ?? "1,2,3").split(",");
  for (const [part, run] of [["1", largeList], ["2", intake], ["3", largeFile]]) if (parts.includes(part)) await run(driver);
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
