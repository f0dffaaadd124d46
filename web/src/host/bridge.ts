// host/: everything that speaks to the host (bridge, command map, channels, the updater's client).
//
// Typed access to the command bridge the host places into the page before any script runs.

import type { CommandMap, CommandName } from "./commands.generated";
import type { Channel } from "./messages";

export type { Channel, CommandName };
// What a command takes and answers, from the host's own tables.
export type CommandArgsOf<C extends CommandName> = CommandMap[C]["args"];
export type CommandAnswer<C extends CommandName> = CommandMap[C]["answer"];

export type CommandArgs = Readonly<Record<string, unknown>>;

// A command's caller: the bridge's `invoke`, or a stand-in in tests.
export type Invoke = <C extends CommandName>(cmd: C, args?: CommandArgsOf<C>) => Promise<CommandAnswer<C>>;

interface HostBridge {
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  Channel: new <T>(onmessage?: (message: T) => void) => Channel<T>;
}

declare global {
  interface Window {
    readonly __LEAFDOCK__?: HostBridge;
  }
}

export const NO_BRIDGE = "The host bridge is not available.";

function hostBridge(): HostBridge {
  const bridge = typeof window === "undefined" ? undefined : window.__LEAFDOCK__;
  if (!bridge) {
    throw new Error(NO_BRIDGE);
  }
  return bridge;
}

// Resolves with the command's answer; rejects with the host's error text, a plain string.
export function invoke<C extends CommandName>(cmd: C, args?: CommandArgsOf<C>): Promise<CommandAnswer<C>> {
  try {
    return hostBridge().invoke(cmd, args ?? {}) as Promise<CommandAnswer<C>>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function createChannel<T>(onmessage: (message: T) => void): Channel<T> {
  const BridgeChannel = hostBridge().Channel;
  return new BridgeChannel<T>(onmessage);
}

// Commands fail with a text; anything else was raised inside the page.
export const isCommandFailure = (failure: unknown): failure is string => typeof failure === "string";

// The message for the error line: the page's own errors speak for themselves, command failures
// are replaced by the operation's fixed text.
export function failureMessage(failure: unknown, commandFailureText: string): string {
  if (failure instanceof Error) {
    return failure.message;
  }
  return commandFailureText;
}
