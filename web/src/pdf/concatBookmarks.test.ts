import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRef, PDFString } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { addOutline, documentWithPages, expectCleanQpdf, outlineOf, qpdf, qpdfOutline } from "./fixtures/outlineFixtures";
import { PdfWorkbench } from "./workbench";

const name = (text: string): PDFName => PDFName.of(text);

// Runs an Extract/Concat in a workbench: each file with the page text the user named.
async function concat(files: readonly { bytes: Uint8Array; pages: string; name: string }[]): Promise<Uint8Array> {
  const bench = new PdfWorkbench();
  await bench.run({ op: "concatStart" });
  for (const file of files) {
    await bench.run({ op: "concatAdd", bytes: file.bytes, pageText: file.pages, name: file.name });
  }
  const { bytes } = await bench.run({ op: "concatSave" });
  if (bytes === undefined) throw new Error("no output");
  return bytes;
}

describe("Extract/Concat's bookmarks", () => {
  it("give each file a top-level item at its first copied page, over its own items that were copied", async () => {
    const a = await documentWithPages(["A 0", "A 1", "A 2"]);
    const [a0, a1, a2] = a.pages as [PDFRef, PDFRef, PDFRef];
    const dest = (page: PDFRef) => ({ Dest: a.doc.context.obj([page, name("XYZ"), PDFNumber.of(0), PDFNumber.of(300), null]) });
    addOutline(a.doc, [
      { title: "Intro", fields: dest(a0) },
      { title: "Part", fields: dest(a1), open: true, children: [{ title: "Detail", fields: dest(a2) }] },
    ]);
    const b = await documentWithPages(["B 0", "B 1"]);
    const [, b1] = b.pages as [PDFRef, PDFRef];
    addOutline(b.doc, [
      {
        title: "Ünïcode ✓ title",
        fields: {
          Dest: b.doc.context.obj([b1, name("Fit")]),
          C: b.doc.context.obj([1, 0, 0]),
          F: PDFNumber.of(3),
        },
      },
    ]);
    const plain = await documentWithPages(["C 0"]);

    const output = await concat([
      { bytes: await a.doc.save(), pages: "3,1", name: "a.pdf" },
      { bytes: await b.doc.save(), pages: "", name: "Bücher b.PDF" },
      { bytes: await plain.doc.save(), pages: "1", name: "plain.pdf" },
    ]);
    const read = await PDFDocument.load(output, { updateMetadata: false });
    // Part led to a page that was not copied: its child takes its place.
    expect(outlineOf(read)).toEqual({
      count: 3,
      items: [
        {
          title: "a",
          page: 0,
          view: "/XYZ null null null",
          count: -2,
          children: [
            { title: "Intro", page: 1, view: "/XYZ 0 300 null" },
            { title: "Detail", page: 0, view: "/XYZ 0 300 null" },
          ],
        },
        { title: "Bücher b", page: 2, view: "/XYZ null null null", count: -1, children: [{ title: "Ünïcode ✓ title", page: 3, view: "/Fit" }] },
        { title: "plain", page: 4, view: "/XYZ null null null" },
      ],
    });
    // Colour and style stay with the item.
    const root = read.catalog.lookup(name("Outlines"), PDFDict);
    const fileB = root.lookup(name("First"), PDFDict).lookup(name("Next"), PDFDict);
    const item = fileB.lookup(name("First"), PDFDict);
    expect([item.lookup(name("C"), PDFArray).asArray().map(String), String(item.lookup(name("F")))]).toEqual([["1", "0", "0"], "3"]);
    expect(qpdfOutline(output)).toEqual([
      ["a", 1, [["Intro", 2], ["Detail", 1]]],
      ["Bücher b", 3, [["Ünïcode ✓ title", 4]]],
      ["plain", 5],
    ]);
    expect(qpdf(output, ["--json", "--json-key=outlines"]).stdout).toContain('"open": false');
    expectCleanQpdf(output);
  });

  it("keep a single file's own outline as it is, without the extra level", async () => {
    const a = await documentWithPages(["A 0", "A 1"]);
    const [a0, a1] = a.pages as [PDFRef, PDFRef];
    addOutline(a.doc, [
      { title: "One", fields: { Dest: a.doc.context.obj([a0, name("Fit")]) }, open: true, children: [{ title: "Two", fields: { Dest: a.doc.context.obj([a1, name("Fit")]) } }] },
    ]);
    const output = await concat([{ bytes: await a.doc.save(), pages: "2,1", name: "a.pdf" }]);
    expect(outlineOf(await PDFDocument.load(output))).toEqual({
      count: 2,
      items: [{ title: "One", page: 1, view: "/Fit", count: 1, children: [{ title: "Two", page: 0, view: "/Fit" }] }],
    });
    expectCleanQpdf(output);
    // A single file without bookmarks gives an output without an outline.
    const plain = await documentWithPages(["C 0"]);
    const bare = await concat([{ bytes: await plain.doc.save(), pages: "", name: "plain.pdf" }]);
    expect(outlineOf(await PDFDocument.load(bare))).toBeUndefined();
  });

  it("get through an outline that runs in circles", async () => {
    const { doc, pages } = await documentWithPages(["A 0", "A 1"]);
    const context = doc.context;
    const [x, y] = [context.nextRef(), context.nextRef()];
    const rootRef = context.nextRef();
    context.assign(x, context.obj({ Title: PDFString.of("X"), Parent: rootRef, First: x, Next: y, Count: 1, Dest: context.obj([pages[0] as PDFRef, "Fit"]) }));
    context.assign(y, context.obj({ Title: PDFString.of("Y"), Parent: rootRef, Next: x, Dest: context.obj([pages[1] as PDFRef, "Fit"]) }));
    context.assign(rootRef, context.obj({ Type: "Outlines", First: x, Count: 2 }));
    doc.catalog.set(name("Outlines"), rootRef);
    const output = await concat([
      { bytes: await doc.save(), pages: "", name: "loop.pdf" },
      { bytes: await doc.save(), pages: "2", name: "loop again.pdf" },
    ]);
    expect(qpdfOutline(output)).toEqual([
      ["loop", 1, [["X", 1], ["Y", 2]]],
      ["loop again", 3, [["Y", 3]]],
    ]);
    expectCleanQpdf(output);
  });
});
