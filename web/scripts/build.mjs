// Builds the page into one directory the host embeds: the client bundle from Vite, then the
// static render of the initial state written into index.html so the window shows the workspace
// before the script has run, shaped for the quickest first paint (scripts/first-paint.mjs).
//
//   node scripts/build.mjs            -> dist/
//   LEAFDOCK_PAGE_OUT=<dir> node ...  -> <dir>
import { readFileSync } from "node:fs";
import { readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";
import { prepareForFirstPaint } from "./first-paint.mjs";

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
      rollupOptions: { output: { entryFileNames: "prerender.mjs" } },
    },
  });
  const { renderInitialPage } = await import(pathToFileURL(path.join(serverDir, "prerender.mjs")).href);
  const indexPath = path.join(outDir, "index.html");
  const template = await readFile(indexPath, "utf8");
  if (!template.includes(marker)) {
    throw new Error(`index.html lacks the ${marker} marker`);
  }
  const prerendered = template.replace(marker, () => renderInitialPage());
  const fileOf = (/** @type {string} */ urlPath) => path.join(outDir, urlPath);
  const { html, inlined } = prepareForFirstPaint(prerendered, (urlPath) => readFileSync(fileOf(urlPath), "utf8"));
  await writeFile(indexPath, html);
  // Nothing else refers to an inlined stylesheet: the host would only carry it for nothing.
  await Promise.all(inlined.map((urlPath) => rm(fileOf(urlPath))));
} finally {
  await rm(serverDir, { recursive: true, force: true });
}
