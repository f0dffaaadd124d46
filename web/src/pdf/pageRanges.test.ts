import { describe, expect, it } from "vitest";
import { parsePageRanges } from "./pageRanges";

describe("parsePageRanges", () => {
  it.each<[string, number, number[] | string]>([
    ["", 5, [0, 1, 2, 3, 4]],
    ["   ", 5, [0, 1, 2, 3, 4]],
    ["2", 5, [1]],
    ["2,4", 5, [1, 3]],
    ["4,2", 5, [3, 1]],
    ["1-3", 5, [0, 1, 2]],
    ["1 - 3", 5, [0, 1, 2]],
    ["1-1", 5, [0]],
    ["3:", 5, [2, 3, 4]],
    [":2", 5, [0, 1]],
    [":", 5, [0, 1, 2, 3, 4]],
    [" 2 : 4 ", 5, [1, 2, 3]],
    ["5,1-3", 5, [4, 0, 1, 2]],
    ["3,1-3", 5, [2, 0, 1]],
    ["2-4,3", 5, [1, 2, 3]],
    ["1,,3,", 5, [0, 2]],
    ["  2 , 4  ", 5, [1, 3]],
    ["\t2\n,\u00a04", 5, [1, 3]],
    ["005", 5, [4]],
    [",", 5, "Enter at least one page."],
    [" , ,, ", 5, "Enter at least one page."],
    ["0", 5, "Page 0 is outside 1-5."],
    ["6", 5, "Page 6 is outside 1-5."],
    ["007", 5, "Page 7 is outside 1-5."],
    ["2-9", 5, "Page 9 is outside 1-5."],
    ["9-2", 5, "Page 9 is outside 1-5."],
    ["0:", 5, "Page 0 is outside 1-5."],
    ["0099999999999999999999", 5, "Page 99999999999999999999 is outside 1-5."],
    ["000", 5, "Page 0 is outside 1-5."],
    ["4-2", 5, "Invalid page range: 4-2"],
    ["5:3", 5, "Invalid page range: 5-3"],
    ["1-3-5", 5, "Invalid page range: 1-3-5"],
    ["-3", 5, "Invalid page range: -3"],
    ["3-", 5, "Invalid page range: 3-"],
    ["a", 5, "Invalid page range: a"],
    ["2 3", 5, "Invalid page range: 2 3"],
    ["1\u20133", 5, "Invalid page range: 1\u20133"],
    ["1--3", 5, "Invalid page range: 1--3"],
    ["\u0661", 5, "Invalid page range: \u0661"],
    ["2, x ,4", 5, "Invalid page range: x"],
    ["9,x", 5, "Page 9 is outside 1-5."],
    ["", 0, "Page 1 is outside 1-0."],
    [":", 0, "Page 1 is outside 1-0."],
  ])("%j with %i pages", (text, pageCount, expected) => {
    if (typeof expected === "string") {
      expect(() => parsePageRanges(text, pageCount)).toThrow(new Error(expected));
    } else {
      expect(parsePageRanges(text, pageCount)).toEqual(expected);
    }
  });
});
