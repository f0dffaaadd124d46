// The update section's two operations: check for an update, and install the one found.
import { createChannel } from "../host/bridge";
import type { Invoke } from "../host/bridge";
import type { UpdateDownloadEvent } from "../host/messages";
import { check, downloadAndInstall, type MakeChannel, type UpdateInfo } from "../host/updater";
import type { UpdateHandle, UpdateProgress } from "./records";
import type { PageStore } from "./store";

// Only the members of the answer's contract, in its order, whatever else the answer carried.
export const toHandle = ({ rid, currentVersion, version, date, body, rawJson }: UpdateInfo): UpdateHandle => ({
  rid,
  currentVersion,
  version,
  date,
  body,
  rawJson,
  available: true,
});

// A failed check looks like one that found nothing: the section never shows the service's text.
export async function checkForUpdate(store: PageStore, invoke: Invoke): Promise<void> {
  store.dispatch({ type: "updateChecking" });
  try {
    const info = await check(invoke);
    store.dispatch(info ? { type: "updateFound", handle: toHandle(info) } : { type: "updateNotFound" });
  } catch {
    store.dispatch({ type: "updateNotFound" });
  }
}

// The progress bar is redrawn at most this often: the host reports every piece of the body.
const PROGRESS_INTERVAL_MS = 100;

// Folds the download's events into the figures the progress bar shows.
export function progressReporter(show: (progress: UpdateProgress) => void, now: () => number = () => performance.now()) {
  let progress: UpdateProgress = { received: 0, total: null };
  let shownAt = -Infinity;
  return (event: UpdateDownloadEvent) => {
    if (event.event === "Started") {
      progress = { ...progress, total: event.data.contentLength || null };
    } else if (event.event === "Progress") {
      progress = { ...progress, received: progress.received + event.data.chunkLength };
    }
    if (event.event !== "Progress" || now() - shownAt >= PROGRESS_INTERVAL_MS) {
      shownAt = now();
      show(progress);
    }
  };
}

// Where the installation returns (Linux), the relaunch starts the new version; where it ends
// the process itself (Windows), neither promise settles.
export async function installUpdate(store: PageStore, invoke: Invoke, makeChannel: MakeChannel = createChannel): Promise<void> {
  const handle = store.getState().availableUpdate;
  if (!handle) {
    return;
  }
  store.dispatch({ type: "updateInstalling" });
  const report = progressReporter((progress) => store.dispatch({ type: "updateProgressed", progress }));
  try {
    await downloadAndInstall(invoke, makeChannel, handle, report);
    await invoke("plugin:process|restart");
  } catch {
    store.dispatch({ type: "updateFailed" });
  }
}
