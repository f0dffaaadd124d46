import { type DragEvent, memo, type RefObject } from "react";
import { allChecked } from "../workspace/entries";
import {
  type FilePaneView,
  indexedText,
  loadMoreText,
  matchText,
  pagePlaceholder,
  rowCaption,
} from "../workspace/fileList";
import type { PageAction } from "../workspace/pageState";
import type { PdfEntry } from "../workspace/records";

export interface FilePaneActions {
  readonly dispatch: (action: PageAction) => void;
  readonly browse: () => void;
  readonly addBrowsed: (files: File[]) => void;
  readonly addDropped: (files: File[]) => void;
  readonly selectFolder: () => void;
  readonly refreshFolder: () => void;
  readonly registerPageField: (id: string, field: HTMLInputElement | null) => void;
}

export interface FilePaneProps {
  readonly view: FilePaneView;
  readonly fileInputRef: RefObject<HTMLInputElement | null>;
  readonly actions: FilePaneActions;
}

function rowClass(active: boolean, dragged: boolean, dropTarget: boolean): string {
  const classes: string[] = [];
  if (active) classes.push("is-active");
  if (dragged) classes.push("is-row-dragging");
  if (dropTarget) classes.push("is-drop-target");
  return classes.join(" ");
}

interface FileRowProps {
  readonly entry: PdfEntry;
  readonly active: boolean;
  readonly dragged: boolean;
  readonly dropTarget: boolean;
  readonly draggedId: string;
  readonly actions: FilePaneActions;
}

// Clicks on the row's own controls must not also select the row.
const keepToControl = (event: { stopPropagation(): void }) => event.stopPropagation();

const FileRow = memo(function FileRow({ entry, active, dragged, dropTarget, draggedId, actions }: FileRowProps) {
  const { dispatch } = actions;
  const { id } = entry;
  return (
    <li
      draggable
      className={rowClass(active, dragged, dropTarget)}
      onDragStart={(event) => {
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", id);
        dispatch({ type: "rowDragStarted", id });
      }}
      onDragOver={(event) => {
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        dispatch({ type: "rowDragTarget", id });
      }}
      onDragLeave={() => dispatch({ type: "rowDragTarget", id: "" })}
      onDrop={(event) => {
        event.preventDefault();
        const movedId = event.dataTransfer.getData("text/plain") || draggedId;
        dispatch({ type: "rowDropped", movedId, targetId: id });
      }}
      onDragEnd={() => dispatch({ type: "rowDragEnded" })}
    >
      <button
        type="button"
        className="file-select"
        aria-current={active ? "true" : "false"}
        onClick={() => dispatch({ type: "entrySelected", id })}
      >
        <input
          type="checkbox"
          checked={entry.checked}
          aria-label={`Use ${entry.name}`}
          onClick={keepToControl}
          onChange={(event) => dispatch({ type: "entryChecked", id, checked: event.target.checked })}
        />
        <input
          className="page-input"
          type="text"
          defaultValue={entry.selectedPages}
          placeholder={pagePlaceholder(entry)}
          aria-label={`Pages from ${entry.name}`}
          ref={(field) => actions.registerPageField(id, field)}
          onClick={keepToControl}
          // A space typed here must stay in the field, not press the row's button.
          onKeyDown={keepToControl}
          onKeyUp={(event) => event.key === " " && event.preventDefault()}
        />
        <strong>{entry.name}</strong>
        <small>{rowCaption(entry)}</small>
      </button>
      <button
        type="button"
        className="file-remove"
        aria-label={`Remove ${entry.name}`}
        onClick={() => dispatch({ type: "entryRemoved", id })}
      >
        x
      </button>
    </li>
  );
});

function DropZone({
  isDragging,
  fileInputRef,
  actions,
}: {
  readonly isDragging: boolean;
  readonly fileInputRef: RefObject<HTMLInputElement | null>;
  readonly actions: FilePaneActions;
}) {
  const { dispatch } = actions;
  const dragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    dispatch({ type: "dropZoneDragging", dragging: true });
  };
  return (
    <div
      className={isDragging ? "drop-zone is-dragging" : "drop-zone"}
      onDragEnter={dragOver}
      onDragOver={dragOver}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) {
          dispatch({ type: "dropZoneDragging", dragging: false });
        }
      }}
      onDrop={(event) => {
        event.preventDefault();
        dispatch({ type: "dropZoneDragging", dragging: false });
        actions.addDropped([...event.dataTransfer.files]);
      }}
    >
      <input
        ref={fileInputRef}
        type="file"
        accept="application/pdf,.pdf"
        multiple
        onChange={(event) => {
          const input = event.currentTarget;
          const chosen = input.files ? [...input.files] : [];
          if (chosen.length > 0) {
            actions.addBrowsed(chosen);
          }
          input.value = "";
        }}
      />
      <span>Drop PDF files here</span>
      <div className="drop-actions">
        <button type="button" onClick={actions.browse}>
          Browse
        </button>
        <button type="button" onClick={actions.selectFolder}>
          Select folder
        </button>
        <button type="button" onClick={actions.refreshFolder}>
          Refresh
        </button>
      </div>
    </div>
  );
}

export function FilePane({ view, fileInputRef, actions }: FilePaneProps) {
  const {
    files,
    filteredCount,
    visibleFiles,
    hiddenCount,
    selectedId,
    draggedId,
    dropTargetId,
    isDragging,
    folderPath,
    folderStatus,
    searchQuery,
    errorMessage,
  } = view;
  const { dispatch } = actions;

  return (
    <aside className="file-pane" aria-label="PDF files">
      <DropZone isDragging={isDragging} fileInputRef={fileInputRef} actions={actions} />
      {folderStatus === "scanning" && (
        <p className="folder-status" aria-live="polite">
          Scanning folder...
        </p>
      )}
      {folderPath !== "" && folderStatus !== "scanning" && (
        <p className="folder-status" title={folderPath}>
          {indexedText(files.length)}
        </p>
      )}
      {errorMessage !== "" && <p className="file-error">{errorMessage}</p>}
      {files.length > 0 && (
        <div className="file-tools">
          <input
            className="file-search"
            type="search"
            value={searchQuery}
            onChange={(event) => dispatch({ type: "searchChanged", query: event.target.value })}
            placeholder="Search PDFs"
            aria-label="Search PDF files"
          />
          <span>{matchText(filteredCount)}</span>
        </div>
      )}
      <ul className="file-list">
        {visibleFiles.map((entry) => (
          <FileRow
            key={entry.id}
            entry={entry}
            active={entry.id === selectedId}
            dragged={entry.id === draggedId}
            dropTarget={entry.id === dropTargetId}
            draggedId={draggedId}
            actions={actions}
          />
        ))}
      </ul>
      {hiddenCount > 0 && (
        <button type="button" className="load-more-files" onClick={() => dispatch({ type: "moreShown" })}>
          {loadMoreText(hiddenCount)}
        </button>
      )}
      {files.length === 0 && <p className="empty-state">No PDF files added yet.</p>}
      {files.length > 0 && (
        <div className="list-actions">
          <label className="select-all">
            <input
              type="checkbox"
              checked={allChecked(files)}
              onChange={(event) => dispatch({ type: "allChecked", checked: event.target.checked })}
            />
            Select all
          </label>
          <button type="button" className="clear-files" onClick={() => dispatch({ type: "cleared" })}>
            Clear
          </button>
        </div>
      )}
    </aside>
  );
}
