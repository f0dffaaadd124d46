import { describe, expect, it } from "vitest";
import type { Channel, Invoke } from "../host/bridge";
import type { UpdateDownloadEvent } from "../host/messages";
import type { MakeChannel, UpdateInfo } from "../host/updater";
import type { UpdateProgress } from "./records";
import { createPageStore } from "./store";
import { checkForUpdate, installUpdate, progressReporter } from "./updates";

const info: UpdateInfo = {
  rid: 7,
  currentVersion: "0.1.0",
  version: "0.2.0",
  date: "2026-12-01T10:00:00Z",
  body: "Faster.",
  rawJson: { version: "v0.2.0" },
};

const answering = (answer: () => Promise<unknown>, calls: unknown[][] = []): Invoke =>
  (async (cmd: string, args?: unknown) => {
    calls.push([cmd, args]);
    return answer();
  }) as Invoke;

describe("checkForUpdate", () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["an update", async () => info, "available", { ...info, available: true }],
    ["none", async () => null, "no-update", null],
    ["a failure, shown like none", async () => Promise.reject("Could not fetch a valid release JSON from the remote"), "no-update", null],
  ])("%s", async (_, answer, status, handle) => {
    const store = createPageStore();
    const calls: unknown[][] = [];
    const checking = checkForUpdate(store, answering(answer, calls));
    expect([store.getState().updateStatus, store.getState().availableUpdate]).toEqual(["checking", null]);
    await checking;
    expect([store.getState().updateStatus, store.getState().availableUpdate]).toEqual([status, handle]);
    expect(calls).toEqual([["plugin:updater|check", {}]]);
  });

  it("a new check forgets the update found before", async () => {
    const store = createPageStore();
    await checkForUpdate(store, answering(async () => info));
    await checkForUpdate(store, answering(async () => null));
    expect(store.getState().availableUpdate).toBeNull();
  });
});

// A channel as the bridge makes them, and the events the host would send through it.
function fakeChannels(events: readonly UpdateDownloadEvent[] = []) {
  const made: { id: number; closed: boolean }[] = [];
  const makeChannel = (<T>(onmessage: (message: T) => void): Channel<T> => {
    const channel = { id: made.length + 1, onmessage, closed: false, close: () => void (channel.closed = true) };
    made.push(channel);
    return channel as unknown as Channel<T>;
  }) as MakeChannel;
  const sendAll = () => {
    const channel = made.at(-1) as unknown as Channel<UpdateDownloadEvent>;
    events.forEach((event) => channel.onmessage(event));
  };
  return { made, makeChannel, sendAll };
}

describe("installUpdate", () => {
  it("downloads through a channel, then relaunches", async () => {
    const store = createPageStore();
    await checkForUpdate(store, answering(async () => info));
    const { made, makeChannel, sendAll } = fakeChannels([
      { event: "Started", data: { contentLength: 100 } },
      { event: "Progress", data: { chunkLength: 60 } },
      { event: "Progress", data: { chunkLength: 40 } },
      { event: "Finished" },
    ]);
    const calls: unknown[][] = [];
    const shown: unknown[] = [];
    store.subscribe(() => shown.push(store.getState().updateProgress));
    const invoke = (async (cmd: string, args?: unknown) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args ?? {}, (_, value) => (value === made[0] ? `channel ${made[0]?.id}` : value)))]);
      if (cmd === "plugin:updater|download_and_install") {
        expect(store.getState().updateStatus).toBe("downloading");
        sendAll();
      }
      return null;
    }) as Invoke;
    await installUpdate(store, invoke, makeChannel);
    expect(calls).toEqual([
      ["plugin:updater|download_and_install", { onEvent: "channel 1", rid: 7 }],
      ["plugin:process|restart", {}],
    ]);
    expect(made[0]?.closed).toBe(true);
    expect(shown.at(-1)).toEqual({ received: 100, total: 100 });
    expect(store.getState().updateStatus).toBe("downloading");
  });

  it.each([
    ["the download", "plugin:updater|download_and_install"],
    ["the relaunch", "plugin:process|restart"],
  ])("a failure of %s ends in the error state", async (_, failing) => {
    const store = createPageStore();
    await checkForUpdate(store, answering(async () => info));
    const { made, makeChannel } = fakeChannels();
    const invoke = (async (cmd: string) => (cmd === failing ? Promise.reject("The signature verification failed") : null)) as Invoke;
    await installUpdate(store, invoke, makeChannel);
    expect([store.getState().updateStatus, store.getState().updateProgress]).toEqual(["error", null]);
    expect(made[0]?.closed).toBe(true);
  });

  it("does nothing without a found update", async () => {
    const store = createPageStore();
    const calls: unknown[][] = [];
    await installUpdate(store, answering(async () => null, calls), fakeChannels().makeChannel);
    expect([calls, store.getState().updateStatus]).toEqual([[], "idle"]);
  });
});

describe("progressReporter", () => {
  it("shows the start, the end, and pieces at most every 100 ms", () => {
    let clock = 0;
    const shown: UpdateProgress[] = [];
    const report = progressReporter((progress) => shown.push(progress), () => clock);
    report({ event: "Started", data: { contentLength: null } });
    report({ event: "Progress", data: { chunkLength: 10 } });
    clock = 50;
    report({ event: "Progress", data: { chunkLength: 10 } });
    clock = 120;
    report({ event: "Progress", data: { chunkLength: 10 } });
    report({ event: "Finished" });
    expect(shown).toEqual([
      { received: 0, total: null },
      { received: 30, total: null },
      { received: 30, total: null },
    ]);
  });

  it("takes a zero length for an unknown one", () => {
    const shown: UpdateProgress[] = [];
    progressReporter((progress) => shown.push(progress))({ event: "Started", data: { contentLength: 0 } });
    expect(shown).toEqual([{ received: 0, total: null }]);
  });
});
