import {
  decodePDFRawStream,
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFString,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { withoutPages } from "./rewrite";
import { addOutline, documentWithPages, expectCleanQpdf, outlineOf, qpdfOutline } from "./fixtures/outlineFixtures";

const MARKERS = ["MARKER-ONE", "MARKER-TWO", "MARKER-THREE", "MARKER-FOUR", "MARKER-FIVE"];
const XMP = [
  '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>',
  '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">',
  '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">',
  '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Annual report</rdf:li></rdf:Alt></dc:title>',
  "</rdf:Description></rdf:RDF></x:xmpmeta>",
  '<?xpacket end="w"?>',
].join("\n");

const name = (text: string): PDFName => PDFName.of(text);
// Loading with pdf-lib's defaults would write its own Producer and dates into what is checked.
const reload = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, { updateMetadata: false });
const latin1 = (bytes: Uint8Array): string => Buffer.from(bytes).toString("latin1");

async function richDocument(): Promise<Uint8Array> {
  const { doc, pages } = await documentWithPages(MARKERS);
  const [p1, p2, p3, p4, p5] = pages as [PDFRef, PDFRef, PDFRef, PDFRef, PDFRef];
  const context = doc.context;
  context.trailerInfo.Info = context.register(
    context.obj({
      Title: PDFHexString.fromText("Annual report – ünïcode"),
      Author: PDFString.of("Ada Lovelace"),
      Producer: PDFString.of("Fixture Producer 1.0"),
      Creator: PDFString.of("Fixture Creator"),
      CreationDate: PDFString.of("D:20200101120000Z"),
      ModDate: PDFString.of("D:20210101120000Z"),
      Department: PDFString.of("Archive"),
    }),
  );
  doc.catalog.set(name("Metadata"), context.register(context.stream(XMP, { Type: "Metadata", Subtype: "XML" })));
  doc.catalog.set(name("Dests"), context.obj({ Five: context.obj({ D: [p5, "XYZ", null, null, null] }) }));
  const nameTree = context.obj({ Names: [PDFString.of("chapter-five"), context.obj([p5, "Fit"])] });
  doc.catalog.set(name("Names"), context.obj({ Dests: nameTree }));
  const goTo = (destination: PDFObject) => ({ A: context.obj({ S: "GoTo", D: destination }) });
  addOutline(doc, [
    {
      title: "Intro",
      open: true,
      fields: { Dest: context.obj([p1, "XYZ", 0, 792, 0]), C: context.obj([1, 0, 0]), F: PDFNumber.of(2) },
      children: [
        {
          title: "Intro detail",
          open: true,
          fields: { Dest: context.obj([p2, "Fit"]) },
          children: [
            { title: "Deep on three", fields: { Dest: context.obj([p3, "FitH", 500]) } },
            { title: "Deep on four", fields: { Dest: context.obj([p4, "Fit"]) } },
          ],
        },
        { title: "Named five", fields: { Dest: PDFString.of("chapter-five") } },
      ],
    },
    {
      title: "Chapter two",
      fields: goTo(context.obj([p2, "Fit"])),
      children: [
        { title: "Web", fields: { A: context.obj({ S: "URI", URI: PDFString.of("https://example.com/") }) } },
        { title: "Back to one", fields: goTo(context.obj([p1, "Fit"])) },
      ],
    },
    { title: "Chapter four", fields: { Dest: context.obj([p4, "Fit"]) } },
    {
      title: "Section",
      children: [
        {
          title: "Five by old name",
          open: true,
          fields: { Dest: name("Five") },
          children: [{ title: "Deeper on five", fields: { Dest: context.obj([p5, "FitB"]) } }],
        },
      ],
    },
  ]);
  return doc.save({ useObjectStreams: false });
}

function textOf(doc: PDFDocument, index: number): string {
  const contents = doc.context.lookup(doc.getPage(index).node.get(name("Contents")));
  const parts = contents instanceof PDFArray ? contents.asArray() : [contents];
  const streams = parts.map((part) => doc.context.lookup(part));
  return streams
    .map((stream) => (stream instanceof PDFRawStream ? latin1(decodePDFRawStream(stream).decode()) : ""))
    .join("");
}

const markersOf = (doc: PDFDocument): string[] =>
  doc.getPageIndices().map((index) => MARKERS.find((marker) => textOf(doc, index).includes(`(${marker})`)) ?? "?");

function entriesOf(dict: PDFDict): Record<string, string> {
  return Object.fromEntries(dict.entries().map(([key, value]) => [key.toString(), String(dict.context.lookup(value))]));
}

const infoOf = (doc: PDFDocument): PDFDict | undefined => {
  const info = doc.context.lookup(doc.context.trailerInfo.Info);
  return info instanceof PDFDict ? info : undefined;
};

function xmpOf(doc: PDFDocument): { dict: Record<string, string>; text: string } {
  const stream = doc.catalog.lookup(name("Metadata"));
  if (!(stream instanceof PDFRawStream)) throw new Error("no XMP metadata stream");
  return { dict: entriesOf(stream.dict), text: latin1(decodePDFRawStream(stream).decode()) };
}

const pageObjectCount = (doc: PDFDocument): number =>
  doc.context
    .enumerateIndirectObjects()
    .filter(([, object]) => object instanceof PDFDict && object.get(name("Type")) === name("Page")).length;

describe("withoutPages", () => {
  it("keeps the document information, the XMP metadata and the outline of the kept pages", async () => {
    const source = await richDocument();
    const before = await reload(source);
    const result = await withoutPages(source, new Set([1, 3]));
    const after = await reload(result.bytes);

    expect(result.pageCount).toBe(3);
    expect(markersOf(after)).toEqual(["MARKER-ONE", "MARKER-THREE", "MARKER-FIVE"]);
    expect(entriesOf(infoOf(after) as PDFDict)).toEqual(entriesOf(infoOf(before) as PDFDict));
    expect(infoOf(after)?.lookup(name("Producer"), PDFString).decodeText()).toBe("Fixture Producer 1.0");
    expect(xmpOf(after)).toEqual(xmpOf(before));
    expect(xmpOf(after).text).toBe(XMP);

    expect(outlineOf(after)).toEqual({
      count: 6,
      items: [
        {
          title: "Intro",
          page: 0,
          view: "/XYZ 0 792 0",
          count: 2,
          children: [
            { title: "Deep on three", page: 1, view: "/FitH 500" },
            { title: "Named five", page: 2, view: "/Fit" },
          ],
        },
        { title: "Web", action: "/URI" },
        { title: "Back to one", page: 0, view: "/Fit" },
        {
          title: "Section",
          count: -2,
          children: [
            {
              title: "Five by old name",
              page: 2,
              view: "/XYZ null null null",
              count: 1,
              children: [{ title: "Deeper on five", page: 2, view: "/FitB" }],
            },
          ],
        },
      ],
    });
    expect(qpdfOutline(result.bytes)).toEqual([
      ["Intro", 1, [["Deep on three", 2], ["Named five", 3]]],
      ["Web", null],
      ["Back to one", 1],
      ["Section", null, [["Five by old name", 3, [["Deeper on five", 3]]]]],
    ]);
    const intro = after.context.lookup(after.catalog.lookup(name("Outlines"), PDFDict).get(name("First")), PDFDict);
    expect(String(intro.lookup(name("C")))).toBe("[ 1 0 0 ]");
    expect(String(intro.lookup(name("F")))).toBe("2");
    expectCleanQpdf(result.bytes);
  });

  it("leaves the text of the removed pages nowhere in the file", async () => {
    const source = await richDocument();
    const result = await withoutPages(source, new Set([1, 3]));
    for (const marker of MARKERS) {
      expect(latin1(source)).toContain(marker);
    }
    expect(latin1(result.bytes)).toContain("(MARKER-ONE)");
    expect(latin1(result.bytes)).not.toContain("MARKER-TWO");
    expect(latin1(result.bytes)).not.toContain("MARKER-FOUR");
  });

  it.each([
    { removed: [], left: ["MARKER-ONE", "MARKER-TWO", "MARKER-THREE"] },
    { removed: [0], left: ["MARKER-TWO", "MARKER-THREE"] },
    { removed: [1], left: ["MARKER-ONE", "MARKER-THREE"] },
    { removed: [2], left: ["MARKER-ONE", "MARKER-TWO"] },
  ])("removes $removed from a plain document without information or outline", async ({ removed, left }) => {
    const { doc } = await documentWithPages(MARKERS.slice(0, 3));
    const result = await withoutPages(await doc.save(), new Set(removed));
    const after = await reload(result.bytes);
    expect(result.pageCount).toBe(left.length);
    expect(markersOf(after)).toEqual(left);
    expect(after.context.trailerInfo.Info).toBeUndefined();
    expect(after.catalog.get(name("Outlines"))).toBeUndefined();
    expectCleanQpdf(result.bytes);
  });

  it("keeps links to kept pages, drops those to removed pages and writes no removed page", async () => {
    const { doc, pages } = await documentWithPages(MARKERS.slice(0, 3));
    const [p1, p2, p3] = pages as [PDFRef, PDFRef, PDFRef];
    const context = doc.context;
    const link = (fields: Record<string, PDFObject>) =>
      context.register(context.obj({ Type: "Annot", Subtype: "Link", Rect: [0, 0, 10, 10], ...fields }));
    // A form field whose other widget sits on the removed page reaches that page through its /P.
    const field = context.nextRef();
    const otherWidget = context.register(
      context.obj({ Type: "Annot", Subtype: "Widget", Rect: [0, 0, 10, 10], Parent: field, P: p2 }),
    );
    const widget = context.register(
      context.obj({ Type: "Annot", Subtype: "Widget", Rect: [0, 0, 10, 10], Parent: field, P: p1 }),
    );
    context.assign(field, context.obj({ FT: "Tx", T: PDFString.of("name"), Kids: [widget, otherWidget] }));
    doc.getPage(0).node.set(
      name("Annots"),
      context.obj([
        link({ Dest: context.obj([p2, "Fit"]) }),
        link({ A: context.obj({ S: "GoTo", D: context.obj([p3, "XYZ", 0, 0, 0]) }), P: p1 }),
        link({ A: context.obj({ S: "URI", URI: PDFString.of("https://example.com/") }) }),
        widget,
      ]),
    );
    doc.getPage(1).node.set(name("Annots"), context.obj([otherWidget]));

    const result = await withoutPages(await doc.save({ useObjectStreams: false }), new Set([1]));
    const after = await reload(result.bytes);
    const first = after.getPage(0);
    const annots = first.node
      .lookup(name("Annots"), PDFArray)
      .asArray()
      .map((ref) => after.context.lookup(ref, PDFDict));
    expect(annots.map((annot) => String(annot.get(name("Subtype"))))).toEqual(["/Link", "/Link", "/Widget"]);
    const [goTo, uri, keptWidget] = annots as [PDFDict, PDFDict, PDFDict];
    const destination = goTo.lookup(name("A"), PDFDict).lookup(name("D"), PDFArray).asArray().map(String);
    expect(destination).toEqual([String(after.getPage(1).ref), "/XYZ", "0", "0", "0"]);
    expect(goTo.get(name("P"))).toBe(first.ref);
    expect(String(uri.lookup(name("A"), PDFDict).get(name("S")))).toBe("/URI");
    expect(keptWidget.get(name("P"))).toBe(first.ref);
    expect(latin1(result.bytes)).not.toContain("MARKER-TWO");
    expect(pageObjectCount(after)).toBe(2);
    expectCleanQpdf(result.bytes);
  });

  it("gets through a malformed outline with cycles and missing links", async () => {
    const { doc, pages } = await documentWithPages(MARKERS.slice(0, 2));
    const context = doc.context;
    const [a, b, c] = [context.nextRef(), context.nextRef(), context.nextRef()];
    const rootRef = context.nextRef();
    // a's first child is a itself, b claims children it does not link, c points at a font, not a page.
    const contents = doc.getPage(0).node.get(name("Contents")) as PDFRef;
    const item = (title: string, fields: Record<string, PDFObject | number>) =>
      context.obj({ Title: PDFString.of(title), Parent: rootRef, ...fields });
    context.assign(a, item("A", { First: a, Count: 1, Next: b, Dest: context.obj([pages[0] as PDFRef, "Fit"]) }));
    context.assign(b, item("B", { Next: c, Count: 4, Dest: context.obj([pages[1] as PDFRef, "Fit"]) }));
    context.assign(c, item("C", { Next: a, Dest: context.obj([contents, "Fit"]) }));
    context.assign(rootRef, context.obj({ Type: "Outlines", First: a, Count: 3 }));
    doc.catalog.set(name("Outlines"), rootRef);

    const result = await withoutPages(await doc.save(), new Set([1]));
    const after = await reload(result.bytes);
    expect(outlineOf(after)).toEqual({ count: 2, items: [{ title: "A", page: 0, view: "/Fit" }, { title: "C" }] });
    expectCleanQpdf(result.bytes);
  });
});
