import { expect, it } from "vitest";
import { initialPageState, pageReducer, type PageAction } from "./pageState";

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
