import { useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { DeleteDialog } from "./components/DeleteDialog";
import { FilePane, type FilePaneActions } from "./components/FilePane";
import { PreviewPane } from "./components/PreviewPane";
import { SettingsRow } from "./components/SettingsRow";
import { type FilePaneView, filterFiles, listWindow } from "./workspace/fileList";
import { initialPageState, type PageState } from "./workspace/pageState";
import { confirmDelete, extractConcat, type LivePageText, prepareDelete } from "./workspace/operations";
import { previewFileOf } from "./workspace/fileBytes";
import { createPageStore } from "./workspace/store";
import { checkForUpdate, installUpdate } from "./workspace/updates";
import {
  addDroppedFiles,
  addFiles,
  addLaunchFiles,
  defaultDeps,
  fromBrowser,
  loadSelected,
  nextPaint,
  refreshFolder,
  selectFolder,
} from "./workspace/workspace";

export function App({ initialState = initialPageState }: { readonly initialState?: PageState }) {
  const [store] = useState(() => createPageStore(initialState));
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  const deps = useMemo(() => defaultDeps(store), [store]);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const pageFieldRefs = useRef(new Map<string, HTMLInputElement>());

  const activeEntry = state.files.find((entry) => entry.id === state.selectedId);
  const activeFile = activeEntry?.file;
  const activeBytes = activeEntry?.bytes;
  const activeName = activeEntry?.name ?? "";
  const filteredFiles = useMemo(() => filterFiles(state.files, state.searchQuery), [state.files, state.searchQuery]);
  // The rows follow a keystroke one render behind the field and its match count: replacing a
  // window of rows is the slow part, and React can interrupt that render for the next key.
  const listedQuery = useDeferredValue(state.searchQuery);
  const listedFiles = useMemo(
    () => (listedQuery === state.searchQuery ? filteredFiles : filterFiles(state.files, listedQuery)),
    [filteredFiles, state.files, state.searchQuery, listedQuery],
  );
  const filePaneView: FilePaneView = {
    files: state.files,
    filteredCount: filteredFiles.length,
    ...listWindow(listedFiles, state.visibleCount),
    selectedId: state.selectedId,
    draggedId: state.draggedId,
    dropTargetId: state.dropTargetId,
    isDragging: state.isDragging,
    folderPath: state.folderPath,
    folderStatus: state.folderStatus,
    searchQuery: state.searchQuery,
    errorMessage: state.errorMessage,
  };

  const actions = useMemo<FilePaneActions>(
    () => ({
      dispatch: store.dispatch,
      browse: () => fileInputRef.current?.click(),
      addBrowsed: (files) => void addFiles(deps, files.map(fromBrowser)),
      addDropped: (files) => void (files.length > 0 ? addFiles(deps, files.map(fromBrowser)) : addDroppedFiles(deps)),
      selectFolder: () => void selectFolder(deps),
      refreshFolder: () => void refreshFolder(deps),
      // A row's page field is read back from the element itself, and only while the row is rendered.
      registerPageField: (id, field) => {
        if (field) {
          pageFieldRefs.current.set(id, field);
        } else {
          pageFieldRefs.current.delete(id);
        }
      },
    }),
    [store, deps],
  );

  const operations = useMemo(() => {
    const live: LivePageText = (id) => pageFieldRefs.current.get(id)?.value;
    return {
      extractConcat: () => void extractConcat(deps, live),
      prepareDelete: () => void prepareDelete(deps, live),
      confirmDelete: () => void confirmDelete(deps),
      cancelDelete: () => store.dispatch({ type: "deleteCancelled" }),
    };
  }, [store, deps]);

  const settingsActions = useMemo(
    () => ({
      toggle: () => store.dispatch({ type: "settingsToggled" }),
      close: () => store.dispatch({ type: "settingsClosed" }),
      check: () => void checkForUpdate(store, deps.invoke),
      install: () => void installUpdate(store, deps.invoke),
    }),
    [store, deps],
  );

  // Files named on the command line join the list once the page can show them.
  useEffect(() => {
    void addLaunchFiles(deps);
  }, [deps]);

  // An entry known only by path is read when it becomes the selected one; a failed read is tried
  // again when the entry is selected again, not in a loop. Started before the browser paints, so
  // "Loading PDF" shows in the same frame as the selection.
  useLayoutEffect(() => {
    const selected = store.getState().files.find((entry) => entry.id === state.selectedId);
    if (selected?.path !== undefined && !selected.file && !selected.bytes && !selected.isLoading) {
      void loadSelected(deps, selected);
    }
  }, [store, deps, state.selectedId]);

  // One object URL at a time, for the selected entry's file. An entry that holds bytes gets its
  // File once the frame that shows the entry is drawn: making it takes the page's thread a while
  // for a large file, and the list and the closed dialog should not wait for that.
  useEffect(() => {
    if (!activeFile && !activeBytes) {
      store.dispatch({ type: "previewUrlChanged", url: "" });
      return undefined;
    }
    let url = "";
    let cancelled = false;
    const show = (file: File) => {
      url = URL.createObjectURL(file);
      store.dispatch({ type: "previewUrlChanged", url });
    };
    if (activeFile) {
      show(activeFile);
    } else if (activeBytes) {
      void nextPaint().then(() => {
        if (!cancelled) {
          show(previewFileOf(activeBytes, activeName));
        }
      });
    }
    return () => {
      cancelled = true;
      if (url !== "") {
        URL.revokeObjectURL(url);
      }
    };
  }, [store, activeFile, activeBytes, activeName]);

  return (
    <main className="shell">
      {/* Behind the confirmation nothing can be focused or typed into: what it shows is what runs. */}
      <section className="workspace" inert={state.deletePlan.length > 0}>
        <div className="content-pane">
          <PreviewPane activeEntry={activeEntry} previewUrl={state.previewUrl} />
        </div>
        <div className="right-column">
          <SettingsRow
            open={state.settingsOpen}
            updateStatus={state.updateStatus}
            availableUpdate={state.availableUpdate}
            updateProgress={state.updateProgress}
            onToggle={settingsActions.toggle}
            onClose={settingsActions.close}
            onCheck={settingsActions.check}
            onInstall={settingsActions.install}
          />
          <FilePane view={filePaneView} fileInputRef={fileInputRef} actions={actions} />
          <div className="action-bar" aria-label="PDF actions">
            <button type="button" onClick={operations.prepareDelete}>
              Delete
            </button>
            <button type="button" onClick={operations.extractConcat}>
              Extract/Concat
            </button>
          </div>
        </div>
      </section>
      {state.deletePlan.length > 0 && (
        <DeleteDialog plan={state.deletePlan} onCancel={operations.cancelDelete} onConfirm={operations.confirmDelete} />
      )}
    </main>
  );
}
