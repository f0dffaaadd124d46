import { describe, expect, it } from "vitest";
import { createPageStore } from "./store";
import { checkArguments, checkForUpdate, installUpdate, type UpdateInfo } from "./updater";
import type { Invoke } from "./workspace";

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

it.each([
  [{}, {}],
  [{ headers: { "X-Channel": "beta" }, timeout: 500 }, { headers: [["X-Channel", "beta"]], timeout: 500 }],
  [{ headers: [["A", "1"]] as [string, string][] }, { headers: [["A", "1"]] }],
])("check arguments %o", (options, args) => {
  expect(checkArguments(options)).toEqual(args);
});

it("a failed installation ends in the error state", async () => {
  const store = createPageStore();
  await checkForUpdate(store, answering(async () => info));
  const calls: unknown[][] = [];
  await installUpdate(store, answering(async () => Promise.reject("not available"), calls));
  expect(store.getState().updateStatus).toBe("error");
  expect(calls).toEqual([["plugin:updater|download_and_install", { rid: 7 }]]);
});
