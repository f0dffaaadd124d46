// The page's client of the host's update service, and the update section's two operations.
import type { PageStore } from "./store";
import type { UpdateHandle } from "./types";
import type { Invoke } from "./workspace";

// What the service answers when it found an update: the handle without its mark.
export type UpdateInfo = Omit<UpdateHandle, "available">;

export interface CheckOptions {
  readonly headers?: Readonly<Record<string, string>> | readonly (readonly [string, string])[];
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
  const info = await invoke<UpdateInfo | null>("plugin:updater|check", checkArguments(options));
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

export async function installUpdate(store: PageStore, invoke: Invoke): Promise<void> {
  const handle = store.getState().availableUpdate;
  if (!handle) {
    return;
  }
  store.dispatch({ type: "updateInstalling" });
  try {
    await invoke("plugin:updater|download_and_install", { rid: handle.rid });
    await invoke("plugin:process|restart");
  } catch {
    store.dispatch({ type: "updateFailed" });
  }
}
