import type { DeletePlanItem, FolderStatus, PdfEntry } from "./records";

// How many rows the list shows at first and adds with each "Show N more".
export const VISIBLE_STEP = 200;

const MEBIBYTE = 1048576;

export function formatSize(bytes: number): string {
  if (bytes < MEBIBYTE) {
    return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  }
  // toFixed rounds binary fractions unpredictably at halves; round on the tenths instead.
  return `${(Math.round((bytes / MEBIBYTE) * 10) / 10).toFixed(1)} MB`;
}

export function filterFiles(files: readonly PdfEntry[], searchQuery: string): readonly PdfEntry[] {
  const query = searchQuery.trim().toLowerCase();
  if (query === "") {
    return files;
  }
  return files.filter(
    (entry) => entry.name.toLowerCase().includes(query) || (entry.path ?? "").toLowerCase().includes(query),
  );
}

export interface ListWindow {
  readonly visibleFiles: readonly PdfEntry[];
  readonly hiddenCount: number;
}

// What the file pane shows, derived from the page state in one place.
export interface FilePaneView {
  readonly files: readonly PdfEntry[];
  readonly filteredCount: number;
  readonly visibleFiles: readonly PdfEntry[];
  readonly hiddenCount: number;
  readonly selectedId: string;
  readonly draggedId: string;
  readonly dropTargetId: string;
  readonly isDragging: boolean;
  readonly folderPath: string;
  readonly folderStatus: FolderStatus;
  readonly searchQuery: string;
  readonly errorMessage: string;
}

export function listWindow(filteredFiles: readonly PdfEntry[], visibleCount: number): ListWindow {
  return {
    visibleFiles: filteredFiles.slice(0, visibleCount),
    hiddenCount: Math.max(0, filteredFiles.length - visibleCount),
  };
}

const plural = (count: number, one: string, many: string): string => `${count} ${count === 1 ? one : many}`;

export const indexedText = (count: number): string => `${plural(count, "PDF", "PDFs")} indexed`;

export const matchText = (count: number): string => plural(count, "match", "matches");

export const loadMoreText = (hiddenCount: number): string => `Show ${Math.min(VISIBLE_STEP, hiddenCount)} more`;

export function rowCaption(entry: PdfEntry): string {
  if (entry.isLoading) {
    return "Loading";
  }
  return entry.pageCount > 0 ? `${entry.pageCount} pages` : formatSize(entry.size);
}

export const pagePlaceholder = (entry: PdfEntry): string => (entry.pageCount > 0 ? `1-${entry.pageCount}` : "All");

export function deleteActionText(item: DeletePlanItem): string {
  const what = item.isEntireFile ? "Entire file" : `Pages ${item.pageSpec}`;
  return `${what}${item.changesDisk ? " on disk" : " in list only"}`;
}
