import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { PDFDocument, PDFName } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { loadPdf, savePdf } from "./document";
import { withoutPages } from "./rewrite";

// Every file is read back by qpdf, not by the library under test, so that what is compared does not
// share its parser. With `write`, qpdf writes a file of its own, which is returned.
function qpdf(
  input: Uint8Array,
  options: readonly string[],
  write = false,
): { status: number | null; stdout: string; output: string; written: Uint8Array } {
  const folder = mkdtempSync(path.join(tmpdir(), "leafdock-copied-"));
  try {
    const source = path.join(folder, "in.pdf");
    const target = path.join(folder, "out.pdf");
    writeFileSync(source, input);
    const run = spawnSync("qpdf", [...options, source, ...(write ? [target] : [])], {
      encoding: "utf8",
      maxBuffer: 64 * 1024 * 1024,
    });
    const written = write && run.status === 0 ? new Uint8Array(readFileSync(target)) : new Uint8Array();
    return { status: run.status, stdout: run.stdout, output: `${run.stdout}${run.stderr}`, written };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// qpdf's own rewrite of a file, as its users make them.
function rewritten(input: Uint8Array, options: readonly string[]): Uint8Array {
  const run = qpdf(input, options, true);
  if (run.status !== 0) throw new Error(`qpdf ${options.join(" ")} failed: ${run.output}`);
  return run.written;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
interface QpdfObject {
  readonly value?: Json;
  readonly stream?: { readonly dict: { [key: string]: Json }; readonly data: string };
}

// Streams that a page reaches, keyed by the path to them, with their raw (still encoded) data and
// what a reader needs to decode it; /Parent and other pages are not followed.
function streamsOfPages(bytes: Uint8Array): Record<string, string>[] {
  const options = ["--json=2", "--json-key=pages", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none"];
  const json = JSON.parse(qpdf(bytes, options).stdout) as {
    pages: { object: string }[];
    qpdf: [unknown, Record<string, QpdfObject>];
  };
  const objects = json.qpdf[1];
  const isRef = (value: Json): value is string => typeof value === "string" && /^\d+ \d+ R$/.test(value);
  const objectOf = (ref: string): QpdfObject => objects[`obj:${ref}`] ?? { value: null };
  const dictOf = (value: Json): { [key: string]: Json } | undefined =>
    value !== null && typeof value === "object" && !Array.isArray(value) ? value : undefined;

  return json.pages.map(({ object: pageRef }) => {
    const found: Record<string, string> = {};
    const seen = new Set<string>([pageRef]);
    const visit = (value: Json, at: string): void => {
      if (isRef(value)) {
        if (seen.has(value)) return;
        seen.add(value);
        const object = objectOf(value);
        if (object.stream) {
          const { dict, data } = object.stream;
          found[at] = JSON.stringify({ Filter: dict["/Filter"], DecodeParms: dict["/DecodeParms"], data });
          visit(dict, at);
        } else {
          const type = dictOf(object.value ?? null)?.["/Type"];
          if (type !== "/Page" && type !== "/Pages") visit(object.value ?? null, at);
        }
      } else if (Array.isArray(value)) {
        value.forEach((item, index) => visit(item, `${at}[${index}]`));
      } else if (dictOf(value)) {
        for (const [key, item] of Object.entries(value as object).sort(([a], [b]) => a.localeCompare(b))) {
          if (key !== "/Parent") visit(item as Json, `${at}${key}`);
        }
      }
    };
    // A copied page carries what it inherited from its page tree: the source's page is read so too.
    const page = { ...dictOf(objectOf(pageRef).value ?? null) };
    for (let parent = page["/Parent"]; isRef(parent ?? null); ) {
      const node = dictOf(objectOf(parent as string).value ?? null) ?? {};
      for (const key of ["/Resources", "/MediaBox", "/CropBox", "/Rotate"]) {
        if (page[key] === undefined && node[key] !== undefined) page[key] = node[key] as Json;
      }
      parent = node["/Parent"];
    }
    visit(page, "");
    return found;
  });
}

const latin1 = (bytes: Uint8Array): string => Buffer.from(bytes).toString("latin1");
const bytesOf = (text: string): Uint8Array => new Uint8Array(Buffer.from(text, "latin1"));

const libreOffice = new Uint8Array(readFileSync(new URL("./fixtures/libreoffice-writer.pdf", import.meta.url)));

// A two-page file written by pdf-lib with compressed content streams whose text, once qpdf has
// uncompressed it, says "stream" without ending the stream: the scan for the end of a stream
// whose length is not known yet took each one for the start of another stream.
async function pdfLibWithStreamWords(): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const font = doc.context.register(doc.context.obj({ Type: "Font", Subtype: "Type1", BaseFont: "Helvetica" }));
  for (const text of ["(Bitstream Vera Sans) Tj", "(upstream and downstream) Tj"]) {
    const page = doc.addPage([300, 300]);
    page.node.setFontDictionary(PDFName.of("F1"), font);
    const content = doc.context.flateStream(`BT /F1 12 Tf 20 150 Td ${text} ET\n`);
    page.node.set(PDFName.of("Contents"), doc.context.register(content));
  }
  return doc.save({ useObjectStreams: false });
}

// Like qpdf's test file bad24.pdf: the first page's content stream lost its `endstream`, spelled
// "enxstream" instead; offsets stay valid, so only that stream is damaged. qpdf recovers its data
// up to `endobj`.
function withoutFirstEndstream(bytes: Uint8Array): Uint8Array {
  const text = latin1(bytes);
  const at = text.indexOf("endstream", text.indexOf("Bitstream"));
  return bytesOf(`${text.slice(0, at)}enxstream${text.slice(at + "endstream".length)}`);
}

const pdfLib = await pdfLibWithStreamWords();
const uncompressed = rewritten(pdfLib, ["--stream-data=uncompress", "--object-streams=disable"]);
const qdf = rewritten(pdfLib, ["--qdf"]);

// Files from real producers, and damaged ones, each with whether qpdf reads it without a warning.
const sources: readonly (readonly [string, Uint8Array, boolean])[] = [
  ["a LibreOffice export (each /Length an object after its stream)", libreOffice, true],
  ["the LibreOffice export in qpdf's QDF form", rewritten(libreOffice, ["--qdf"]), true],
  ["the LibreOffice export with object streams by qpdf", rewritten(libreOffice, ["--object-streams=generate"]), true],
  ["a pdf-lib file whose compressed text says stream", pdfLib, true],
  ["that file uncompressed by qpdf (each /Length direct)", uncompressed, true],
  ["that file in qpdf's QDF form", qdf, true],
  ["that file uncompressed, a stream without endstream (direct /Length)", withoutFirstEndstream(uncompressed), false],
  ["that file in QDF form, a stream without endstream (/Length object)", withoutFirstEndstream(qdf), false],
];

async function copied(source: Uint8Array): Promise<Uint8Array> {
  const document = await loadPdf(source);
  const output = await PDFDocument.create();
  for (const page of await output.copyPages(document, document.getPageIndices())) {
    output.addPage(page);
  }
  return savePdf(output);
}

function expectCleanCheck(bytes: Uint8Array): void {
  const check = qpdf(bytes, ["--check"]);
  expect(check.output).not.toMatch(/warning|error:/i);
  expect(check.output).toContain("No syntax or stream encoding errors found");
  expect(check.status).toBe(0);
}

describe.each(sources)("%s", (_name, source, clean) => {
  const before = streamsOfPages(source);

  // The source is what its name says: clean or damaged for qpdf, with more than one page of content.
  const expectSourceAsNamed = () => {
    expect(qpdf(source, ["--check"]).status).toBe(clean ? 0 : 3);
    expect(before.length).toBeGreaterThan(1);
    expect(before.every((page) => Object.keys(page).includes("/Contents"))).toBe(true);
  };

  it("gives copied pages whose streams keep their bytes and filters, in a file qpdf reads cleanly", async () => {
    expectSourceAsNamed();
    const output = await copied(source);
    expect(streamsOfPages(output)).toEqual(before);
    expectCleanCheck(output);
  });

  it("gives the file without its last page, its streams whole, in a file qpdf reads cleanly", async () => {
    expectSourceAsNamed();
    const output = (await withoutPages(source, new Set([before.length - 1]))).bytes;
    expect(streamsOfPages(output)).toEqual(before.slice(0, -1));
    expectCleanCheck(output);
  });
});
