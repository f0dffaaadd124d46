import { deleteActionText } from "../workspace/fileList";
import type { DeletePlanItem } from "../workspace/records";

interface DeleteDialogProps {
  readonly plan: readonly DeletePlanItem[];
  readonly onCancel: () => void;
  readonly onConfirm: () => void;
}

export function DeleteDialog({ plan, onCancel, onConfirm }: DeleteDialogProps) {
  return (
    <div className="modal-backdrop" role="presentation">
      <section className="confirm-modal" role="dialog" aria-modal="true" aria-labelledby="delete-title">
        <div className="confirm-modal-header">
          <div>
            <p className="eyebrow">Confirm delete</p>
            <h2 id="delete-title">Delete selected pages?</h2>
          </div>
        </div>
        <ul className="delete-preview-list">
          {plan.map((item) => (
            <li key={item.fileId}>
              <strong>{item.fileName}</strong>
              <span>{deleteActionText(item)}</span>
            </li>
          ))}
        </ul>
        <div className="confirm-actions">
          {/* The page behind is inert: the dialog takes the focus, on the button that changes nothing. */}
          <button type="button" className="secondary-action" onClick={onCancel} autoFocus>
            Cancel
          </button>
          <button type="button" className="danger-action" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </section>
    </div>
  );
}
