import { afterEach, expect, it, vi } from "vitest";
import { createChannel, failureMessage, invoke, NO_BRIDGE } from "./bridge";

afterEach(() => {
  vi.unstubAllGlobals();
});

function stubBridge(invokeImpl: (cmd: string, args: unknown) => Promise<unknown>) {
  class Channel {
    readonly id = 7;
    constructor(public onmessage: (message: unknown) => void) {}
    close() {}
  }
  vi.stubGlobal("window", { __LEAFDOCK__: { invoke: invokeImpl, Channel } });
}

it("passes the command and arguments through and resolves with the answer", async () => {
  const calls: unknown[] = [];
  stubBridge((cmd, args) => {
    calls.push([cmd, args]);
    return Promise.resolve(true);
  });
  await expect(invoke("save_pdf_file", { bytes: [1] })).resolves.toBe(true);
  await expect(invoke("select_pdf_folder")).resolves.toBe(true);
  expect(calls).toEqual([
    ["save_pdf_file", { bytes: [1] }],
    ["select_pdf_folder", {}],
  ]);
});

it("keeps a command's error text as the rejection", async () => {
  stubBridge(() => Promise.reject("No such file"));
  await expect(invoke("read_pdf_file", { path: "/x" })).rejects.toBe("No such file");
});

it("rejects instead of throwing when the host placed no bridge", async () => {
  vi.stubGlobal("window", {});
  await expect(invoke("greet")).rejects.toThrow(NO_BRIDGE);
  expect(() => createChannel(() => {})).toThrow(NO_BRIDGE);
});

it("makes channels from the host's constructor", () => {
  stubBridge(() => Promise.resolve(null));
  const seen: unknown[] = [];
  const channel = createChannel<number>((message) => seen.push(message));
  channel.onmessage(3);
  expect([channel.id, seen]).toEqual([7, [3]]);
});

it.each([
  [new Error("Invalid page range: x"), "Invalid page range: x"],
  ["Permission denied", "Unable to concatenate PDFs."],
])("failure %o is shown as %j", (failure, text) => {
  expect(failureMessage(failure, "Unable to concatenate PDFs.")).toBe(text);
});
