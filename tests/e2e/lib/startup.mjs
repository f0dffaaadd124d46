// Starts a program that shows a web view with the start-up probe preloaded, and reports when its
// page has painted and (for the host) the bridge has answered. Shared by the release smoke check
// and the start-up benchmark.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

// The process and every descendant (the web view's own processes among them).
export function processTree(rootPid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const pending = [rootPid];
  while (pending.length > 0) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// The sum of each process's peak resident memory, in bytes: a bound on the tree's peak.
export function treePeakBytes(rootPid) {
  let total = 0;
  for (const pid of processTree(rootPid)) {
    try {
      const match = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (match) total += Number(match[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Resolves { milliseconds, title } when the page is shown and answers, or rejects on failure or
// after `timeoutMs`. `close()` asks the window to close as a window manager would; `exited`
// resolves with the exit status.
// `user`, a numeric id, runs the program as that user and its group of the same number.
export function startProbed(program, { probeLibrary, args = [], env = {}, timeoutMs = 60000, user = undefined }) {
  const started = process.hrtime.bigint();
  const child = spawn(program, args, {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
    env: { ...process.env, ...env, LD_PRELOAD: probeLibrary, LEAFDOCK_PROBE_FD: "3" },
    ...(user === undefined ? {} : { uid: user, gid: user }),
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on("exit", (code, signal) => done(signal ? signal : code)));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} showed no page within ${timeoutMs} ms`)), timeoutMs);
    let text = "";
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      const line = text.split("\n")[0];
      if (text.includes("\n")) {
        clearTimeout(timer);
        const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
        if (line.startsWith("ready ")) resolve({ milliseconds: elapsed, title: line.slice(6) });
        else reject(new Error(`${program}: ${line}`));
      }
    });
    exited.then((status) => {
      clearTimeout(timer);
      reject(new Error(`${program} ended with ${status} before its page was shown: ${stderr}`));
    });
  });
  return {
    pid: child.pid,
    ready,
    exited,
    close: () => child.kill("SIGUSR1"),
    kill: () => child.kill("SIGKILL"),
  };
}
