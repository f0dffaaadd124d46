import { describe, expect, it } from "vitest";
import { hostilePdfs, onePage, pdfOf } from "./fixtures/hostilePdfs.mjs";
import { HEAD_WINDOW, hasPdfBody, hasPdfHeader } from "./pdfHeader";
import { inlinePdfEngine } from "./pdfInline";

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

describe("opening a file the page cannot work on", () => {
  const engine = inlinePdfEngine();

  it("counts the pages of a sound file", async () => {
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
  });

  // pdf-lib's own message where it names what it could not read; the file's name where it did not.
  const refusal = (name: string) => new RegExp(`^(Unable to load ${name.replace(".", "\\.")}\\.|Failed to parse PDF document .*)$`);

  it.each(hostilePdfs().map((file) => [file.why, file] as const))("fails for %s", async (_why, file) => {
    await expect(engine.countPages(file.bytes, file.name)).rejects.toThrow(refusal(file.name));
  });

  it("fails for a page tree that reaches one node twice", async () => {
    const shared = pdfOf([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    ]);
    await expect(engine.countPages(shared, "shared.pdf")).rejects.toThrow("Unable to load shared.pdf.");
  });

  it("keeps pdf-lib's own message for a file it can name the fault of", async () => {
    const encrypted = pdfOf(
      ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Filter /Standard /V 1 /R 2 >>"],
      "/Root 1 0 R /Encrypt 3 0 R",
    );
    await expect(engine.countPages(encrypted, "locked.pdf")).rejects.toThrow(/encrypt/i);
  });

  it("fails an Extract/Concat source and a Delete source alike", async () => {
    const truncated = onePage().slice(0, 300);
    const job = await engine.startConcat();
    await expect(job.add(truncated, "", "truncated.pdf")).rejects.toThrow(refusal("truncated.pdf"));
    job.close();
    await expect(engine.withoutPages(truncated, new Set([0]), "truncated.pdf")).rejects.toThrow(refusal("truncated.pdf"));
  });
});
