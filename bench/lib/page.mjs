// Timing inside the page under WebDriver: from an input event until the frame that shows its
// outcome, and bridge calls made by the page itself.
import { readFileSync } from "node:fs";

// Installed once per page. A capture listener on the document sees the input event before the
// page's handlers. `handled` is when a task first finds the new state in the DOM (the page's own
// work); `painted` is when a task queued from the first animation frame that starts with that
// state runs, which is once that frame is drawn.
export const probeScript = `
  if (window.__probe) return;
  const probe = (window.__probe = { armed: null, results: [], start: 0 });
  const text = (css) => document.querySelector(css)?.textContent ?? "";
  const checks = {
    searched: (query, matches) =>
      document.querySelector("input.file-search")?.value === query && text(".file-tools span") === matches,
    allChecked: (checked) =>
      document.querySelector(".select-all input")?.checked === checked &&
      [...document.querySelectorAll(".file-list li input[type=checkbox]")].every((box) => box.checked === checked),
    rows: (count) => document.querySelectorAll(".file-list li").length === count,
    heading: (wanted) => text(".content-pane h1") === wanted,
  };
  const measure = (check) => {
    const start = (probe.start = performance.now());
    const result = { handled: null, painted: null };
    const late = () => performance.now() - start > 60000;
    const handled = () => (check() ? (result.handled = performance.now() - start) : late() || setTimeout(handled));
    const painted = () => requestAnimationFrame(() => {
      if (!check()) return late() ? probe.results.push(result) : painted();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => probe.results.push({ ...result, painted: performance.now() - start });
      channel.port2.postMessage(null);
    });
    setTimeout(handled);
    painted();
  };
  probe.arm = (type, name, args) => (probe.armed = { type, check: () => checks[name](...args) });
  for (const type of ["keydown", "click", "drop", "change"]) {
    document.addEventListener(type, () => {
      if (probe.armed?.type !== type) return;
      measure(probe.armed.check);
      probe.armed = null;
    }, true);
  }`;

// Resolves once `count` elements match `css`.
export const waitFor = `
  const [css, count, done] = arguments;
  const wait = () => (document.querySelectorAll(css).length === count ? done(true) : setTimeout(wait, 20));
  wait();`;

// Readies the probe for the next event of `type`; answers the index its result will have.
export const arm = async (session, type, check, args) => {
  await session.execute("window.__probe.arm(...arguments)", [type, check, args]);
  return session.execute("return window.__probe.results.length");
};

// The probe's result for the event after `index`; "no event" when the input never reached the
// page within `limitMs` of this call.
export const probeResult = (session, index, limitMs = 120000) =>
  session.executeAsync(
    `const [index, limitMs, done] = arguments;
     const givenUp = performance.now() + limitMs;
     const wait = () => window.__probe.results.length > index ? done(window.__probe.results[index])
       : performance.now() > givenUp && window.__probe.armed ? done("no event") : setTimeout(wait, 10);
     wait();`,
    [index, limitMs],
  );

// The probe's result for the input that `act` makes; fails when the state never came.
export async function timed(session, type, check, args, act) {
  const index = await arm(session, type, check, args);
  await act();
  const measured = await probeResult(session, index);
  if (measured?.painted == null) throw new Error(`${check} ${JSON.stringify(args)} was never shown: ${JSON.stringify(measured)}`);
  return measured;
}

// Milliseconds the page waits for all of `calls` ([command, args]) made at once.
export async function invokeTimed(session, calls) {
  const taken = await session.executeAsync(
    `const [calls, done] = arguments;
     const started = performance.now();
     Promise.all(calls.map(([cmd, args]) => window.__LEAFDOCK__.invoke(cmd, args)))
       .then(() => done(performance.now() - started), (error) => done("failed: " + error));`,
    [calls],
  );
  if (typeof taken !== "number") throw new Error(`${calls[0][0]}: ${taken}`);
  return taken;
}

// WebDriver's element send keys: real key events, or the files of a file input.
export const sendKeys = (session, element, text) => session.call("POST", `/element/${element}/value`, { text });

// Watches the page's main thread from now on: a timer due every 10 ms that comes late shows the
// thread busy with one task for that long. readStalls stops watching and answers, for the tasks
// that ended within `withinMs` of the probe's last input event, the longest and the sum of those
// over 50 ms.
export const watchStalls = (session) =>
  session.execute(`
    clearInterval(window.__stalls?.timer);
    const watch = (window.__stalls = { gaps: [], last: performance.now() });
    watch.timer = setInterval(() => {
      const now = performance.now();
      watch.gaps.push([now, now - watch.last - 10]);
      watch.last = now;
    }, 10);`);
export const readStalls = (session, withinMs) =>
  session.execute(
    `const [withinMs] = arguments;
    clearInterval(window.__stalls.timer);
    const { start } = window.__probe;
    const gaps = window.__stalls.gaps.filter(([end]) => end > start && end <= start + withinMs).map(([, gap]) => gap);
    return { longest: Math.max(0, ...gaps), blocked: gaps.filter((gap) => gap > 50).reduce((sum, gap) => sum + gap, 0) };`,
    [withinMs],
  );

// Milliseconds the page's engine takes to load all of `documents` (byte arrays) at once with the
// pdf-lib bundle at `bundle`, added to the page: pdf-lib's own work there, without the intake
// around it.
export async function loadInPage(session, bundle, documents) {
  if (!(await session.execute("return typeof window.PDFLib === 'object'"))) {
    await session.execute(`const module = undefined, exports = undefined, define = undefined;\n${readFileSync(bundle, "utf8")}`);
    await session.execute(
      "window.__benchDocuments = arguments[0].map((text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)))",
      [documents.map((bytes) => Buffer.from(bytes).toString("base64"))],
    );
  }
  return session.executeAsync(
    `const done = arguments[0];
     const started = performance.now();
     Promise.all(window.__benchDocuments.map((bytes) => PDFLib.PDFDocument.load(bytes, { parseSpeed: Infinity })))
       .then(() => done(performance.now() - started), (error) => done(String(error)));`,
  );
}
