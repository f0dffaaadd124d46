// The page's client of the host's update service, and the update section's two operations.
import type { Channel } from "./bridge";
import type { PageStore } from "./store";
import type { UpdateDownloadEvent, UpdateHandle, UpdateProgress } from "./types";
import type { Invoke } from "./workspace";

export type MakeChannel = <T>(onmessage: (message: T) => void) => Channel<T>;

// What the service answers when it found an update: the handle without its mark.
export type UpdateInfo = Omit<UpdateHandle, "available">;

export type HeaderOption = Readonly<Record<string, string>> | readonly (readonly [string, string])[];

export interface CheckOptions {
  readonly headers?: HeaderOption;
  readonly timeout?: number;
  readonly proxy?: string;
  readonly target?: string;
  readonly allowDowngrades?: boolean;
}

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

// The service takes headers as [name, value] pairs; a header map is turned into them.
export function checkArguments(options: CheckOptions = {}): Readonly<Record<string, unknown>> {
  const { headers, ...rest } = options;
  if (headers === undefined) {
    return rest;
  }
  return { ...rest, headers: Array.isArray(headers) ? headers : Object.entries(headers) };
}

export async function check(invoke: Invoke, options?: CheckOptions): Promise<UpdateHandle | null> {
  const info = await invoke("plugin:updater|check", checkArguments(options));
  return info === null ? null : toHandle(info);
}

// A failed check looks like one that found nothing: the section never shows the service's text.
export async function checkForUpdate(store: PageStore, invoke: Invoke): Promise<void> {
  store.dispatch({ type: "updateChecking" });
  try {
    const handle = await check(invoke);
    store.dispatch(handle ? { type: "updateFound", handle } : { type: "updateNotFound" });
  } catch {
    store.dispatch({ type: "updateNotFound" });
  }
}

export interface DownloadOptions {
  readonly headers?: HeaderOption;
  readonly timeout?: number;
}

// The handle's download-and-install: the events reach `onEvent` in the order the host sent them.
export async function downloadAndInstall(
  invoke: Invoke,
  makeChannel: MakeChannel,
  handle: UpdateHandle,
  onEvent?: (event: UpdateDownloadEvent) => void,
  options: DownloadOptions = {},
): Promise<void> {
  const channel = makeChannel<UpdateDownloadEvent>(onEvent ?? (() => {}));
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: handle.rid, ...checkArguments(options) });
  } finally {
    channel.close();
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
export async function installUpdate(store: PageStore, invoke: Invoke, makeChannel: MakeChannel): Promise<void> {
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
