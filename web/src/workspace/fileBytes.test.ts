import { describe, expect, it, vi } from "vitest";
import { bytesOf, KEPT_BYTES, pdfFileOf, previewFileOf } from "./fileBytes";

const fileOf = (length: number, name: string) => new File([new Uint8Array(length)], name);

describe("the bytes the page keeps", () => {
  it("reads a small file back once, and a large one again only once two others were used since", async () => {
    const reads = vi.spyOn(File.prototype, "arrayBuffer");
    const small = fileOf(1000, "small.pdf");
    const [a, b, c] = ["a", "b", "c"].map((name) => fileOf(KEPT_BYTES + 1, `${name}.pdf`)) as [File, File, File];
    for (const file of [small, a, b, a, small, c, a]) {
      await bytesOf(file);
    }
    // a stays (used last), c is new, b fell out when c came in.
    const counted = () => reads.mock.contexts.map((file) => (file as File).name);
    expect(counted()).toEqual(["small.pdf", "a.pdf", "b.pdf", "c.pdf"]);
    await bytesOf(b);
    expect(counted().at(-1)).toBe("b.pdf");
    // Now a and b are the two used last.
    const before = counted().length;
    await bytesOf(a);
    await bytesOf(b);
    await bytesOf(small);
    expect(counted().length).toBe(before);
    reads.mockRestore();
  });

  it("answers a File made from bytes with those bytes, without reading it back", async () => {
    const bytes = new Uint8Array([37, 80, 68, 70]);
    const reads = vi.spyOn(File.prototype, "arrayBuffer");
    expect(await bytesOf(pdfFileOf(bytes, "x.pdf"))).toBe(bytes);
    expect(reads).not.toHaveBeenCalled();
    reads.mockRestore();
  });

  it("makes one preview File per bytes, and lets it go when other bytes are previewed", () => {
    const first = new Uint8Array([1]);
    const second = new Uint8Array([2]);
    const made = previewFileOf(first, "a.pdf");
    expect(previewFileOf(first, "a.pdf")).toBe(made);
    expect(made.type).toBe("application/pdf");
    expect(previewFileOf(second, "b.pdf")).not.toBe(made);
    expect(previewFileOf(first, "a.pdf")).not.toBe(made);
  });
});
