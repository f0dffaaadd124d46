// Plays the desktop around the host: a file manager's drag of files, or an editor's drag of text,
// onto the window.
import { execFileSync, spawn } from "node:child_process";
import { dirname, join } from "node:path";

import { hostBinary } from "./host.mjs";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const pointer = (...args) => execFileSync("xdotool", args.map(String));

// Drags what a drag-source window at (2100, 100) offers onto the screen point (x, y) and drops it.
// The pointer moves in small synchronous steps: the drag protocol needs the target to answer
// positions before the drop.
async function dragOnto(offer, x, y) {
  const source = spawn(join(dirname(hostBinary), "leafdock_drag_source"), [2100, 100, ...offer], { stdio: "ignore" });
  try {
    await sleep(1000);
    pointer("mousemove", "--sync", 2200, 200);
    pointer("mousedown", 1);
    const path = [[2205, 205], [2215, 210], [2225, 215]];
    for (let step = 0; step <= 40; step++) {
      path.push([Math.round(2200 + ((x - 2200) * step) / 40), Math.round(200 + ((y - 200) * step) / 40)]);
    }
    for (let step = 1; step <= 20; step++) path.push([x + step * 2, y + step]);
    for (const [px, py] of path) {
      pointer("mousemove", "--sync", px, py);
      await sleep(60);
    }
    await sleep(1000);
    pointer("mouseup", 1);
    await sleep(800);
  } finally {
    source.kill();
  }
}

export const dragFilesOnto = (files, x, y) => dragOnto(["files", ...files], x, y);
export const dragFileOnto = (file, x, y) => dragFilesOnto([file], x, y);
export const dragTextOnto = (text, x, y) => dragOnto(["text", text], x, y);
