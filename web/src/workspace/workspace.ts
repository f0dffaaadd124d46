// workspace/: the page's state and the user's operations on it, over the engine and the host.
//
// What the file pane does with the host and with pdf-lib. Every result goes through the store,
// so work that finishes in any order is applied to the list of that moment.
import { failureMessage, invoke as bridgeInvoke } from "../host/bridge";
import type { Invoke } from "../host/bridge";
import { bytesOf, forgetBytes, PDF_TYPE, pdfFileOf, rememberBytes } from "./fileBytes";
import { hasPdfBody, hasPdfHeader, HEAD_WINDOW, TAIL_WINDOW } from "../pdf/header";
import { defaultPdfEngine, type PdfEngine } from "./pdfEngine";
import type { PageStore } from "./store";
import type { PdfEntry } from "./records";

export interface WorkspaceDeps {
  readonly store: PageStore;
  readonly invoke: Invoke;
  readonly newId: () => string;
  readonly pdf: PdfEngine;
}

export const defaultDeps = (store: PageStore): WorkspaceDeps => ({
  store,
  invoke: bridgeInvoke,
  newId: () => crypto.randomUUID(),
  pdf: defaultPdfEngine(),
});

export { PDF_TYPE } from "./fileBytes";
export const ONLY_PDF = "Only PDF files can be added.";
export const skippedText = (failed: number): string => `${failed} file(s) could not be parsed and were skipped.`;

// A file offered for intake: its name and type decide whether it is kept; only kept files are opened.
export interface IntakeFile {
  readonly name: string;
  readonly type: string;
  open(): Promise<File>;
}

export const isPdf = (file: { readonly name: string; readonly type: string }): boolean =>
  file.type === PDF_TYPE || file.name.toLowerCase().endsWith(".pdf");

export const fromBrowser = (file: File): IntakeFile => ({
  name: file.name,
  type: file.type,
  open: () => Promise.resolve(file),
});

interface PdfFileInfo {
  readonly name: string;
  readonly path: string;
  readonly size: number;
}

const scannedEntry = (deps: WorkspaceDeps, info: PdfFileInfo): PdfEntry => ({
  id: deps.newId(),
  name: info.name,
  path: info.path,
  size: info.size,
  checked: true,
  pageCount: 0,
  selectedPages: "",
});

// The host reads files up to this size; a dropped or browsed file is held to the same.
export const MAX_PDF_BYTES = 2 * 1024 * 1024 * 1024;

// What is plainly no PDF is refused from its first MiB and last KiB, before the whole file is read.
async function checkedBytes(file: File): Promise<Uint8Array> {
  if (file.size > MAX_PDF_BYTES) {
    throw new Error(`${file.name} is too large to open.`);
  }
  const head = new Uint8Array(await file.slice(0, HEAD_WINDOW).arrayBuffer());
  const tail = new Uint8Array(await file.slice(Math.max(0, file.size - TAIL_WINDOW)).arrayBuffer());
  if (!hasPdfHeader(head) || !hasPdfBody(head, tail)) {
    throw new Error(`${file.name} is not a PDF.`);
  }
  return bytesOf(file);
}

async function parsedEntry(deps: WorkspaceDeps, offered: IntakeFile): Promise<PdfEntry> {
  const file = await offered.open();
  // The bytes go to the worker and come back: nothing else has them yet. A file that does not
  // parse is not listed, and nothing of it is kept.
  const opened = await deps.pdf.openBytes(await checkedBytes(file), file.name).catch((failure: unknown) => {
    forgetBytes(file);
    throw failure;
  });
  rememberBytes(file, opened.bytes);
  const { pageCount } = opened;
  return {
    id: deps.newId(),
    name: file.name,
    size: file.size,
    file,
    checked: true,
    pageCount,
    selectedPages: `1-${pageCount}`,
  };
}

// Dropped and browsed files: the PDFs among them are parsed all at once and listed in the order given.
export async function addFiles(deps: WorkspaceDeps, offered: readonly IntakeFile[]): Promise<void> {
  const kept = offered.filter(isPdf);
  deps.store.dispatch({ type: "errorShown", message: kept.length < offered.length ? ONLY_PDF : "" });
  const parsed = await Promise.allSettled(kept.map((file) => parsedEntry(deps, file)));
  const entries = parsed.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
  const failed = parsed.length - entries.length;
  if (failed > 0) {
    deps.store.dispatch({ type: "errorShown", message: skippedText(failed) });
  }
  deps.store.dispatch({ type: "filesAdded", entries });
}

interface DroppedFiles {
  readonly drop: number;
  readonly files: readonly { readonly name: string; readonly size: number }[];
}

// A desktop drop whose files the web view kept from the page: the host took them natively and
// hands out only what was dropped, as bytes.
export async function addDroppedFiles(deps: WorkspaceDeps): Promise<void> {
  let dropped: DroppedFiles;
  try {
    dropped = await deps.invoke("take_dropped_files");
  } catch {
    return;
  }
  const offered = dropped.files.map(
    (file, index): IntakeFile => ({
      name: file.name,
      type: isPdf({ name: file.name, type: "" }) ? PDF_TYPE : "",
      open: async () => {
        const bytes = await deps.invoke("read_dropped_file", { drop: dropped.drop, index });
        return pdfFileOf(bytes, file.name);
      },
    }),
  );
  if (offered.length > 0) {
    await addFiles(deps, offered);
  }
}

interface LaunchFiles {
  readonly files: readonly PdfFileInfo[];
  readonly unreadable: number;
}

// Files named on the command line (and so "Open with"): listed like scanned files, loaded when needed.
export async function addLaunchFiles(deps: WorkspaceDeps): Promise<void> {
  let launch: LaunchFiles;
  try {
    launch = await deps.invoke("launch_files");
  } catch {
    return;
  }
  if (launch.files.length === 0 && launch.unreadable === 0) {
    return;
  }
  const kept = launch.files.filter((file) => isPdf({ name: file.name, type: "" }));
  let message = kept.length < launch.files.length ? ONLY_PDF : "";
  if (launch.unreadable > 0) {
    message = skippedText(launch.unreadable);
  }
  deps.store.dispatch({ type: "errorShown", message });
  deps.store.dispatch({ type: "scannedFilesAdded", entries: kept.map((info) => scannedEntry(deps, info)) });
}

export async function selectFolder(deps: WorkspaceDeps): Promise<void> {
  deps.store.dispatch({ type: "folderScanStarted" });
  try {
    const listing = await deps.invoke("select_pdf_folder");
    if (listing == null) {
      deps.store.dispatch({ type: "folderCancelled" });
      return;
    }
    const entries = listing.files.map((info) => scannedEntry(deps, info));
    deps.store.dispatch({ type: "folderScanned", path: listing.path, entries });
  } catch (failure) {
    deps.store.dispatch({ type: "folderFailed", message: failureMessage(failure, "Unable to open the selected folder.") });
  }
}

export async function refreshFolder(deps: WorkspaceDeps): Promise<void> {
  const { folderPath } = deps.store.getState();
  if (folderPath === "") {
    await selectFolder(deps);
    return;
  }
  deps.store.dispatch({ type: "folderScanStarted" });
  try {
    const files = await deps.invoke("read_pdf_folder", { path: folderPath });
    const entries = files.map((info) => scannedEntry(deps, info));
    deps.store.dispatch({ type: "folderScanned", entries });
  } catch {
    deps.store.dispatch({ type: "folderFailed", message: "Unable to refresh the selected folder." });
  }
}

export const isLoaded = (entry: PdfEntry): boolean =>
  (entry.bytes !== undefined || entry.file !== undefined) && entry.pageCount > 0;

// The bytes of an entry the page holds, without reading a File back when it has them.
export async function heldBytes(entry: PdfEntry): Promise<Uint8Array> {
  if (entry.bytes !== undefined) {
    return entry.bytes;
  }
  if (entry.file === undefined) {
    throw new Error(`Unable to load ${entry.name}.`);
  }
  return bytesOf(entry.file);
}

// The bytes of an entry known only by path, read from disk; a command's failure stays a text.
export async function readListedBytes(deps: WorkspaceDeps, entry: PdfEntry): Promise<Uint8Array> {
  if (entry.path === undefined) {
    throw new Error(`Unable to load ${entry.name}.`);
  }
  return deps.invoke("read_pdf_file", { path: entry.path });
}

// A listed entry as a read of its bytes leaves it: the bytes are its copy, and a File is made
// from them only when the entry is previewed.
export const loadedEntry = (entry: PdfEntry, bytes: Uint8Array, pageCount: number): PdfEntry => ({
  ...entry,
  bytes,
  size: bytes.length,
  pageCount,
  selectedPages: entry.selectedPages !== "" ? entry.selectedPages : `1-${pageCount}`,
  isLoading: false,
});

// Records what a read of a listed entry found; answers the entry as it now is.
export function markLoaded(deps: WorkspaceDeps, entry: PdfEntry, bytes: Uint8Array, pageCount: number): PdfEntry {
  const loaded = loadedEntry(entry, bytes, pageCount);
  deps.store.dispatch({ type: "entryLoaded", entry: loaded });
  return loaded;
}

// The entry with its bytes and page count, read from disk for entries known only by path.
// Failures pass on as they came: a command's failure stays a text.
export async function ensureLoaded(deps: WorkspaceDeps, entry: PdfEntry): Promise<PdfEntry> {
  if (isLoaded(entry)) {
    return entry;
  }
  if (entry.path === undefined) {
    throw new Error(`Unable to load ${entry.name}.`);
  }
  deps.store.dispatch({ type: "entryLoading", id: entry.id, loading: true });
  try {
    const opened = await deps.pdf.openBytes(await readListedBytes(deps, entry), entry.name);
    return markLoaded(deps, entry, opened.bytes, opened.pageCount);
  } catch (failure) {
    deps.store.dispatch({ type: "entryLoading", id: entry.id, loading: false });
    throw failure;
  }
}

// Resolves once the browser has drawn the frame that is being prepared, or after 100 ms where
// no frame comes (a hidden window draws none).
export const nextPaint = (): Promise<void> =>
  new Promise((painted) => {
    const done = () => setTimeout(painted);
    setTimeout(done, 100);
    if (typeof requestAnimationFrame === "function") {
      requestAnimationFrame(done);
    }
  });

// A load started because the entry became the selected one; its failure lands in the error line.
// The read starts after "Loading PDF" is on screen: receiving a large file keeps the page's thread
// busy, and the user should see why.
export async function loadSelected(deps: WorkspaceDeps, entry: PdfEntry, painted: () => Promise<void> = nextPaint): Promise<void> {
  try {
    deps.store.dispatch({ type: "entryLoading", id: entry.id, loading: true });
    await painted();
    await ensureLoaded(deps, entry);
  } catch (failure) {
    deps.store.dispatch({ type: "errorShown", message: failureMessage(failure, "Unable to load the selected PDF.") });
  }
}
