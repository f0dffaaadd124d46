import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { Driver, startHost } from "./lib/host.mjs";

let driver;
let folder;
before(async () => {
  driver = await Driver.start();
  folder = mkdtempSync(join(tmpdir(), "leafdock-launch-"));
});
after(() => {
  driver?.stop();
  rmSync(folder, { recursive: true, force: true });
});

test("the files named on the command line are the page's to ask for, in their order", async () => {
  const pdf = join(folder, "a.pdf");
  writeFileSync(pdf, "%PDF-1.4\nstartxref\n0\n%%EOF\n");
  const spaced = join(folder, "with space.pdf");
  writeFileSync(spaced, "%PDF");
  const txt = join(folder, "notes.txt");
  writeFileSync(txt, "notes");
  mkdirSync(join(folder, "folder.pdf"));
  // The host starts in the test's working directory, where WebDriver started too, and joins a
  // relative path to it as it is, ".." and all.
  const relativeTxt = relative(process.cwd(), txt);
  const args = [
    pdf,
    "-x",
    relativeTxt,
    join(folder, "missing.pdf"),
    pathToFileURL(spaced).href,
    join(folder, "folder.pdf"),
  ];
  const host = await startHost(driver, { args });
  try {
    assert.deepEqual(await host.invoke("launch_files", {}), {
      ok: true,
      value: {
        files: [
          { name: "a.pdf", path: pdf, size: 27 },
          { name: "notes.txt", path: `${process.cwd()}/${relativeTxt}`, size: 5 },
          { name: "with space.pdf", path: spaced, size: 4 },
        ],
        unreadable: 2,
      },
    });
  } finally {
    await host.stop();
  }
});

test("a host started without files has none to give", async () => {
  const host = await startHost(driver);
  try {
    assert.deepEqual(await host.invoke("launch_files", {}), { ok: true, value: { files: [], unreadable: 0 } });
  } finally {
    await host.stop();
  }
});
