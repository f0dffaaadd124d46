// Starts the real host under WebDriver and watches how its process ends.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { Driver } from "./webdriver.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const hostBinary = resolve(process.env.LEAFDOCK_E2E_BINARY ?? join(here, "../../../build/test/leafdock"));
const wrapper = join(here, "record-exit.sh");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function startHost(driver, { args = [], binary = hostBinary } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "leafdock-e2e-"));
  const statusFile = join(folder, "status");
  const session = await driver.newSession(wrapper, [statusFile, binary, "--automation", ...args]);
  // The page's script starts only after the prerendered page has painted; React marks the body
  // once it has taken it over.
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const hydrated = () => Object.keys(document.body).some((key) => key.startsWith("__reactContainer$"));
    const wait = () => (document.readyState === "complete" && hydrated() ? done() : setTimeout(wait, 20));
    wait();`);
  return new Host(session, statusFile, folder);
}

export class Host {
  constructor(session, statusFile, folder) {
    this.session = session;
    this.statusFile = statusFile;
    this.folder = folder;
  }

  // invoke() in the page; resolves { ok, value } or { ok: false, error } with the error as the page got it.
  async invoke(cmd, args) {
    return this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__LEAFDOCK__.invoke(cmd, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, kind: typeof error }));`,
      [cmd, args],
    );
  }

  // The exit status of the host process, once it has ended.
  async exitStatus(timeoutMs = 30000) {
    for (let waited = 0; waited < timeoutMs; waited += 50) {
      if (existsSync(this.statusFile)) {
        const text = readFileSync(this.statusFile, "utf8").trim();
        if (text !== "") return Number(text);
      }
      await sleep(50);
    }
    throw new Error("the host did not exit");
  }

  async stop() {
    await this.session.delete();
    rmSync(this.folder, { recursive: true, force: true });
  }
}

export { Driver };

// Processes running the host binary, with their arguments (program path excluded).
export function hostProcesses() {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
      if (argv[0] === hostBinary) found.push({ pid: Number(pid), args: argv.slice(1) });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The mapped X11 windows of the display with their names and sizes (GTK's own unmapped client
// leader window carries the application's name too).
export function x11Windows() {
  let ids;
  try {
    ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "."], { encoding: "utf8" }).split("\n");
  } catch {
    return []; // xdotool answers 1 when nothing is shown
  }
  return ids
    .filter((id) => id !== "")
    .flatMap((id) => {
      try {
        const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
        return [
          {
            name: /xwininfo: Window id: \S+ "(.*)"/.exec(info)?.[1] ?? "",
            width: Number(/Width: (\d+)/.exec(info)?.[1]),
            height: Number(/Height: (\d+)/.exec(info)?.[1]),
          },
        ];
      } catch {
        return []; // gone meanwhile
      }
    });
}
