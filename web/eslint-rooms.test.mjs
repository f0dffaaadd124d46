import path from "node:path";
import { Linter } from "eslint";
import tseslint from "typescript-eslint";
import { describe, expect, it } from "vitest";
import { rooms } from "./eslint-rooms.js";

const cwd = path.resolve("/page");
const linter = new Linter({ configType: "flat", cwd });
/** @type {import("eslint").Linter.Config[]} */
const config = [
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: "module" },
    plugins: { rooms },
    rules: { "rooms/one-way": "error" },
  },
];

// The messages one line of code gets in a file at `file` (relative to the page's folder).
const verdict = (/** @type {string} */ file, /** @type {string} */ line) =>
  linter.verify(line, config, { filename: path.join(cwd, file) }).map((message) => message.message);

describe("the page's rooms", () => {
  it.each([
    ["src/App.tsx", 'import { App } from "./components/FilePane";'],
    ["src/App.tsx", 'import { store } from "./workspace/store";'],
    ["src/components/FilePane.tsx", 'import type { PdfEntry } from "../workspace/records";'],
    ["src/workspace/operations.ts", 'import { invoke } from "../host/bridge";'],
    ["src/workspace/pdfEngine.ts", 'const url = new URL("../pdf/worker.ts", import.meta.url);'],
    ["src/workspace/pdfEngine.test.ts", 'import { onePage } from "../pdf/fixtures/hostilePdfs.mjs";'],
    ["src/pdf/rewrite.ts", 'import { PDFDocument } from "@cantoo/pdf-lib";'],
    ["src/pdf/fixtures/outline.ts", 'import { loadPdf } from "../document";'],
    ["src/host/bridge.ts", 'import type { Channel } from "./messages";'],
    ["scripts/build.mjs", 'import { App } from "../src/App";'],
  ])("%s may say %s", (file, line) => {
    expect(verdict(file, line)).toEqual([]);
  });

  it.each([
    ["src/App.tsx", 'import { invoke } from "./host/bridge";', "(top) may not import host"],
    ["src/components/FilePane.tsx", 'import { loadPdf } from "../pdf/document";', "components may not import pdf"],
    ["src/workspace/store.ts", 'import { App } from "../App";', "workspace may not import (top)"],
    ["src/workspace/store.ts", 'export * from "../components/FilePane";', "workspace may not import components"],
    ["src/pdf/rewrite.ts", 'import type { PageStore } from "../workspace/store";', "pdf may not import workspace"],
    ["src/pdf/rewrite.ts", 'const bridge = await import("../host/bridge");', "pdf may not import host"],
    ["src/pdf/fixtures/outline.ts", 'export { invoke } from "../../host/bridge";', "pdf may not import host"],
    ["src/host/updater.ts", 'import { hasPdfHeader } from "./../pdf/../pdf/header";', "host may not import pdf"],
    ["src/host/bridge.ts", 'import { createElement } from "react";', "host may not import react"],
    ["src/host/bridge.ts", 'import { PDFDocument } from "@cantoo/pdf-lib";', "host may not import @cantoo/pdf-lib"],
    ["src/pdf/outline.ts", 'import { createRoot } from "react-dom/client";', "pdf may not import react-dom"],
    ["src/pdf/outline.ts", 'import { x } from "../../scripts/build.mjs";', "pdf may not import a file outside src/"],
    ["src/lib/old.ts", "export const x = 1;", "lib is no room of the page"],
  ])("%s may not say %s", (file, line, message) => {
    const messages = verdict(file, line);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toContain(message);
  });
});
