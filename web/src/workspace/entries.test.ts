import { describe, expect, it } from "vitest";
import { appendEntries, moveEntry, nameSizeKey, pathKey, removeEntry, updateEntry } from "./entries";
import type { PdfEntry } from "./records";

const entry = (id: string, fields: Partial<PdfEntry> = {}): PdfEntry => ({
  id,
  name: `${id}.pdf`,
  size: 10,
  checked: true,
  pageCount: 1,
  selectedPages: "1-1",
  ...fields,
});
const ids = (files: readonly PdfEntry[]) => files.map((file) => file.id).join("");

describe("appendEntries", () => {
  const dropped = entry("a", { name: "x.pdf", size: 5 });
  const scanned = entry("s", { name: "x.pdf", size: 5, path: "/f/x.pdf" });
  it.each<[string, PdfEntry[], string, PdfEntry[], (e: PdfEntry) => string, string, string]>([
    ["into an empty list selects the first appended", [], "", [entry("b"), entry("c")], nameSizeKey, "bc", "b"],
    ["later intakes keep the selection", [entry("a")], "a", [entry("b")], nameSizeKey, "ab", "a"],
    ["a listed name and size is left out", [dropped], "a", [entry("b", { name: "x.pdf", size: 5 })], nameSizeKey, "a", "a"],
    ["two copies in one batch are both kept", [], "", [entry("b"), entry("c", { name: "b.pdf" })], nameSizeKey, "bc", "b"],
    ["a dropped file matching a scanned one is left out", [scanned], "s", [entry("b", { name: "x.pdf", size: 5 })], nameSizeKey, "s", "s"],
    ["a scan lists a file dropped earlier again", [dropped], "a", [entry("t", { name: "x.pdf", size: 5, path: "/f/x.pdf" })], pathKey, "at", "a"],
    ["a scan leaves out a listed path", [scanned], "s", [entry("t", { name: "y.pdf", path: "/f/x.pdf" })], pathKey, "s", "s"],
    ["all left out into an empty list selects nothing", [], "", [], pathKey, "", ""],
  ])("%s", (_, files, selectedId, added, key, expectedIds, expectedSelection) => {
    const after = appendEntries({ files, selectedId }, added, key);
    expect([ids(after.files), after.selectedId]).toEqual([expectedIds, expectedSelection]);
  });
});

describe("removeEntry", () => {
  const five = ["a", "b", "c", "d", "e"].map((id) => entry(id));
  it.each([
    ["c", "c", "abde", "a"],
    ["c", "d", "abde", "d"],
    ["a", "a", "bcde", "b"],
    ["z", "c", "abcde", "c"],
  ])("removing %s with %s selected", (removed, selectedId, expectedIds, expectedSelection) => {
    const after = removeEntry({ files: five, selectedId }, removed);
    expect([ids(after.files), after.selectedId]).toEqual([expectedIds, expectedSelection]);
  });

  it("removing the last entry selects nothing", () => {
    expect(removeEntry({ files: [entry("a")], selectedId: "a" }, "a")).toEqual({ files: [], selectedId: "" });
  });
});

describe("moveEntry", () => {
  const list = ["A", "B", "C", "D"].map((id) => entry(id));
  it.each([
    ["A", "C", "BCAD"],
    ["D", "B", "ADBC"],
    ["B", "C", "ACBD"],
    ["C", "B", "ACBD"],
    ["A", "D", "BCDA"],
    ["D", "A", "DABC"],
    ["A", "A", "ABCD"],
    ["", "B", "ABCD"],
    ["A", "", "ABCD"],
    ["X", "B", "ABCD"],
    ["A", "X", "ABCD"],
  ])("dragging %j onto %j", (moved, target, expected) => {
    expect(ids(moveEntry(list, moved, target))).toBe(expected);
  });
});

it("updateEntry changes only a listed entry and never the list it was given", () => {
  const list = [entry("a"), entry("b")];
  const changed = updateEntry(list, "b", (old) => ({ ...old, pageCount: 7 }));
  expect(changed.map((file) => file.pageCount)).toEqual([1, 7]);
  expect(list[1]?.pageCount).toBe(1);
  expect(changed[0]).toBe(list[0]);
  expect(updateEntry(list, "gone", (old) => ({ ...old, pageCount: 7 }))).toBe(list);
});
