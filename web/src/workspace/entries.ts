// Operations on the file list. Each takes the list of the moment and gives a new one; no entry
// or list is ever changed in place.
import type { PdfEntry } from "./records";

export interface ListChange {
  readonly files: readonly PdfEntry[];
  readonly selectedId: string;
}

// The duplicate key of dropped and browsed files.
export const nameSizeKey = (entry: PdfEntry): string => `${entry.name}-${entry.size}`;

// The duplicate key of scanned files: the path, for entries that have one.
export const pathKey = (entry: PdfEntry): string => entry.path ?? nameSizeKey(entry);

// Appends the entries whose key no listed entry has. Entries of one batch are not compared with
// each other. An empty list selects its first appended entry; otherwise the selection stays.
export function appendEntries(
  current: ListChange,
  added: readonly PdfEntry[],
  key: (entry: PdfEntry) => string,
): ListChange {
  const listed = new Set(current.files.map(key));
  const kept = added.filter((entry) => !listed.has(key(entry)));
  const [first] = kept;
  if (first === undefined) {
    return current;
  }
  const selectedId = current.files.length === 0 ? first.id : current.selectedId;
  return { files: [...current.files, ...kept], selectedId };
}

// The removed entry's selection passes to the first entry left, not to a neighbour.
export function removeEntry(current: ListChange, id: string): ListChange {
  const files = current.files.filter((entry) => entry.id !== id);
  if (files.length === current.files.length) {
    return current;
  }
  const selectedId = current.selectedId === id ? (files[0]?.id ?? "") : current.selectedId;
  return { files, selectedId };
}

// Takes the moved entry out and puts it at the target's former index in the shortened list:
// dragged down it lands after the target, dragged up before it.
export function moveEntry(files: readonly PdfEntry[], movedId: string, targetId: string): readonly PdfEntry[] {
  if (movedId === "" || targetId === "" || movedId === targetId) {
    return files;
  }
  const from = files.findIndex((entry) => entry.id === movedId);
  const to = files.findIndex((entry) => entry.id === targetId);
  const moved = files[from];
  if (moved === undefined || to < 0) {
    return files;
  }
  const shortened = files.filter((_, index) => index !== from);
  return [...shortened.slice(0, to), moved, ...shortened.slice(to)];
}

// Gives the list with the entry of `id` changed by `change`; a list without it stays as it is,
// so work that finishes after its entry was removed cannot bring the entry back.
export function updateEntry(
  files: readonly PdfEntry[],
  id: string,
  change: (entry: PdfEntry) => PdfEntry,
): readonly PdfEntry[] {
  const index = files.findIndex((entry) => entry.id === id);
  const listed = files[index];
  if (listed === undefined) {
    return files;
  }
  const changed = change(listed);
  return changed === listed ? files : files.map((entry, at) => (at === index ? changed : entry));
}

export function checkAll(files: readonly PdfEntry[], checked: boolean): readonly PdfEntry[] {
  return files.every((entry) => entry.checked === checked)
    ? files
    : files.map((entry) => (entry.checked === checked ? entry : { ...entry, checked }));
}

export const allChecked = (files: readonly PdfEntry[]): boolean =>
  files.length > 0 && files.every((entry) => entry.checked);

// What a Delete run did to its entries: removed from the list, or replaced by a shorter document.
export type EntryChange = { readonly kind: "removed"; readonly id: string } | { readonly kind: "rewritten"; readonly entry: PdfEntry };

// The list after a Delete run's changes; a selected entry that left passes the selection to the
// first entry left. Check marks stay the user's.
export function applyEntryChanges(current: ListChange, changes: readonly EntryChange[]): ListChange {
  const removed = new Set(changes.flatMap((change) => (change.kind === "removed" ? [change.id] : [])));
  const rewritten = new Map(
    changes.flatMap((change) => (change.kind === "rewritten" ? [[change.entry.id, change.entry] as const] : [])),
  );
  const files = current.files
    .filter((entry) => !removed.has(entry.id))
    .map((entry) => {
      const replacement = rewritten.get(entry.id);
      return replacement ? { ...replacement, checked: entry.checked } : entry;
    });
  const stillListed = files.some((entry) => entry.id === current.selectedId);
  return { files, selectedId: stillListed ? current.selectedId : (files[0]?.id ?? "") };
}
