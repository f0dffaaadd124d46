import { formatSize } from "../workspace/fileList";
import type { PdfEntry } from "../workspace/records";

interface PreviewPaneProps {
  readonly activeEntry: PdfEntry | undefined;
  readonly previewUrl: string;
}

export function PreviewPane({ activeEntry, previewUrl }: PreviewPaneProps) {
  if (activeEntry && previewUrl !== "") {
    return (
      <>
        <div className="preview-header">
          <div>
            <p className="eyebrow">Preview</p>
            <h1>{activeEntry.name}</h1>
          </div>
          <span>{formatSize(activeEntry.size)}</span>
        </div>
        <iframe className="pdf-preview" src={previewUrl} title={`Preview ${activeEntry.name}`} />
      </>
    );
  }
  return (
    <div className="preview-empty">
      <p className="eyebrow">Preview</p>
      <h1>{activeEntry?.isLoading ? "Loading PDF" : "No PDF selected"}</h1>
    </div>
  );
}
