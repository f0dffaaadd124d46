// Builds the page into one directory the host embeds: the client bundle from Vite, then the
// static render of the initial state written into index.html so the window shows the workspace
// before the script has run.
//
//   node scripts/build.mjs            -> dist/
//   LEAFDOCK_PAGE_OUT=<dir> node ...  -> <dir>
import { readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const outDir = path.resolve(root, process.env.LEAFDOCK_PAGE_OUT || "dist");
const marker = "<!--leafdock-static-->";

await build({ root, logLevel: "warn", build: { outDir, emptyOutDir: true } });

// Inside node_modules so that the bundle, which leaves packages external, can import them.
const serverDir = path.join(root, "node_modules/.cache/leafdock-prerender");
try {
  await build({
    root,
    logLevel: "warn",
    build: {
      ssr: path.join(root, "src/prerender.tsx"),
      outDir: serverDir,
      emptyOutDir: true,
      rolldownOptions: { output: { entryFileNames: "prerender.mjs" } },
    },
  });
  const { renderInitialPage } = await import(pathToFileURL(path.join(serverDir, "prerender.mjs")).href);
  const indexPath = path.join(outDir, "index.html");
  const template = await readFile(indexPath, "utf8");
  if (!template.includes(marker)) {
    throw new Error(`index.html lacks the ${marker} marker`);
  }
  await writeFile(indexPath, template.replace(marker, () => renderInitialPage()));
} finally {
  await rm(serverDir, { recursive: true, force: true });
}
