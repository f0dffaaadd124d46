import { useEffect, useRef } from "react";
import type { UpdateHandle, UpdateProgress, UpdateStatus } from "../workspace/records";
import { GearIcon } from "./GearIcon";

interface SettingsRowProps {
  readonly open: boolean;
  readonly updateStatus: UpdateStatus;
  readonly availableUpdate: UpdateHandle | null;
  readonly updateProgress: UpdateProgress | null;
  readonly onToggle: () => void;
  readonly onClose: () => void;
  readonly onCheck: () => void;
  readonly onInstall: () => void;
}

export function SettingsRow({
  open,
  updateStatus,
  availableUpdate,
  updateProgress,
  onToggle,
  onClose,
  onCheck,
  onInstall,
}: SettingsRowProps) {
  const settingsRowRef = useRef<HTMLDivElement>(null);

  // The button's own click toggles the card, so a press on the button must not also count as
  // "outside": the row holds both the button and the card.
  useEffect(() => {
    if (!open) {
      return undefined;
    }
    const closeOnOutsidePress = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !settingsRowRef.current?.contains(event.target)) {
        onClose();
      }
    };
    document.addEventListener("mousedown", closeOnOutsidePress);
    return () => document.removeEventListener("mousedown", closeOnOutsidePress);
  }, [open, onClose]);

  return (
    <div className="settings-row" ref={settingsRowRef}>
      <button type="button" className="settings-btn" aria-label="Settings" onClick={onToggle}>
        <GearIcon />
      </button>
      {open && (
        <div className="settings-card">
          <p className="eyebrow">Settings</p>
          <div className="update-section">
            <UpdateSection
              status={updateStatus}
              availableUpdate={availableUpdate}
              progress={updateProgress}
              onCheck={onCheck}
              onInstall={onInstall}
            />
          </div>
        </div>
      )}
    </div>
  );
}

interface UpdateSectionProps {
  readonly status: UpdateStatus;
  readonly availableUpdate: UpdateHandle | null;
  readonly progress: UpdateProgress | null;
  readonly onCheck: () => void;
  readonly onInstall: () => void;
}

function UpdateSection({ status, availableUpdate, progress, onCheck, onInstall }: UpdateSectionProps) {
  switch (status) {
    case "idle":
      return (
        <button type="button" className="update-check-btn" onClick={onCheck}>
          Check for updates
        </button>
      );
    case "checking":
      return <p className="update-message">Checking for updates...</p>;
    case "no-update":
    case "error":
      return (
        <>
          <p className="update-message">No updates available.</p>
          <button type="button" className="update-check-btn" onClick={onCheck}>
            Check again
          </button>
        </>
      );
    case "available":
      return availableUpdate ? (
        <>
          <p className="update-message update-available">Version {availableUpdate.version} is available!</p>
          <button type="button" className="update-install-btn" onClick={onInstall}>
            Update now
          </button>
        </>
      ) : null;
    case "downloading":
      return (
        <>
          <p className="update-message">Downloading and installing...</p>
          <DownloadProgress progress={progress} />
        </>
      );
  }
}

// Determinate once the download's length is known; until then, or without one, it only moves.
function DownloadProgress({ progress }: { readonly progress: UpdateProgress | null }) {
  const total = progress?.total ?? null;
  return total !== null && progress ? (
    <progress className="update-progress" aria-label="Download progress" max={total} value={Math.min(progress.received, total)} />
  ) : (
    <progress className="update-progress" aria-label="Download progress" />
  );
}
