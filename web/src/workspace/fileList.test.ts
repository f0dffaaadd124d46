import { describe, expect, it } from "vitest";
import {
  deleteActionText,
  filterFiles,
  formatSize,
  indexedText,
  listWindow,
  loadMoreText,
  matchText,
  pagePlaceholder,
  rowCaption,
} from "./fileList";
import type { PdfEntry } from "./records";

const entry = (fields: Partial<PdfEntry>): PdfEntry => ({
  id: "id",
  name: "a.pdf",
  size: 0,
  checked: true,
  pageCount: 0,
  selectedPages: "",
  ...fields,
});

describe("formatSize", () => {
  it.each([
    [0, "1 KB"],
    [500, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5500000, "5.2 MB"],
    [1101005, "1.1 MB"],
  ])("%i bytes -> %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("counts", () => {
  it.each([
    [0, "0 PDFs indexed", "0 matches"],
    [1, "1 PDF indexed", "1 match"],
    [7, "7 PDFs indexed", "7 matches"],
  ])("%i", (count, indexed, matches) => {
    expect(indexedText(count)).toBe(indexed);
    expect(matchText(count)).toBe(matches);
  });
});

describe("rows", () => {
  it.each([
    [entry({ isLoading: true, pageCount: 3 }), "Loading", "1-3"],
    [entry({ pageCount: 1 }), "1 pages", "1-1"],
    [entry({ size: 2048 }), "2 KB", "All"],
  ])("%o", (row, caption, placeholder) => {
    expect(rowCaption(row)).toBe(caption);
    expect(pagePlaceholder(row)).toBe(placeholder);
  });
});

describe("filter and window", () => {
  const files = [
    entry({ id: "1", name: "Report.pdf" }),
    entry({ id: "2", name: "b.pdf", path: "/home/u/Invoices/b.pdf" }),
    entry({ id: "3", name: "c.pdf" }),
  ];

  it.each([
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    [" REPORT ", ["1"]],
    ["invoices", ["2"]],
    ["zzz", []],
  ])("query %j", (query, ids) => {
    expect(filterFiles(files, query).map((file) => file.id)).toEqual(ids);
  });

  it.each([
    [450, 200, 200, "Show 200 more"],
    [450, 400, 400, "Show 50 more"],
    [450, 600, 450, ""],
  ])("%i entries, window %i", (count, visibleCount, shown, button) => {
    const many = Array.from({ length: count }, (_, index) => entry({ id: String(index) }));
    const { visibleFiles, hiddenCount } = listWindow(many, visibleCount);
    expect([visibleFiles.length, hiddenCount > 0 ? loadMoreText(hiddenCount) : ""]).toEqual([shown, button]);
  });
});

it.each([
  [true, true, "Entire file on disk"],
  [true, false, "Entire file in list only"],
  [false, true, "Pages 2-3 on disk"],
  [false, false, "Pages 2-3 in list only"],
])("delete row: entire %s, disk %s", (isEntireFile, changesDisk, text) => {
  expect(deleteActionText({ fileId: "f", fileName: "a.pdf", pageSpec: "2-3", isEntireFile, changesDisk })).toBe(text);
});
