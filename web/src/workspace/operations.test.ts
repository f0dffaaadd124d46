import { PDFDocument } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { confirmDelete, extractConcat, type LivePageText, prepareDelete } from "./operations";
import { createPageStore } from "./store";
import type { PdfEntry } from "./records";
import type { Invoke } from "../host/bridge";
import type { WorkspaceDeps } from "./workspace";
import { inlinePdfEngine } from "./pdfInline";

// Pages are told apart by their size: page p of document d is (100 * d + p) wide.
async function numberedPdf(documentNumber: number, pages: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let page = 1; page <= pages; page++) {
    document.addPage([100 * documentNumber + page, 500]);
  }
  return document.save();
}

async function pageLabels(bytes: Uint8Array): Promise<string[]> {
  const document = await PDFDocument.load(bytes);
  return document.getPages().map((page) => {
    const width = page.getWidth();
    return `${Math.floor(width / 100)}.${width % 100}`;
  });
}

const none: Uint8Array = new Uint8Array();
const docs = { a: none, b: none, c: none, empty: none };
beforeAll(async () => {
  docs.a = await numberedPdf(1, 3);
  docs.b = await numberedPdf(2, 4);
  docs.c = await numberedPdf(3, 5);
  docs.empty = await (await PDFDocument.create()).save();
});

const dropped = (id: string, bytes: Uint8Array, pageCount: number, fields: Partial<PdfEntry> = {}): PdfEntry => ({
  id,
  name: `${id}.pdf`,
  size: bytes.length,
  file: new File([bytes as BlobPart], `${id}.pdf`, { type: "application/pdf" }),
  checked: true,
  pageCount,
  selectedPages: `1-${pageCount}`,
  ...fields,
});

const scanned = (id: string, size = 1, fields: Partial<PdfEntry> = {}): PdfEntry => ({
  id,
  name: `${id}.pdf`,
  path: `/d/${id}.pdf`,
  size,
  checked: true,
  pageCount: 0,
  selectedPages: "",
  ...fields,
});

interface Call {
  readonly cmd: string;
  readonly args: Readonly<Record<string, unknown>>;
}

function setup(files: PdfEntry[], disk: Record<string, Uint8Array> = {}, answers: Record<string, (args: Readonly<Record<string, unknown>>) => unknown> = {}) {
  const calls: Call[] = [];
  const invoke = (async (cmd: string, args: Readonly<Record<string, unknown>> = {}) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    if (answer) return answer(args);
    if (cmd === "read_pdf_file") {
      const bytes = disk[String(args.path)];
      if (!bytes) throw "No such file or directory (os error 2)";
      return bytes;
    }
    if (cmd === "save_pdf_file") return true;
    return null;
  }) as Invoke;
  const store = createPageStore();
  store.dispatch({ type: "filesAdded", entries: files });
  const deps: WorkspaceDeps = { store, invoke, newId: () => "new", pdf: inlinePdfEngine() };
  return { deps, store, calls };
}

const noLive: LivePageText = () => undefined;
const liveOf =
  (texts: Record<string, string>): LivePageText =>
  (id) =>
    texts[id];

describe("extractConcat", () => {
  it("copies the named pages of the checked entries in list order, loading scanned ones", async () => {
    const { deps, calls, store } = setup([dropped("a", docs.a, 3), scanned("b"), dropped("c", docs.c, 5), dropped("x", docs.a, 3, { checked: false })], {
      "/d/b.pdf": docs.b,
    });
    store.dispatch({ type: "errorShown", message: "earlier" });
    await extractConcat(deps, liveOf({ a: "2-3", b: "", c: "3,1" }));
    const saved = calls.find((call) => call.cmd === "save_pdf_file");
    expect(saved?.args.bytes).toBeInstanceOf(Uint8Array);
    expect(await pageLabels(saved?.args.bytes as Uint8Array)).toEqual(["1.2", "1.3", "2.1", "2.2", "2.3", "2.4", "3.3", "3.1"]);
    expect(store.getState().errorMessage).toBe("");
    expect(store.getState().files[1]).toMatchObject({ pageCount: 4, selectedPages: "1-4" });
  });

  it("reads every listed entry once and parses it once", async () => {
    const { deps, calls, store } = setup([scanned("a"), scanned("b"), scanned("c")], { "/d/a.pdf": docs.a, "/d/b.pdf": docs.b, "/d/c.pdf": docs.c });
    await extractConcat(deps, noLive);
    expect(calls.map((call) => [call.cmd, call.args.path])).toEqual([
      ["read_pdf_file", "/d/a.pdf"],
      ["read_pdf_file", "/d/b.pdf"],
      ["read_pdf_file", "/d/c.pdf"],
      ["save_pdf_file", undefined],
    ]);
    // Each entry keeps the bytes it was read into; no File is made for an entry nobody previews.
    expect(store.getState().files.map((entry) => [entry.pageCount, entry.selectedPages, entry.bytes?.length, entry.file])).toEqual([
      [3, "1-3", docs.a.length, undefined],
      [4, "1-4", docs.b.length, undefined],
      [5, "1-5", docs.c.length, undefined],
    ]);
  });

  it("a row that is not rendered uses its stored pages", async () => {
    const { deps, calls } = setup([dropped("a", docs.a, 3, { selectedPages: "1-3" })]);
    await extractConcat(deps, noLive);
    expect(await pageLabels(calls[0]?.args.bytes as Uint8Array)).toEqual(["1.1", "1.2", "1.3"]);
  });

  it.each<[string, () => ReturnType<typeof setup>, LivePageText, string]>([
    ["nothing checked", () => setup([dropped("a", docs.a, 3, { checked: false })]), noLive, "Select at least one PDF."],
    ["an invalid second expression", () => setup([dropped("a", docs.a, 3), dropped("b", docs.b, 4)]), liveOf({ b: "x" }), "Invalid page range: x"],
    ["a scanned file gone from disk", () => setup([scanned("gone")]), noLive, "Unable to concatenate PDFs."],
    ["a file gone from disk before others read ahead", () => setup([scanned("gone"), scanned("b"), scanned("gone2")], { "/d/b.pdf": docs.b }), noLive, "Unable to concatenate PDFs."],
    ["a dropped document without pages", () => setup([dropped("e", docs.empty, 0)]), noLive, "Unable to load e.pdf."],
    ["a failed save", () => setup([dropped("a", docs.a, 3)], {}, { save_pdf_file: () => Promise.reject("Permission denied (os error 13)") }), noLive, "Unable to concatenate PDFs."],
  ])("%s", async (_, make, live, message) => {
    const { deps, store, calls } = make();
    await extractConcat(deps, live);
    expect(store.getState().errorMessage).toBe(message);
    if (message !== "Unable to concatenate PDFs.") {
      expect(calls.filter((call) => call.cmd === "save_pdf_file")).toEqual([]);
    }
  });

  it("a cancelled save leaves the error line as it was", async () => {
    const { deps, store } = setup([dropped("a", docs.a, 3)], {}, { save_pdf_file: () => false });
    store.dispatch({ type: "errorShown", message: "earlier" });
    await extractConcat(deps, noLive);
    expect(store.getState().errorMessage).toBe("earlier");
  });
});

describe("prepareDelete", () => {
  it("plans one row per checked entry with its action", async () => {
    const { deps, store, calls } = setup([scanned("c"), dropped("a", docs.a, 3), dropped("b", docs.b, 4), dropped("n", docs.a, 3, { checked: false })], { "/d/c.pdf": docs.c });
    await prepareDelete(deps, liveOf({ c: " 4,2 ", a: "", b: "1-4" }));
    expect(store.getState().deletePlan).toEqual([
      { fileId: "c", fileName: "c.pdf", pageSpec: "4,2", isEntireFile: false, changesDisk: true },
      { fileId: "a", fileName: "a.pdf", pageSpec: "1-3", isEntireFile: true, changesDisk: false },
      { fileId: "b", fileName: "b.pdf", pageSpec: "1-4", isEntireFile: true, changesDisk: false },
    ]);
    expect(calls.map((call) => call.cmd)).toEqual(["read_pdf_file"]);
  });

  it.each<[string, () => ReturnType<typeof setup>, LivePageText, string]>([
    ["nothing checked", () => setup([]), noLive, "Select at least one PDF."],
    ["an invalid expression", () => setup([dropped("a", docs.a, 3)]), liveOf({ a: "2-9" }), "Page 9 is outside 1-3."],
    ["a failed read", () => setup([scanned("gone")]), noLive, "Unable to prepare delete confirmation."],
  ])("%s opens no dialog", async (_, make, live, message) => {
    const { deps, store } = make();
    await prepareDelete(deps, live);
    expect([store.getState().errorMessage, store.getState().deletePlan]).toEqual([message, []]);
  });
});

describe("confirmDelete", () => {
  async function planned(files: PdfEntry[], texts: Record<string, string>, disk: Record<string, Uint8Array> = {}, answers = {}) {
    const made = setup(files, disk, answers);
    await prepareDelete(made.deps, liveOf(texts));
    made.calls.length = 0;
    await confirmDelete(made.deps);
    return made;
  }

  it("removes the pages that the row of the dialog named", async () => {
    const made = setup([scanned("c")], { "/d/c.pdf": docs.c });
    await prepareDelete(made.deps, liveOf({ c: "2" }));
    made.calls.length = 0;
    await confirmDelete(made.deps);
    const overwrite = made.calls.find((call) => call.cmd === "overwrite_pdf_file");
    expect(await pageLabels(overwrite?.args.bytes as Uint8Array)).toEqual(["3.1", "3.3", "3.4", "3.5"]);
  });

  it("rewrites scanned files on disk and dropped ones in the list, keeping page order", async () => {
    const { store, calls } = await planned([scanned("c"), dropped("b", docs.b, 4)], { c: "4,2", b: "2" }, { "/d/c.pdf": docs.c });
    const overwrite = calls.find((call) => call.cmd === "overwrite_pdf_file");
    expect(overwrite?.args.path).toBe("/d/c.pdf");
    expect(await pageLabels(overwrite?.args.bytes as Uint8Array)).toEqual(["3.1", "3.3", "3.5"]);
    expect(calls.map((call) => call.cmd)).toEqual(["overwrite_pdf_file"]);
    const [c, b] = store.getState().files;
    expect(c).toMatchObject({ pageCount: 3, selectedPages: "1-3", size: (overwrite?.args.bytes as Uint8Array).length });
    // The rewrite's bytes are the entry's copy; the File it was dropped as is gone with the old content.
    expect(b?.file).toBeUndefined();
    expect(await pageLabels(b?.bytes ?? new Uint8Array())).toEqual(["2.1", "2.3", "2.4"]);
    expect([store.getState().deletePlan, store.getState().errorMessage]).toEqual([[], ""]);
  });

  it("removes whole files, deleting them on disk when they have a path, and passes the selection on", async () => {
    const { store, calls } = await planned([scanned("c"), dropped("a", docs.a, 3), dropped("b", docs.b, 4, { checked: false })], { c: "1-5", a: "" }, { "/d/c.pdf": docs.c });
    expect(calls.map((call) => [call.cmd, call.args.path])).toEqual([["delete_pdf_file", "/d/c.pdf"]]);
    expect(store.getState().files.map((entry) => entry.id)).toEqual(["b"]);
    expect(store.getState().selectedId).toBe("b");
  });

  it("a failure part-way shows what happened on disk and keeps the rows not done planned", async () => {
    const { store, calls } = await planned(
      [scanned("c"), scanned("b"), scanned("a")],
      { c: "1", b: "2", a: "1-3" },
      { "/d/c.pdf": docs.c, "/d/b.pdf": docs.b, "/d/a.pdf": docs.a },
      { overwrite_pdf_file: (args: Readonly<Record<string, unknown>>) => (args.path === "/d/b.pdf" ? Promise.reject("Permission denied (os error 13)") : null) },
    );
    expect(calls.map((call) => [call.cmd, call.args.path])).toEqual([
      ["overwrite_pdf_file", "/d/c.pdf"],
      ["overwrite_pdf_file", "/d/b.pdf"],
    ]);
    const state = store.getState();
    expect(state.errorMessage).toBe("Unable to delete selected pages.");
    expect(state.files.map((entry) => [entry.id, entry.pageCount])).toEqual([["c", 4], ["b", 4], ["a", 3]]);
    expect(state.deletePlan.map((item) => item.fileId)).toEqual(["b", "a"]);
  });
});
