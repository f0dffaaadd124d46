import { describe, expect, it } from "vitest";
import { HEAD_WINDOW, hasPdfBody, hasPdfHeader } from "./header";

const text = (value: string) => new TextEncoder().encode(value);

describe("hasPdfHeader", () => {
  it.each([
    ["%PDF-1.7\n", true],
    ["%PDF-2.0", true],
    [`${" ".repeat(1019)}%PDF-`, true],
    [`${" ".repeat(1020)}%PDF-`, false],
    ["%PDF", false],
    ["%pdf-1.4", false],
    ["", false],
    ["PK\u0003\u0004", false],
  ])("%j gives %s", (head, expected) => {
    expect(hasPdfHeader(text(head))).toBe(expected);
  });

  it("reads no further than the first kilobyte", () => {
    const long = new Uint8Array(4096);
    long.set(text("%PDF-1.7"), 2000);
    expect(hasPdfHeader(long)).toBe(false);
  });
});

describe("hasPdfBody", () => {
  const nothing = " ".repeat(HEAD_WINDOW);
  it.each([
    ["%PDF-1.7\n1 0 obj", "", true],
    ["%PDF-1.7\n", "startxref\n123\n%%EOF\n", true],
    ["%PDF-1.7\n", `startxref\n123\n%%EOF\n${" ".repeat(1000)}`, true],
    ["%PDF-1.7\n", `startxref\n123\n%%EOF\n${" ".repeat(1010)}`, false],
    [`${nothing}obj`, "", false],
    [`${nothing.slice(3)}obj`, "", true],
    ["%PDF-1.7\n", "", false],
    ["%PDF-1.7\nob", "j", false],
    ["%PDF-1.7\n", "startxre", false],
  ])("%j then %j gives %s", (head, tail, expected) => {
    expect(hasPdfBody(text(head), text(tail))).toBe(expected);
  });
});
