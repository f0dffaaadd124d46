import { describe, expect, it } from "vitest";
import { initialPageState, pageReducer, type PageAction, type PageState } from "./pageState";
import type { PdfEntry } from "./records";

it.each<[boolean, PageAction, boolean]>([
  [false, { type: "settingsToggled" }, true],
  [true, { type: "settingsToggled" }, false],
  [true, { type: "settingsClosed" }, false],
  [false, { type: "settingsClosed" }, false],
])("settings open %s, %o -> %s", (open, action, expected) => {
  const before = { ...initialPageState, settingsOpen: open };
  const after = pageReducer(before, action);
  expect(after.settingsOpen).toBe(expected);
  expect(before.settingsOpen).toBe(open);
});

describe("list state", () => {
  const entry = (id: string, checked = true): PdfEntry => ({
    id,
    name: `${id}.pdf`,
    size: 1,
    checked,
    pageCount: 0,
    selectedPages: "",
  });
  const listed: PageState = {
    ...initialPageState,
    files: [entry("a", false), entry("b")],
    selectedId: "b",
    searchQuery: "b",
    visibleCount: 600,
    errorMessage: "old",
    folderPath: "/docs",
    folderStatus: "ready",
  };

  it("Select all checks hidden entries too, and unchecks them all", () => {
    const checked = pageReducer(listed, { type: "allChecked", checked: true });
    expect(checked.files.map((file) => file.checked)).toEqual([true, true]);
    expect(pageReducer(checked, { type: "allChecked", checked: false }).files.map((file) => file.checked)).toEqual([false, false]);
  });

  it("Clear empties the list, the selection, the error and the search but keeps the folder", () => {
    const cleared = pageReducer(listed, { type: "cleared" });
    expect(cleared).toMatchObject({ files: [], selectedId: "", errorMessage: "", searchQuery: "", visibleCount: 200 });
    expect([cleared.folderPath, cleared.folderStatus]).toEqual(["/docs", "ready"]);
  });

  it.each<[PageAction, number]>([
    [{ type: "searchChanged", query: "x" }, 200],
    [{ type: "moreShown" }, 800],
    [{ type: "entryRemoved", id: "a" }, 600],
    [{ type: "rowDropped", movedId: "a", targetId: "b" }, 600],
    [{ type: "scannedFilesAdded", entries: [] }, 200],
  ])("%o leaves %i rows in the window", (action, visibleCount) => {
    expect(pageReducer(listed, action).visibleCount).toBe(visibleCount);
  });

  it("a cancelled folder dialog keeps the folder line and clears nothing else", () => {
    const cancelled = pageReducer(pageReducer(listed, { type: "folderScanStarted" }), { type: "folderCancelled" });
    expect([cancelled.folderStatus, cancelled.folderPath, cancelled.errorMessage, cancelled.files]).toEqual([
      "idle",
      "/docs",
      "",
      listed.files,
    ]);
  });
});
