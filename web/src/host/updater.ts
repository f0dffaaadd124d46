// The page's client of the host's update service: the check and the download-and-install.
import type { CommandAnswer, Invoke } from "./bridge";
import type { Channel, UpdateDownloadEvent } from "./messages";

export type MakeChannel = <T>(onmessage: (message: T) => void) => Channel<T>;

// What the service answers when it found an update.
export type UpdateInfo = NonNullable<CommandAnswer<"plugin:updater|check">>;

export type HeaderOption = Readonly<Record<string, string>> | readonly (readonly [string, string])[];

export interface CheckOptions {
  readonly headers?: HeaderOption;
  readonly timeout?: number;
  readonly proxy?: string;
  readonly target?: string;
  readonly allowDowngrades?: boolean;
}

// The service takes headers as [name, value] pairs; a header map is turned into them.
export function checkArguments(options: CheckOptions = {}): Readonly<Record<string, unknown>> {
  const { headers, ...rest } = options;
  if (headers === undefined) {
    return rest;
  }
  return { ...rest, headers: Array.isArray(headers) ? headers : Object.entries(headers) };
}

export const check = (invoke: Invoke, options?: CheckOptions): Promise<UpdateInfo | null> =>
  invoke("plugin:updater|check", checkArguments(options));

export interface DownloadOptions {
  readonly headers?: HeaderOption;
  readonly timeout?: number;
}

// The found update's download-and-install: the events reach `onEvent` in the order the host sent them.
export async function downloadAndInstall(
  invoke: Invoke,
  makeChannel: MakeChannel,
  update: { readonly rid: number },
  onEvent?: (event: UpdateDownloadEvent) => void,
  options: DownloadOptions = {},
): Promise<void> {
  const channel = makeChannel<UpdateDownloadEvent>(onEvent ?? (() => {}));
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: update.rid, ...checkArguments(options) });
  } finally {
    channel.close();
  }
}
