import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFString, type PDFContext, type PDFObject, type PDFRef } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { addOutline, documentWithPages, expectCleanQpdf } from "./fixtures/outlineFixtures";
import { PdfWorkbench } from "./workbench";
import { withoutPages } from "./rewrite";

const name = (text: string): PDFName => PDFName.of(text);
const TEXTS = ["PAGE-ONE-TEXT", "PAGE-TWO-TEXT", "PAGE-THREE-TEXT"];

// The whole file as qpdf writes it out uncompressed: what a reader of the file can find in it.
function qpdfText(bytes: Uint8Array): string {
  const folder = mkdtempSync(join(tmpdir(), "leafdock-copies-"));
  try {
    writeFileSync(join(folder, "in.pdf"), bytes);
    const run = spawnSync("qpdf", ["--qdf", "--object-streams=disable", join(folder, "in.pdf"), "-"], {
      encoding: "latin1",
      maxBuffer: 64 * 1024 * 1024,
    });
    expect(run.status).toBe(0);
    return run.stdout;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

type Planting = (context: PDFContext, pages: readonly [PDFRef, PDFRef, PDFRef], doc: PDFDocument) => void;

const annotate = (doc: PDFDocument, page: number, annots: readonly PDFObject[]) =>
  doc.getPage(page).node.set(name("Annots"), doc.context.obj([...annots]));
const link = (context: PDFContext, fields: Record<string, PDFObject>) =>
  context.register(context.obj({ Type: "Annot", Subtype: "Link", Rect: [0, 0, 10, 10], ...fields }));
const goTo = (context: PDFContext, page: PDFRef, more: Record<string, PDFObject> = {}) =>
  context.obj({ S: "GoTo", D: context.obj([page, "Fit"]), ...more });

// Ways in which page 1 of a three-page file leads to page 3.
const plantings: readonly (readonly [string, Planting])[] = [
  ["a link whose /Dest is page 3", (context, [, , p3], doc) => annotate(doc, 0, [link(context, { Dest: context.obj([p3, "Fit"]) })])],
  ["a link whose GoTo action leads to page 3", (context, [, , p3], doc) => annotate(doc, 0, [link(context, { A: goTo(context, p3) })])],
  [
    "a link to a named destination of page 3",
    (context, [, , p3], doc) => {
      doc.catalog.set(name("Names"), context.obj({ Dests: context.obj({ Names: [PDFString.of("three"), context.obj([p3, "Fit"])] }) }));
      annotate(doc, 0, [link(context, { Dest: PDFString.of("three") })]);
    },
  ],
  [
    "a link whose URI action's /Next goes to page 3",
    (context, [, , p3], doc) => {
      const action = context.obj({ S: "URI", URI: PDFString.of("https://example.com/"), Next: goTo(context, p3) });
      annotate(doc, 0, [link(context, { A: action })]);
    },
  ],
  [
    "a bookmark whose action chain's /Next goes to page 3",
    (context, [, , p3], doc) => {
      const action = context.obj({ S: "URI", URI: PDFString.of("https://example.com/"), Next: goTo(context, p3) });
      addOutline(doc, [{ title: "Web, then three", fields: { A: action } }]);
    },
  ],
  [
    "a form field with a widget on page 1 and one on page 3",
    (context, [p1, , p3], doc) => {
      const field = context.nextRef();
      const widget = (page: PDFRef, text: string) =>
        context.register(
          context.obj({
            Type: "Annot",
            Subtype: "Widget",
            Rect: [0, 0, 10, 10],
            Parent: field,
            P: page,
            AP: context.obj({ N: context.register(context.stream(`BT (${text}) Tj ET`, { BBox: [0, 0, 10, 10] })) }),
          }),
        );
      const first = widget(p1, "WIDGET-ON-ONE");
      const third = widget(p3, "PAGE-THREE-WIDGET");
      context.assign(field, context.obj({ FT: "Tx", T: PDFString.of("name"), Kids: [first, third] }));
      annotate(doc, 0, [first]);
      annotate(doc, 2, [third]);
    },
  ],
];

async function fixture(plant: Planting): Promise<Uint8Array> {
  const { doc, pages } = await documentWithPages(TEXTS);
  plant(doc.context, pages as [PDFRef, PDFRef, PDFRef], doc);
  return doc.save({ useObjectStreams: false });
}

async function extract(bytes: Uint8Array, pages: string): Promise<Uint8Array> {
  const bench = new PdfWorkbench();
  await bench.run({ op: "concatStart" });
  await bench.run({ op: "concatAdd", bytes, pageText: pages, name: "source.pdf" });
  const answer = await bench.run({ op: "concatSave" });
  return answer.bytes ?? new Uint8Array();
}

const operations = [
  ["Extract of page 1", (bytes: Uint8Array) => extract(bytes, "1")],
  ["Extract of page 1 twice", (bytes: Uint8Array) => extract(bytes, "1,1")],
  ["Delete of pages 2 and 3", async (bytes: Uint8Array) => (await withoutPages(bytes, new Set([1, 2]))).bytes],
] as const;

describe.each(plantings)("a file where %s", (_name, plant) => {
  it.each(operations)("gives by %s a file with nothing of pages 2 and 3", async (_operation, run) => {
    const source = await fixture(plant);
    expect(qpdfText(source)).toContain("PAGE-THREE-TEXT");
    const output = await run(source);
    const text = qpdfText(output);
    expect(text).toContain("PAGE-ONE-TEXT");
    expect(text).not.toContain("PAGE-TWO-TEXT");
    expect(text).not.toContain("PAGE-THREE");
    expect(text.match(/\/Type \/Page\b/g)?.length).toBe((await PDFDocument.load(output)).getPageCount());
    expectCleanQpdf(output);
  });
});

describe("links between copied pages", () => {
  it("lead to the first copy of their page, named or explicit, and the rest go", async () => {
    const source = await fixture((context, [, p2, p3], doc) => {
      doc.catalog.set(name("Names"), context.obj({ Dests: context.obj({ Names: [PDFString.of("two"), context.obj([p2, "Fit"])] }) }));
      annotate(doc, 0, [link(context, { Dest: PDFString.of("two") }), link(context, { A: goTo(context, p3) })]);
    });
    const output = await PDFDocument.load(await extract(source, "2,1,2"), { updateMetadata: false });
    const annots = output.getPage(1).node.lookup(name("Annots"), PDFArray).asArray();
    expect(annots).toHaveLength(1);
    const destination = output.context.lookup(annots[0], PDFDict).lookup(name("Dest"), PDFArray);
    expect(destination.get(0)).toBe(output.getPage(0).ref);
  });
});
