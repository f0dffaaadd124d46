import type { DeletePlanItem, FolderStatus, PdfEntry, UpdateHandle, UpdateStatus } from "./types";
import { VISIBLE_STEP } from "./fileList";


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
};

export type PageAction = { readonly type: "settingsToggled" } | { readonly type: "settingsClosed" };

export function pageReducer(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "settingsToggled":
      return { ...state, settingsOpen: !state.settingsOpen };
    case "settingsClosed":
      return state.settingsOpen ? { ...state, settingsOpen: false } : state;
  }
}
