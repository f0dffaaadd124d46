import type { RefObject } from "react";
import {
  type FilePaneView,
  indexedText,
  loadMoreText,
  matchText,
  pagePlaceholder,
  rowCaption,
} from "../lib/fileList";

export interface FilePaneProps {
  readonly view: FilePaneView;
  readonly fileInputRef: RefObject<HTMLInputElement | null>;
  readonly registerPageField: (id: string, field: HTMLInputElement | null) => void;
}

interface RowMarks {
  readonly selectedId: string;
  readonly draggedId: string;
  readonly dropTargetId: string;
}

function rowClass(id: string, { selectedId, draggedId, dropTargetId }: RowMarks): string {
  const classes: string[] = [];
  if (id === selectedId) classes.push("is-active");
  if (id === draggedId) classes.push("is-row-dragging");
  if (id === dropTargetId) classes.push("is-drop-target");
  return classes.join(" ");
}

export function FilePane({ view, fileInputRef, registerPageField }: FilePaneProps) {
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
  const marks = { selectedId, draggedId, dropTargetId };
  const allChecked = files.length > 0 && files.every((entry) => entry.checked);

  return (
    <aside className="file-pane" aria-label="PDF files">
      <div className={isDragging ? "drop-zone is-dragging" : "drop-zone"}>
        <input ref={fileInputRef} type="file" accept="application/pdf,.pdf" multiple />
        <span>Drop PDF files here</span>
        <div className="drop-actions">
          <button type="button">Browse</button>
          <button type="button">Select folder</button>
          <button type="button">Refresh</button>
        </div>
      </div>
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
            readOnly
            placeholder="Search PDFs"
            aria-label="Search PDF files"
          />
          <span>{matchText(filteredCount)}</span>
        </div>
      )}
      <ul className="file-list">
        {visibleFiles.map((entry) => (
          <li key={entry.id} draggable className={rowClass(entry.id, marks)}>
            <button
              type="button"
              className="file-select"
              aria-current={entry.id === selectedId ? "true" : "false"}
            >
              <input type="checkbox" checked={entry.checked} readOnly />
              <input
                className="page-input"
                type="text"
                defaultValue={entry.selectedPages}
                placeholder={pagePlaceholder(entry)}
                aria-label={`Pages from ${entry.name}`}
                ref={(field) => registerPageField(entry.id, field)}
              />
              <strong>{entry.name}</strong>
              <small>{rowCaption(entry)}</small>
            </button>
            <button type="button" className="file-remove" aria-label={`Remove ${entry.name}`}>
              x
            </button>
          </li>
        ))}
      </ul>
      {hiddenCount > 0 && (
        <button type="button" className="load-more-files">
          {loadMoreText(hiddenCount)}
        </button>
      )}
      {files.length === 0 && <p className="empty-state">No PDF files added yet.</p>}
      {files.length > 0 && (
        <div className="list-actions">
          <label className="select-all">
            <input type="checkbox" checked={allChecked} readOnly />
            Select all
          </label>
          <button type="button" className="clear-files">
            Clear
          </button>
        </div>
      )}
    </aside>
  );
}
