import { appendEntries, applyEntryChanges, checkAll, type EntryChange, moveEntry, nameSizeKey, pathKey, removeEntry, updateEntry } from "./entries";
import { VISIBLE_STEP } from "./fileList";
import type { DeletePlanItem, FolderStatus, PdfEntry, UpdateHandle, UpdateProgress, UpdateStatus } from "./records";

export interface PageState {
  readonly files: readonly PdfEntry[];
  readonly selectedId: string;
  readonly previewUrl: string;
  readonly folderPath: string;
  readonly folderStatus: FolderStatus;
  readonly isDragging: boolean;
  readonly draggedId: string;
  readonly dropTargetId: string;
  readonly searchQuery: string;
  readonly visibleCount: number;
  readonly errorMessage: string;
  readonly deletePlan: readonly DeletePlanItem[];
  readonly settingsOpen: boolean;
  readonly updateStatus: UpdateStatus;
  readonly availableUpdate: UpdateHandle | null;
  readonly updateProgress: UpdateProgress | null;
}

export const initialPageState: PageState = {
  files: [],
  selectedId: "",
  previewUrl: "",
  folderPath: "",
  folderStatus: "idle",
  isDragging: false,
  draggedId: "",
  dropTargetId: "",
  searchQuery: "",
  visibleCount: VISIBLE_STEP,
  errorMessage: "",
  deletePlan: [],
  settingsOpen: false,
  updateStatus: "idle",
  availableUpdate: null,
  updateProgress: null,
};

export type PageAction =
  | { readonly type: "settingsToggled" }
  | { readonly type: "settingsClosed" }
  | { readonly type: "errorShown"; readonly message: string }
  // Dropped, browsed and command-line files: appended under the name-and-size key.
  | { readonly type: "filesAdded"; readonly entries: readonly PdfEntry[] }
  // Scanned files: appended under the path key; the window starts again.
  | { readonly type: "scannedFilesAdded"; readonly entries: readonly PdfEntry[] }
  | { readonly type: "folderScanStarted" }
  | { readonly type: "folderScanned"; readonly path?: string; readonly entries: readonly PdfEntry[] }
  | { readonly type: "folderCancelled" }
  | { readonly type: "folderFailed"; readonly message: string }
  | { readonly type: "searchChanged"; readonly query: string }
  | { readonly type: "moreShown" }
  | { readonly type: "entrySelected"; readonly id: string }
  | { readonly type: "entryChecked"; readonly id: string; readonly checked: boolean }
  | { readonly type: "allChecked"; readonly checked: boolean }
  | { readonly type: "entryRemoved"; readonly id: string }
  | { readonly type: "cleared" }
  | { readonly type: "dropZoneDragging"; readonly dragging: boolean }
  | { readonly type: "rowDragStarted"; readonly id: string }
  | { readonly type: "rowDragTarget"; readonly id: string }
  | { readonly type: "rowDropped"; readonly movedId: string; readonly targetId: string }
  | { readonly type: "rowDragEnded" }
  | { readonly type: "entryLoading"; readonly id: string; readonly loading: boolean }
  | { readonly type: "entryLoaded"; readonly entry: PdfEntry }
  | { readonly type: "entriesLoaded"; readonly entries: readonly PdfEntry[] }
  | { readonly type: "previewUrlChanged"; readonly url: string }
  | { readonly type: "updateChecking" }
  | { readonly type: "updateFound"; readonly handle: UpdateHandle }
  | { readonly type: "updateNotFound" }
  | { readonly type: "updateInstalling" }
  | { readonly type: "updateProgressed"; readonly progress: UpdateProgress }
  | { readonly type: "updateFailed" }
  | { readonly type: "deletePlanned"; readonly plan: readonly DeletePlanItem[] }
  | { readonly type: "deleteCancelled" }
  // A Delete run's changes, all of them or those made before `failure` stopped it.
  | { readonly type: "deleteDone"; readonly changes: readonly EntryChange[]; readonly failure: string | null };

const withList = (state: PageState, change: { files: readonly PdfEntry[]; selectedId: string }): PageState =>
  change.files === state.files && change.selectedId === state.selectedId ? state : { ...state, ...change };

const same = <T,>(state: PageState, key: keyof PageState, value: T): boolean => state[key] === value;

export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "settingsToggled":
      return { ...state, settingsOpen: !state.settingsOpen };
    case "settingsClosed":
      return state.settingsOpen ? { ...state, settingsOpen: false } : state;
    case "errorShown":
      return same(state, "errorMessage", action.message) ? state : { ...state, errorMessage: action.message };
    case "filesAdded":
      return withList(state, appendEntries(state, action.entries, nameSizeKey));
    case "scannedFilesAdded":
      return { ...withList(state, appendEntries(state, action.entries, pathKey)), visibleCount: VISIBLE_STEP };
    case "folderScanStarted":
      return { ...state, folderStatus: "scanning", errorMessage: "" };
    case "folderScanned":
      return {
        ...withList(state, appendEntries(state, action.entries, pathKey)),
        visibleCount: VISIBLE_STEP,
        folderPath: action.path ?? state.folderPath,
        folderStatus: "ready",
      };
    case "folderCancelled":
      return { ...state, folderStatus: "idle" };
    case "folderFailed":
      return { ...state, folderStatus: "error", errorMessage: action.message };
    case "searchChanged":
      return { ...state, searchQuery: action.query, visibleCount: VISIBLE_STEP };
    case "moreShown":
      return { ...state, visibleCount: state.visibleCount + VISIBLE_STEP };
    case "entrySelected":
      return state.files.some((entry) => entry.id === action.id) ? { ...state, selectedId: action.id } : state;
    case "entryChecked":
      return {
        ...state,
        files: updateEntry(state.files, action.id, (entry) =>
          entry.checked === action.checked ? entry : { ...entry, checked: action.checked },
        ),
      };
    case "allChecked":
      return { ...state, files: checkAll(state.files, action.checked) };
    case "entryRemoved":
      return withList(state, removeEntry(state, action.id));
    case "cleared":
      return { ...state, files: [], selectedId: "", errorMessage: "", searchQuery: "", visibleCount: VISIBLE_STEP };
    case "dropZoneDragging":
      return same(state, "isDragging", action.dragging) ? state : { ...state, isDragging: action.dragging };
    case "rowDragStarted":
      return { ...state, draggedId: action.id };
    case "rowDragTarget":
      return same(state, "dropTargetId", action.id) ? state : { ...state, dropTargetId: action.id };
    case "rowDropped":
      return {
        ...state,
        files: moveEntry(state.files, action.movedId, action.targetId),
        draggedId: "",
        dropTargetId: "",
      };
    case "rowDragEnded":
      return state.draggedId === "" && state.dropTargetId === "" ? state : { ...state, draggedId: "", dropTargetId: "" };
    case "entryLoading":
      return {
        ...state,
        files: updateEntry(state.files, action.id, (entry) =>
          Boolean(entry.isLoading) === action.loading ? entry : { ...entry, isLoading: action.loading },
        ),
      };
    case "entryLoaded":
      // The check mark is the user's: a change made while the entry loaded survives the load.
      return {
        ...state,
        files: updateEntry(state.files, action.entry.id, (entry) => ({ ...action.entry, checked: entry.checked })),
      };
    case "entriesLoaded":
      return {
        ...state,
        files: action.entries.reduce(
          (files, loaded) => updateEntry(files, loaded.id, (entry) => ({ ...loaded, checked: entry.checked })),
          state.files,
        ),
      };
    case "previewUrlChanged":
      return same(state, "previewUrl", action.url) ? state : { ...state, previewUrl: action.url };
    case "updateChecking":
      return { ...state, updateStatus: "checking", availableUpdate: null };
    case "updateFound":
      return { ...state, updateStatus: "available", availableUpdate: action.handle };
    case "updateNotFound":
      return { ...state, updateStatus: "no-update" };
    case "updateInstalling":
      return { ...state, updateStatus: "downloading", updateProgress: null };
    case "updateProgressed":
      return state.updateStatus === "downloading" ? { ...state, updateProgress: action.progress } : state;
    case "updateFailed":
      return { ...state, updateStatus: "error", updateProgress: null };
    case "deletePlanned":
      return { ...state, deletePlan: action.plan };
    case "deleteCancelled":
      return { ...state, deletePlan: [] };
    case "deleteDone": {
      const done = new Set(action.changes.map((change) => (change.kind === "removed" ? change.id : change.entry.id)));
      return {
        ...withList(state, applyEntryChanges(state, action.changes)),
        deletePlan: action.failure === null ? [] : state.deletePlan.filter((item) => !done.has(item.fileId)),
        errorMessage: action.failure ?? "",
      };
    }
  }
}
