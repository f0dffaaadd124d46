import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { PDFArray, PDFDocument, PDFName, PDFRawStream, PDFRef } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { loadPdf } from "./document";

// Byte strings are compared as Latin-1 text, so that a failure shows a lost "\r" plainly.
const latin1 = (bytes: Uint8Array): string => Array.from(bytes, (byte) => String.fromCharCode(byte)).join("");
const bytesOf = (text: string): Uint8Array => Uint8Array.from(text, (char) => char.charCodeAt(0));

// A file whose objects are written in the order given, with a correct cross-reference
// table, so that qpdf and other readers see the same objects as the parser under test.
function pdfFile(objects: readonly (readonly [number, string])[], root: number): Uint8Array {
  let text = "%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n";
  const offsets = new Map<number, number>();
  for (const [number, body] of objects) {
    offsets.set(number, text.length);
    text += `${number} 0 obj\n${body}\nendobj\n`;
  }
  const size = Math.max(...offsets.keys()) + 1;
  const xref = text.length;
  text += `xref\n0 ${size}\n0000000000 65535 f \n`;
  for (let number = 1; number < size; number++) {
    const offset = offsets.get(number);
    text += offset === undefined ? "0000000000 65535 f \n" : `${String(offset).padStart(10, "0")} 00000 n \n`;
  }
  text += `trailer\n<< /Size ${size} /Root ${root} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return bytesOf(text);
}

type LengthKind = "direct" | "object after the stream" | "object before the stream";

// LibreOffice writes the stream first and its length as the next object, which is the case that
// lost bytes; a length object read before the stream, and a plain number, must keep working. The
// marker is what the writer puts between the data and `endstream`: LibreOffice's LF, CR LF, or
// nothing, as some writers do.
function onePagePdf(data: string, length: LengthKind, { marker = "\n", lengthValue = data.length } = {}): Uint8Array {
  const page: [number, string][] = [
    [1, "<< /Type /Catalog /Pages 2 0 R >>"],
    [2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"],
    [3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>"],
  ];
  const stream = (lengthEntry: string): [number, string] => [
    5,
    `<< /Length ${lengthEntry} >>\nstream\n${data}${marker}endstream`,
  ];
  switch (length) {
    case "direct":
      return pdfFile([...page, stream(String(lengthValue))], 1);
    case "object after the stream":
      return pdfFile([...page, stream("6 0 R"), [6, String(lengthValue)]], 1);
    case "object before the stream":
      return pdfFile([...page, [6, String(lengthValue)], stream("6 0 R")], 1);
  }
}

// The raw bytes of every content stream of each page, decoding nothing.
function pageContents(document: PDFDocument): string[][] {
  return document.getPages().map((page) => {
    const contents = page.node.get(PDFName.of("Contents"));
    const refs = contents instanceof PDFArray ? contents.asArray() : [contents];
    return refs.map((ref) => {
      const stream = document.context.lookup(ref);
      if (!(stream instanceof PDFRawStream)) throw new Error(`${String(ref)} is no stream as read`);
      return latin1(stream.getContents());
    });
  });
}

async function copiedPages(source: PDFDocument): Promise<Uint8Array> {
  const copy = await PDFDocument.create();
  for (const page of await copy.copyPages(source, source.getPageIndices())) {
    copy.addPage(page);
  }
  return copy.save();
}

// Where the streams' data end comes from the file's own cross-reference table and /Length
// objects, read without the library, so that the expectation does not share its parser.
function rawContentStreams(bytes: Uint8Array): string[][] {
  const text = latin1(bytes);
  const startxref = /startxref\s+(\d+)\s+%%EOF\s*$/.exec(text);
  if (!startxref?.[1]) throw new Error("no startxref");
  const offsets = new Map<number, number>();
  const table = /xref\s+/y;
  table.lastIndex = Number(startxref[1]);
  if (!table.test(text)) throw new Error("no cross-reference table where startxref points");
  const subsection = /(\d+) (\d+)\s+/y;
  const entry = /(\d{10}) \d{5} ([nf])\s*?\r?\n/y;
  subsection.lastIndex = table.lastIndex;
  for (let head = subsection.exec(text); head?.[1] && head[2]; head = subsection.exec(text)) {
    entry.lastIndex = subsection.lastIndex;
    for (let number = Number(head[1]), count = Number(head[2]); count > 0; number++, count--) {
      const row = entry.exec(text);
      if (!row?.[1]) throw new Error(`bad cross-reference entry for object ${number}`);
      if (row[2] === "n") offsets.set(number, Number(row[1]));
    }
    subsection.lastIndex = entry.lastIndex;
  }
  const objectAt = (number: number): RegExpExecArray => {
    const offset = offsets.get(number);
    if (offset === undefined) throw new Error(`object ${number} is not in the table`);
    const header = new RegExp(`${number} 0 obj\\s*`, "y");
    header.lastIndex = offset;
    const found = header.exec(text);
    if (!found) throw new Error(`object ${number} is not where the table says`);
    return found;
  };
  const streamData = (number: number): string => {
    const start = objectAt(number).index;
    const head = /(\d+) 0 obj\s*<<(.*?)>>\s*stream\r?\n/sy;
    head.lastIndex = start;
    const found = head.exec(text);
    const lengthRef = found?.[2] ? /\/Length (\d+) 0 R/.exec(found[2]) : null;
    if (!lengthRef?.[1]) throw new Error(`object ${number} is no stream with a /Length object`);
    const lengthObject = objectAt(Number(lengthRef[1]));
    const value = /(\d+)\s+endobj/y;
    value.lastIndex = lengthObject.index + lengthObject[0].length;
    const length = Number(value.exec(text)?.[1]);
    return text.slice(head.lastIndex, head.lastIndex + length);
  };
  const objectText = (number: number): string => {
    const start = objectAt(number);
    const end = text.indexOf("endobj", start.index);
    return text.slice(start.index + start[0].length, end);
  };
  const refs = (value: string): number[] => [...value.matchAll(/(\d+) 0 R/g)].map((ref) => Number(ref[1]));
  const entryOf = (dict: string, key: string): string =>
    new RegExp(`/${key}\\s*(\\[[^\\]]*\\]|\\d+ 0 R)`).exec(dict)?.[1] ?? "";
  const leaves = (number: number): number[] => {
    const dict = objectText(number);
    return /\/Type\s*\/Pages\b/.test(dict) ? refs(entryOf(dict, "Kids")).flatMap(leaves) : [number];
  };
  const trailer = text.slice(text.lastIndexOf("trailer"));
  const [root] = refs(entryOf(trailer, "Root"));
  const [pages] = refs(entryOf(objectText(root ?? 0), "Pages"));
  return leaves(pages ?? 0).map((page) => refs(entryOf(objectText(page), "Contents")).map(streamData));
}

describe("stream data whose length is an indirect object", () => {
  const endings = [
    ["a carriage return", "0 0 m 100 100 l S\r"],
    ["a carriage return and a line feed", "0 0 m 100 100 l S\r\n"],
    ["a line feed", "0 0 m 100 100 l S\n"],
    ["an operator", "0 0 m 100 100 l S"],
  ] as const;
  const markers = [
    ["a line feed", "\n"],
    ["a carriage return and a line feed", "\r\n"],
    ["nothing", ""],
  ] as const;
  const lengths: readonly LengthKind[] = ["object after the stream", "object before the stream", "direct"];
  const cases = endings.flatMap(([ending, data]) =>
    markers.flatMap(([marker, markerBytes]) =>
      lengths.map((length) => [ending, marker, length, data, markerBytes] as const),
    ),
  );

  it.each(cases)(
    "keeps data ending in %s, followed by %s before endstream, with the length as %s",
    async (_ending, _marker, length, data, marker) => {
      const source = await loadPdf(onePagePdf(data, length, { marker }));
      expect(pageContents(source)).toEqual([[data]]);

      const copy = await loadPdf(await copiedPages(source));
      expect(pageContents(copy)).toEqual([[data]]);
    },
  );

  // Uncompressed data may say "stream" (qpdf's QDF form uncompresses text, and fonts whose names
  // read "Bitstream ..."); only a dictionary followed by `stream`, as in an embedded PDF file, opens
  // a stream within the data.
  it.each(lengths)("keeps data that say stream, with the length as %s", async (length) => {
    const data = "BT (Bitstream Vera) Tj (stream) Tj ET\n<< /Length 3 >>\nstream\nabc\nendstream\n% upstream\r";
    const source = await loadPdf(onePagePdf(data, length));
    expect(pageContents(source)).toEqual([[data]]);

    const copy = await loadPdf(await copiedPages(source));
    expect(pageContents(copy)).toEqual([[data]]);
  });

  it("ends data that say stream at their endstream when no length object is found", async () => {
    const data = "BT (Bitstream Vera) Tj (upstream) Tj ET";
    const text = latin1(onePagePdf(data, "direct")).replace(`/Length ${data.length}`, "/Length 9 0 R");
    expect(pageContents(await loadPdf(bytesOf(text)))).toEqual([[data]]);
  });

  // A length that does not lead to `endstream` is not trusted; the scan for `endstream` then
  // cannot tell the data's final CR from the end-of-line marker, as before.
  it.each([
    ["too long", 3],
    ["too short", -4],
  ])("falls back to the scan for endstream when the length object is %s", async (_, error) => {
    const data = "0 0 m 100 100 l S\r";
    for (const length of ["object after the stream", "object before the stream"] as const) {
      const bytes = onePagePdf(data, length, { lengthValue: data.length + error });
      expect(pageContents(await loadPdf(bytes))).toEqual([[data.slice(0, -1)]]);
    }
  });

  it("falls back to the scan for endstream when the length object is missing or no number", async () => {
    const data = "0 0 m 100 100 l S\r";
    const missing = latin1(onePagePdf(data, "direct")).replace(`/Length ${data.length}`, "/Length 9 0 R");
    const name = latin1(onePagePdf(data, "object after the stream")).replace(`6 0 obj\n${data.length}`, "6 0 obj\n/X");
    for (const text of [missing, name]) {
      expect(pageContents(await loadPdf(bytesOf(text)))).toEqual([[data.slice(0, -1)]]);
    }
  });

  // Encrypted data is decrypted as it is read, so a cut there loses a whole cipher block, not a byte.
  it("keeps encrypted stream data whose length is an object after the stream", async () => {
    const bytes = readFileSync(new URL("./fixtures/qpdf-aes128.pdf", import.meta.url));
    const source = await PDFDocument.load(bytes, { password: "user" });
    expect(pageContents(source)).toEqual([["0 0 m 100 100 l S\n"]]);

    const copy = await loadPdf(await copiedPages(source));
    expect(pageContents(copy)).toEqual([["0 0 m 100 100 l S\n"]]);
  });

  it("leaves the length object and the page's reference to its stream as they were", async () => {
    const document = await loadPdf(onePagePdf("BT ET\r", "object after the stream"));
    expect(document.getPageCount()).toBe(1);
    expect(document.getPage(0).node.get(PDFName.of("Contents"))).toBeInstanceOf(PDFRef);
    const stream = document.context.lookup(PDFRef.of(5));
    expect(stream).toBeInstanceOf(PDFRawStream);
    const length = stream instanceof PDFRawStream ? stream.dict.get(PDFName.of("Length")) : undefined;
    expect(length).toBe(PDFRef.of(6));
    expect(document.context.lookup(length)?.toString()).toBe("6");
  });
});

describe("a LibreOffice Writer file", () => {
  const fixture = new Uint8Array(readFileSync(new URL("./fixtures/libreoffice-writer.pdf", import.meta.url)));
  const raw = rawContentStreams(fixture);

  it("has a content stream whose data end in a carriage return, the case that lost a byte", () => {
    expect(raw).toHaveLength(3);
    expect(raw.flat().some((data) => data.endsWith("\r"))).toBe(true);
  });

  it("is read with every content stream whole", async () => {
    expect(pageContents(await loadPdf(fixture))).toEqual(raw);
  });

  it("keeps every content stream byte for byte in copied pages", async () => {
    const copy = await loadPdf(await copiedPages(await loadPdf(fixture)));
    expect(pageContents(copy)).toEqual(raw);
  });

  it("gives a copy that qpdf checks without a warning", async () => {
    const folder = mkdtempSync(path.join(tmpdir(), "leafdock-streams-"));
    try {
      const file = path.join(folder, "copy.pdf");
      writeFileSync(file, await copiedPages(await loadPdf(fixture)));
      // qpdf exits with 3 when it only warns, which execFileSync turns into an error.
      const report = execFileSync("qpdf", ["--check", file], { encoding: "utf8", stdio: "pipe" });
      expect(report).not.toMatch(/warning/i);
      expect(report).toMatch(/No syntax or stream encoding errors found/);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
