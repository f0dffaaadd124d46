import { useCallback, useMemo, useReducer, useRef } from "react";
import { DeleteDialog } from "./components/DeleteDialog";
import { FilePane } from "./components/FilePane";
import { PreviewPane } from "./components/PreviewPane";
import { SettingsRow } from "./components/SettingsRow";
import { type FilePaneView, filterFiles, listWindow } from "./lib/fileList";
import { initialPageState, pageReducer, type PageState } from "./lib/pageState";

export function App({ initialState = initialPageState }: { readonly initialState?: PageState }) {
  const [state, dispatch] = useReducer(pageReducer, initialState);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const pageFieldRefs = useRef(new Map<string, HTMLInputElement>());

  const activeEntry = state.files.find((entry) => entry.id === state.selectedId);
  const filteredFiles = useMemo(() => filterFiles(state.files, state.searchQuery), [state.files, state.searchQuery]);
  const filePaneView: FilePaneView = {
    files: state.files,
    filteredCount: filteredFiles.length,
    ...listWindow(filteredFiles, state.visibleCount),
    selectedId: state.selectedId,
    draggedId: state.draggedId,
    dropTargetId: state.dropTargetId,
    isDragging: state.isDragging,
    folderPath: state.folderPath,
    folderStatus: state.folderStatus,
    searchQuery: state.searchQuery,
    errorMessage: state.errorMessage,
  };

  const toggleSettings = useCallback(() => dispatch({ type: "settingsToggled" }), []);
  const closeSettings = useCallback(() => dispatch({ type: "settingsClosed" }), []);
  // A row's page field is read back from the element itself, and only while the row is rendered.
  const registerPageField = useCallback((id: string, field: HTMLInputElement | null) => {
    if (field) {
      pageFieldRefs.current.set(id, field);
    } else {
      pageFieldRefs.current.delete(id);
    }
  }, []);

  return (
    <main className="shell">
      <section className="workspace">
        <div className="content-pane">
          <PreviewPane activeEntry={activeEntry} previewUrl={state.previewUrl} />
        </div>
        <div className="right-column">
          <SettingsRow
            open={state.settingsOpen}
            updateStatus={state.updateStatus}
            availableUpdate={state.availableUpdate}
            onToggle={toggleSettings}
            onClose={closeSettings}
          />
          <FilePane view={filePaneView} fileInputRef={fileInputRef} registerPageField={registerPageField} />
          <div className="action-bar" aria-label="PDF actions">
            <button type="button">Delete</button>
            <button type="button">Extract/Concat</button>
          </div>
        </div>
      </section>
      {state.deletePlan.length > 0 && <DeleteDialog plan={state.deletePlan} />}
    </main>
  );
}
