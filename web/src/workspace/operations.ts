// Extract/Concat and Delete: the page does the PDF work; the host only saves, rewrites and deletes.
import { failureMessage } from "../host/bridge";
import { parsePageRanges } from "../pdf/pageRanges";
import type { EntryChange } from "./entries";
import type { DeletePlanItem, PdfEntry } from "./records";
import { ensureLoaded, heldBytes, isLoaded, loadedEntry, readListedBytes, type WorkspaceDeps } from "./workspace";

// The text of a row's page field while the row is rendered; undefined when it is not.
export type LivePageText = (id: string) => string | undefined;

export const NOTHING_CHECKED = "Select at least one PDF.";

// The live text wins even when empty (all pages); a row that is not rendered uses the stored text.
export const pageTextOf = (entry: PdfEntry, live: string | undefined): string => live ?? entry.selectedPages;


const checkedEntries = (deps: WorkspaceDeps): readonly PdfEntry[] =>
  deps.store.getState().files.filter((entry) => entry.checked);

// How many entries' bytes are read ahead of the one being parsed: each read is a round trip to
// the host, which then overlaps the work on the entries before it.
const READ_AHEAD = 4;

// The bytes of each entry in order, fetched up to READ_AHEAD entries ahead of the one asked for.
function readInOrder(deps: WorkspaceDeps, entries: readonly PdfEntry[]): (index: number) => Promise<Uint8Array> {
  const reads: Promise<Uint8Array>[] = [];
  const start = (index: number) => {
    const entry = entries[index];
    if (entry !== undefined && reads[index] === undefined) {
      reads[index] = isLoaded(entry) ? heldBytes(entry) : readListedBytes(deps, entry);
      // Awaited in turn, or never when an earlier entry fails: that is no unhandled failure.
      reads[index].catch(() => {});
    }
  };
  return (index) => {
    for (let ahead = index; ahead <= index + READ_AHEAD; ahead++) {
      start(ahead);
    }
    return reads[index] as Promise<Uint8Array>;
  };
}

// The named pages of every checked entry, entry after entry in list order, saved as one new PDF.
// Each entry is parsed once: a listed entry read here is counted from the same parse.
export async function extractConcat(deps: WorkspaceDeps, live: LivePageText): Promise<void> {
  const taken = checkedEntries(deps);
  if (taken.length === 0) {
    deps.store.dispatch({ type: "errorShown", message: NOTHING_CHECKED });
    return;
  }
  // The entries read here are shown loaded all at once: a render of the list for each would
  // cost more than the reading.
  const loaded: PdfEntry[] = [];
  const showLoaded = () => loaded.length > 0 && deps.store.dispatch({ type: "entriesLoaded", entries: loaded.splice(0) });
  try {
    const job = await deps.pdf.startConcat();
    let bytes: Uint8Array;
    try {
      const bytesAt = readInOrder(deps, taken);
      for (const [index, listed] of taken.entries()) {
        const source = await bytesAt(index);
        // An entry read here has no page count yet: its stored text is empty, which means all pages.
        const pageCount = await job.add(source, pageTextOf(listed, live(listed.id)), listed.name);
        if (!isLoaded(listed)) {
          loaded.push(loadedEntry(listed, source, pageCount));
        }
      }
      showLoaded();
      bytes = await job.save();
    } finally {
      job.close();
    }
    const saved = await deps.invoke("save_pdf_file", { bytes });
    if (saved) {
      deps.store.dispatch({ type: "errorShown", message: "" });
    }
  } catch (failure) {
    showLoaded();
    deps.store.dispatch({ type: "errorShown", message: failureMessage(failure, "Unable to concatenate PDFs.") });
  }
}

export function planItem(entry: PdfEntry, pageSpec: string, removedCount: number): DeletePlanItem {
  return {
    fileId: entry.id,
    fileName: entry.name,
    pageSpec,
    isEntireFile: removedCount >= entry.pageCount,
    changesDisk: entry.path !== undefined,
  };
}

// One row per checked entry; the dialog opens only when every row could be planned.
export async function prepareDelete(deps: WorkspaceDeps, live: LivePageText): Promise<void> {
  const taken = checkedEntries(deps);
  if (taken.length === 0) {
    deps.store.dispatch({ type: "errorShown", message: NOTHING_CHECKED });
    return;
  }
  try {
    const plan: DeletePlanItem[] = [];
    for (const listed of taken) {
      const entry = await ensureLoaded(deps, listed);
      const typed = (live(entry.id) ?? "").trim();
      const pageSpec = typed !== "" ? typed : entry.selectedPages;
      plan.push(planItem(entry, pageSpec, parsePageRanges(pageSpec, entry.pageCount).length));
    }
    deps.store.dispatch({ type: "deletePlanned", plan });
  } catch (failure) {
    deps.store.dispatch({
      type: "errorShown",
      message: failureMessage(failure, "Unable to prepare delete confirmation."),
    });
  }
}


// An entry without the File it was given: after a rewrite its bytes say what it holds.
function withoutFile(entry: PdfEntry): PdfEntry {
  const copy = { ...entry };
  delete (copy as { file?: File }).file;
  return copy;
}

async function deleteFrom(deps: WorkspaceDeps, listed: PdfEntry, item: DeletePlanItem): Promise<EntryChange> {
  const entry = await ensureLoaded(deps, listed);
  const removed = new Set(parsePageRanges(item.pageSpec, entry.pageCount));
  if (removed.size >= entry.pageCount) {
    if (entry.path !== undefined) {
      await deps.invoke("delete_pdf_file", { path: entry.path });
    }
    return { kind: "removed", id: entry.id };
  }
  const rewritten = await deps.pdf.withoutPages(await heldBytes(entry), removed, entry.name);
  if (entry.path !== undefined) {
    await deps.invoke("overwrite_pdf_file", { path: entry.path, bytes: rewritten.bytes });
  }
  // The new bytes are the entry's copy. No File is made here: that hands every byte to another
  // process and holds the page's thread for a second per 100 MB, so it waits until the preview
  // asks for one, after the dialog has closed.
  return {
    kind: "rewritten",
    entry: {
      ...withoutFile(entry),
      bytes: rewritten.bytes,
      size: rewritten.bytes.length,
      pageCount: rewritten.pageCount,
      selectedPages: `1-${rewritten.pageCount}`,
    },
  };
}

// Planned entries in list order, one after another, each with the pages its row in the dialog
// named: what the user confirmed is what happens, whatever a page field says by now. A failure
// stops the run; what already happened on disk is shown in the list, and the rows not done stay
// planned in the open dialog.
export async function confirmDelete(deps: WorkspaceDeps): Promise<void> {
  const planned = new Map(deps.store.getState().deletePlan.map((item) => [item.fileId, item]));
  const queue = deps.store.getState().files.flatMap((entry) => {
    const item = planned.get(entry.id);
    return item ? [[entry, item] as const] : [];
  });
  const outcomes: EntryChange[] = [];
  try {
    for (const [listed, item] of queue) {
      outcomes.push(await deleteFrom(deps, listed, item));
    }
    deps.store.dispatch({ type: "deleteDone", changes: outcomes, failure: null });
  } catch (failure) {
    deps.store.dispatch({
      type: "deleteDone",
      changes: outcomes,
      failure: failureMessage(failure, "Unable to delete selected pages."),
    });
  }
}
