import { PDFDocument } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { createPageStore, type PageStore } from "./store";
import {
  addDroppedFiles,
  addFiles,
  addLaunchFiles,
  ensureLoaded,
  fromBrowser,
  type IntakeFile,
  loadSelected,
  refreshFolder,
  selectFolder,
  type WorkspaceDeps,
} from "./workspace";
import { inlinePdfEngine } from "./pdfInline";
import type { Invoke } from "../host/bridge";

async function pdfBytes(pages: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let page = 0; page < pages; page++) {
    document.addPage([200, 200]);
  }
  return document.save();
}

let twoPages: Uint8Array;
let threePages: Uint8Array;
beforeAll(async () => {
  [twoPages, threePages] = await Promise.all([pdfBytes(2), pdfBytes(3)]);
});

const file = (bytes: Uint8Array | string, name: string, type = "application/pdf") =>
  new File([bytes as BlobPart], name, { type });

// A promise settled by the test, to finish host calls in a chosen order.
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

type Handler = (args: Readonly<Record<string, unknown>>) => Promise<unknown>;

function workspace(handlers: Record<string, Handler> = {}): WorkspaceDeps & { calls: string[] } {
  let next = 0;
  const calls: string[] = [];
  const invoke = (async (cmd: string, args: Readonly<Record<string, unknown>> = {}) => {
    calls.push(cmd);
    const handler = handlers[cmd];
    if (!handler) {
      throw `Command ${cmd} not found`;
    }
    return handler(args);
  }) as Invoke;
  return { store: createPageStore(), invoke, newId: () => `id${next++}`, pdf: inlinePdfEngine(), calls };
}

const names = (store: PageStore) => store.getState().files.map((entry) => entry.name);

describe("addFiles", () => {
  it.each<[string, () => File[], string[], string]>([
    ["a PDF with a text file", () => [file(twoPages, "a.pdf"), file("text", "notes.txt", "text/plain")], ["a.pdf"], "Only PDF files can be added."],
    [
      "a damaged PDF among two good ones",
      () => [file(twoPages, "a.pdf"), file("%PDF-1.7 broken", "bad.pdf"), file(threePages, "b.pdf")],
      ["a.pdf", "b.pdf"],
      "1 file(s) could not be parsed and were skipped.",
    ],
    ["an upper-case name without a type", () => [file(twoPages, "REPORT.PDF", "")], ["REPORT.PDF"], ""],
    ["a PDF type under another name", () => [file(twoPages, "scan", "application/pdf")], ["scan"], ""],
    ["two copies in one drop", () => [file(twoPages, "a.pdf"), file(twoPages, "a.pdf")], ["a.pdf", "a.pdf"], ""],
    ["nothing but text", () => [file("x", "a.txt", "text/plain")], [], "Only PDF files can be added."],
  ])("%s", async (_, files, listed, message) => {
    const deps = workspace();
    await addFiles(deps, files().map(fromBrowser));
    expect(names(deps.store)).toEqual(listed);
    expect(deps.store.getState().errorMessage).toBe(message);
  });

  it("refuses a header with nothing behind it from its ends, without reading it whole", async () => {
    const deps = workspace();
    const headerOnly = file(`%PDF-1.7\n${"\0".repeat(3 * 1024 * 1024)}`, "image.pdf");
    let readWhole = false;
    headerOnly.arrayBuffer = () => {
      readWhole = true;
      return Promise.reject(new Error("read whole"));
    };
    await addFiles(deps, [fromBrowser(headerOnly), fromBrowser(file(twoPages, "a.pdf"))]);
    expect(readWhole).toBe(false);
    expect(names(deps.store)).toEqual(["a.pdf"]);
    expect(deps.store.getState().errorMessage).toBe("1 file(s) could not be parsed and were skipped.");
  });

  it("counts pages, keeps the file itself and selects the first entry of an empty list", async () => {
    const deps = workspace();
    const dropped = file(threePages, "c.pdf");
    await addFiles(deps, [fromBrowser(dropped), fromBrowser(file(twoPages, "d.pdf"))]);
    const [first] = deps.store.getState().files;
    expect(first).toMatchObject({ name: "c.pdf", size: dropped.size, pageCount: 3, selectedPages: "1-3", checked: true });
    expect(first?.file).toBe(dropped);
    expect(first?.path).toBeUndefined();
    expect(deps.store.getState().selectedId).toBe(first?.id);
  });

  it("a file already listed adds nothing and clears the error line", async () => {
    const deps = workspace();
    await addFiles(deps, [fromBrowser(file(twoPages, "a.pdf")), fromBrowser(file("t", "x.txt", "text/plain"))]);
    await addFiles(deps, [fromBrowser(file(twoPages, "a.pdf"))]);
    expect(names(deps.store)).toEqual(["a.pdf"]);
    expect(deps.store.getState().errorMessage).toBe("");
  });

  it("intakes that finish out of order keep each other's entries", async () => {
    const deps = workspace();
    const slow = later<File>();
    const slowFile: IntakeFile = { name: "slow.pdf", type: "application/pdf", open: () => slow.promise };
    const first = addFiles(deps, [slowFile]);
    await addFiles(deps, [fromBrowser(file(twoPages, "fast.pdf"))]);
    slow.resolve(file(threePages, "slow.pdf"));
    await first;
    expect(names(deps.store)).toEqual(["fast.pdf", "slow.pdf"]);
    expect(deps.store.getState().selectedId).toBe(deps.store.getState().files[0]?.id);
  });
});

describe("dropped and command-line files", () => {
  it("a desktop drop reads only the kept files of the drop the host took", async () => {
    const read: unknown[] = [];
    const deps = workspace({
      take_dropped_files: async () => ({
        drop: 4,
        files: [
          { name: "notes.txt", size: 4 },
          { name: "a.pdf", size: twoPages.length },
        ],
      }),
      read_dropped_file: async (args) => {
        read.push(args);
        return twoPages;
      },
    });
    await addDroppedFiles(deps);
    expect(read).toEqual([{ drop: 4, index: 1 }]);
    const [entry] = deps.store.getState().files;
    expect(entry).toMatchObject({ name: "a.pdf", pageCount: 2, size: twoPages.length });
    expect(entry?.path).toBeUndefined();
    expect(entry?.file?.type).toBe("application/pdf");
    expect(deps.store.getState().errorMessage).toBe("Only PDF files can be added.");
  });

  it("an empty drop changes nothing", async () => {
    const deps = workspace({ take_dropped_files: async () => ({ drop: 5, files: [] }) });
    deps.store.dispatch({ type: "errorShown", message: "earlier" });
    await addDroppedFiles(deps);
    expect(deps.store.getState().errorMessage).toBe("earlier");
  });

  it.each<[string, unknown, string[], string]>([
    ["none", { files: [], unreadable: 0 }, [], ""],
    [
      "PDFs and a text file",
      {
        files: [
          { name: "b.pdf", path: "/d/b.pdf", size: 9 },
          { name: "x.txt", path: "/d/x.txt", size: 1 },
          { name: "a.PDF", path: "/d/a.PDF", size: 8 },
        ],
        unreadable: 0,
      },
      ["b.pdf", "a.PDF"],
      "Only PDF files can be added.",
    ],
    ["a missing one", { files: [{ name: "b.pdf", path: "/d/b.pdf", size: 9 }], unreadable: 2 }, ["b.pdf"], "2 file(s) could not be parsed and were skipped."],
  ])("command line: %s", async (_, answer, listed, message) => {
    const deps = workspace({ launch_files: async () => answer });
    await addLaunchFiles(deps);
    const { files, selectedId, errorMessage } = deps.store.getState();
    expect(names(deps.store)).toEqual(listed);
    expect(errorMessage).toBe(message);
    expect(selectedId).toBe(files[0]?.id ?? "");
    expect(files.every((entry) => entry.path !== undefined && entry.file === undefined && entry.pageCount === 0)).toBe(true);
  });
});

describe("folders", () => {
  const listing = { path: "/docs", files: [{ name: "a.pdf", path: "/docs/a.pdf", size: 3 }] };

  it("a chosen folder is listed, its first file selected, nothing read", async () => {
    const deps = workspace({ select_pdf_folder: async () => listing });
    await selectFolder(deps);
    const state = deps.store.getState();
    expect([state.folderPath, state.folderStatus, names(deps.store)]).toEqual(["/docs", "ready", ["a.pdf"]]);
    expect(state.files[0]).toMatchObject({ path: "/docs/a.pdf", size: 3, pageCount: 0, selectedPages: "" });
    expect(deps.calls).toEqual(["select_pdf_folder"]);
  });

  it.each<[string, Handler, string, string]>([
    ["cancelled", async () => null, "idle", ""],
    ["failed in the host", async () => Promise.reject("denied"), "error", "Unable to open the selected folder."],
  ])("a folder dialog %s", async (_, answer, status, message) => {
    const deps = workspace({ select_pdf_folder: answer });
    await selectFolder(deps);
    const state = deps.store.getState();
    expect([state.folderStatus, state.errorMessage, state.folderPath, state.files.length]).toEqual([status, message, "", 0]);
  });

  it("refresh asks for a folder first, then lists only new paths, and says so when it fails", async () => {
    let answer: Handler = async () => [...listing.files, { name: "b.pdf", path: "/docs/b.pdf", size: 4 }];
    const deps = workspace({ select_pdf_folder: async () => listing, read_pdf_folder: (args) => answer(args) });
    await refreshFolder(deps);
    expect(deps.calls).toEqual(["select_pdf_folder"]);
    deps.store.dispatch({ type: "searchChanged", query: "zz" });
    deps.store.dispatch({ type: "moreShown" });
    await refreshFolder(deps);
    expect(names(deps.store)).toEqual(["a.pdf", "b.pdf"]);
    expect(deps.store.getState().visibleCount).toBe(200);
    answer = async () => Promise.reject(new Error("page-side"));
    await refreshFolder(deps);
    expect([deps.store.getState().folderStatus, deps.store.getState().errorMessage]).toEqual([
      "error",
      "Unable to refresh the selected folder.",
    ]);
  });
});

describe("ensureLoaded", () => {
  async function scanned(handlers: Record<string, Handler>) {
    const deps = workspace({ select_pdf_folder: async () => ({ path: "/d", files: [{ name: "a.pdf", path: "/d/a.pdf", size: 1 }] }), ...handlers });
    await selectFolder(deps);
    const [entry] = deps.store.getState().files;
    if (!entry) throw new Error("no entry");
    return { deps, entry };
  }

  it("reads, counts and stores the entry; the bytes' length becomes its size", async () => {
    const { deps, entry } = await scanned({ read_pdf_file: async () => threePages });
    const loading = ensureLoaded(deps, entry);
    expect(deps.store.getState().files[0]?.isLoading).toBe(true);
    const loaded = await loading;
    expect(loaded).toMatchObject({ size: threePages.length, pageCount: 3, selectedPages: "1-3", isLoading: false });
    expect(deps.store.getState().files[0]).toMatchObject({ pageCount: 3, isLoading: false });
    expect(await ensureLoaded(deps, loaded)).toBe(loaded);
  });

  it("a load that finishes after its entry was removed does not bring it back", async () => {
    const read = later<Uint8Array>();
    const { deps, entry } = await scanned({ read_pdf_file: () => read.promise });
    const loading = ensureLoaded(deps, entry);
    deps.store.dispatch({ type: "entryRemoved", id: entry.id });
    read.resolve(twoPages);
    await loading;
    expect(deps.store.getState().files).toEqual([]);
  });

  it("a check mark changed during the load survives it", async () => {
    const read = later<Uint8Array>();
    const { deps, entry } = await scanned({ read_pdf_file: () => read.promise });
    const loading = ensureLoaded(deps, entry);
    deps.store.dispatch({ type: "entryChecked", id: entry.id, checked: false });
    read.resolve(twoPages);
    await loading;
    expect(deps.store.getState().files[0]).toMatchObject({ checked: false, pageCount: 2 });
  });

  it.each<[string, Handler, string]>([
    ["a failed read", async () => Promise.reject("No such file or directory (os error 2)"), "Unable to load the selected PDF."],
    ["bytes that are no PDF", async () => new Uint8Array([1, 2, 3]), "No PDF header found"],
  ])("%s on selection leaves the entry listed, unloaded and selected", async (_, read, message) => {
    const { deps, entry } = await scanned({ read_pdf_file: read });
    await loadSelected(deps, entry);
    const state = deps.store.getState();
    expect(state.errorMessage).toContain(message);
    expect(state.selectedId).toBe(entry.id);
    expect(state.files[0]).toMatchObject({ isLoading: false, pageCount: 0 });
    expect(state.files[0]?.file).toBeUndefined();
  });

  it("a selected entry shows its loading state before its read starts", async () => {
    const reads: string[] = [];
    const { deps, entry } = await scanned({
      read_pdf_file: async () => {
        reads.push("read");
        return twoPages;
      },
    });
    let seenWhenPainted: unknown;
    await loadSelected(deps, entry, async () => {
      seenWhenPainted = [deps.store.getState().files[0]?.isLoading, [...reads]];
    });
    expect(seenWhenPainted).toEqual([true, []]);
    expect(deps.store.getState().files[0]).toMatchObject({ isLoading: false, pageCount: 2 });
  });

  it("an entry without a path or file cannot be loaded", async () => {
    const deps = workspace();
    const entry = { id: "x", name: "gone.pdf", size: 1, checked: true, pageCount: 0, selectedPages: "" };
    await expect(ensureLoaded(deps, entry)).rejects.toThrow(new Error("Unable to load gone.pdf."));
  });
});
