import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFString, type PDFObject } from "@cantoo/pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";
import { UnreadablePdfError } from "./checks";
import { PdfWorkbench } from "./workbench";
import { withoutPages } from "./rewrite";
import {
  allStreams,
  attachmentKeys,
  catalogKeys,
  featureDocument,
  formFields,
  layerNames,
  libreOfficeForm,
  libreOfficePdfA,
  pageContents,
  pageLabels,
  withAttachment,
} from "./fixtures/documentFixtures";
import { hostileTrees } from "./fixtures/hostilePdfs.mjs";
import { expectCleanQpdf, qpdfOutline } from "./fixtures/outlineFixtures";

const name = (text: string): PDFName => PDFName.of(text);
const load = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, { updateMetadata: false });

let files: Record<"form" | "pdfa" | "features", Uint8Array>;

beforeAll(async () => {
  files = {
    form: withAttachment(libreOfficeForm(), "notes.txt", "Notes that travel with the form.\n"),
    pdfa: libreOfficePdfA(),
    features: withAttachment(await featureDocument(), "notes.txt", "Notes that travel with the features.\n"),
  };
});

// The content of the pages that are gone must be in no stream of the output (LibreOffice's text is
// compressed and set in glyph numbers, so the text itself cannot be searched for).
async function expectNoContentOf(source: Uint8Array, gone: readonly number[], output: Uint8Array): Promise<void> {
  const before = pageContents(await load(source));
  const after = await load(output);
  const kept = new Set(pageContents(after));
  const streams = allStreams(after);
  for (const page of gone) {
    const content = before[page] as string;
    if (kept.has(content)) continue;
    expect(streams.some((stream) => stream === content)).toBe(false);
  }
}

const FIELDS = {
  name: { name: "FullName", value: "u:Ada Lovelace" },
  agree: { name: "Agree", value: "/Yes" },
  city: { name: "City", value: "u:Paris" },
};

describe("Delete keeps the whole document but the removed pages", () => {
  it.each([
    {
      file: "form" as const,
      removed: [1],
      fields: [{ ...FIELDS.name, page: 1 }, { ...FIELDS.city, page: 2 }],
      outline: [["First page heading", 1], ["Third page heading", 2]],
      opens: true,
    },
    {
      file: "form" as const,
      removed: [0],
      fields: [{ ...FIELDS.agree, page: 1 }, { ...FIELDS.city, page: 2 }],
      outline: [["Second page heading", 1], ["Third page heading", 2]],
      opens: false,
    },
    {
      file: "pdfa" as const,
      removed: [2],
      fields: [{ ...FIELDS.name, page: 1 }, { ...FIELDS.agree, page: 2 }],
      outline: [["First page heading", 1], ["Second page heading", 2]],
      opens: true,
    },
  ])("LibreOffice's $file without pages $removed", async ({ file, removed, fields, outline, opens }) => {
    const source = files[file];
    const { bytes, pageCount } = await withoutPages(source, new Set(removed));
    expect(pageCount).toBe(2);
    expectCleanQpdf(bytes);
    const [before, after] = [await load(source), await load(bytes)];
    // Every entry of the catalog stays; an opening view on a removed page goes.
    expect(catalogKeys(after)).toEqual(catalogKeys(before).filter((key) => opens || key !== "/OpenAction"));
    expect(formFields(bytes)).toEqual(fields);
    expect(qpdfOutline(bytes)).toEqual(outline);
    expect(attachmentKeys(bytes)).toEqual(file === "form" ? ["notes.txt"] : []);
    expect(after.catalog.lookup(name("OutputIntents"))).toEqual(file === "pdfa" ? expect.any(PDFArray) : undefined);
    if (file === "pdfa") expect(after.context.lookup(after.catalog.get(name("Metadata")))).toBeDefined();
    expect(String(after.catalog.lookup(name("MarkInfo"), PDFDict).get(name("Marked")))).toBe("true");
    await expectNoContentOf(source, removed, bytes);
    expectStructureOnlyOnPagesOf(after);
  });

  it.each([
    { removed: [1], labels: ["i", "1", "2"], dests: ["page-four"], links: ["page-four"], beads: 2, opens: false },
    { removed: [0], labels: ["ii", "1", "2"], dests: ["page-four", "page-two"], links: [], beads: 2, opens: true },
    { removed: [3], labels: ["i", "ii", "1"], dests: ["page-two"], links: ["page-two"], beads: 3, opens: true },
    { removed: [0, 1, 2], labels: ["2"], dests: ["page-four"], links: [], beads: 0, opens: false },
  ])("labels, layers, named destinations and threads without pages $removed", async ({ removed, labels, dests, links, beads, opens }) => {
    const source = files.features;
    const { bytes } = await withoutPages(source, new Set(removed));
    expectCleanQpdf(bytes);
    const after = await load(bytes);
    expect(pageLabels(after)).toEqual(labels);
    expect(layerNames(after, "OCGs")).toEqual(["Secret", "Shown"]);
    expect(layerNames(after, "OFF")).toEqual(["Secret"]);
    expect(namedDestinations(after)).toEqual(dests);
    const first = removed.includes(0) ? [] : linksOf(after, 0);
    expect(first).toEqual(links);
    expect(threadBeads(after)).toBe(beads);
    expect(after.catalog.has(name("OpenAction"))).toBe(opens);
    expect(attachmentKeys(bytes)).toEqual(["notes.txt"]);
    await expectNoContentOf(source, removed, bytes);
  });
});

describe("Extract/Concat carries what works in the sources", () => {
  async function concat(parts: readonly { file: keyof typeof files; pages: string; name: string }[]): Promise<Uint8Array> {
    const bench = new PdfWorkbench();
    await bench.run({ op: "concatStart" });
    for (const part of parts) await bench.run({ op: "concatAdd", bytes: files[part.file].slice(), pageText: part.pages, name: part.name });
    const { bytes } = await bench.run({ op: "concatSave" });
    if (bytes === undefined) throw new Error("no bytes");
    expectCleanQpdf(bytes);
    return bytes;
  }

  it("keeps the fields of the copied pages with their values, and no other", async () => {
    const bytes = await concat([{ file: "form", pages: "3,1", name: "form.pdf" }]);
    expect(formFields(bytes)).toEqual([{ ...FIELDS.city, page: 1 }, { ...FIELDS.name, page: 2 }]);
    const form = (await load(bytes)).catalog.lookup(name("AcroForm"), PDFDict);
    expect(String(form.get(name("NeedAppearances")))).toBe("true");
    expect(form.lookup(name("DR"), PDFDict).lookup(name("Font"))).toBeInstanceOf(PDFDict);
    await expectNoContentOf(files.form, [1], bytes);
  });

  it("renames the fields and attachments a later file shares with an earlier one", async () => {
    const bytes = await concat([
      { file: "form", pages: "1-2", name: "form.pdf" },
      { file: "pdfa", pages: "2", name: "archived.pdf" },
      { file: "form", pages: "1,3", name: "form.pdf" },
      { file: "features", pages: "1", name: "features.pdf" },
    ]);
    expect(formFields(bytes)).toEqual([
      { ...FIELDS.name, page: 1 },
      { ...FIELDS.agree, page: 2 },
      { ...FIELDS.agree, name: "Agree_2", page: 3 },
      { ...FIELDS.name, name: "FullName_2", page: 4 },
      { ...FIELDS.city, page: 5 },
    ]);
    expect(attachmentKeys(bytes).sort()).toEqual(["notes (2).txt", "notes (3).txt", "notes.txt"]);
  });

  it.each([
    { pages: "1,3", groups: ["Secret"], links: [] as string[] },
    { pages: "2", groups: ["Shown"], links: [] as string[] },
    { pages: "1-2", groups: ["Secret", "Shown"], links: ["page 2"] },
    { pages: "4,1", groups: ["Secret"], links: ["page 1"] },
  ])("pages $pages: their layers keep their states, links lead to copies or go", async ({ pages, groups, links }) => {
    const bytes = await concat([{ file: "features", pages, name: "features.pdf" }]);
    const after = await load(bytes);
    expect(layerNames(after, "OCGs")).toEqual(groups);
    expect(layerNames(after, "OFF")).toEqual(groups.filter((group) => group === "Secret"));
    const first = pages.split(",")[0] === "4" ? 1 : 0;
    expect(explicitLinksOf(after, first)).toEqual(links);
  });

  it("keeps each file's layers apart in the panel", async () => {
    const bytes = await concat([
      { file: "features", pages: "1", name: "first.pdf" },
      { file: "features", pages: "2", name: "second.pdf" },
    ]);
    const after = await load(bytes);
    expect(layerNames(after, "OCGs")).toEqual(["Secret", "Shown"]);
    const order = after.catalog.lookup(name("OCProperties"), PDFDict).lookup(name("D"), PDFDict).lookup(name("Order"), PDFArray);
    expect(order.asArray().map((group) => String((after.context.lookup(group, PDFArray).get(0) as PDFString).decodeText()))).toEqual([
      "first",
      "second",
    ]);
  });
});

function namedDestinations(doc: PDFDocument): string[] {
  const names = doc.catalog.lookup(name("Names"), PDFDict);
  const pairs = names.lookup(name("Dests"), PDFDict).lookup(name("Names"), PDFArray).asArray();
  return pairs.filter((_, index) => index % 2 === 0).map((key) => (key as PDFString).decodeText());
}

function linksOf(doc: PDFDocument, page: number): string[] {
  const annots = doc.getPage(page).node.lookup(name("Annots"));
  return (annots instanceof PDFArray ? annots.asArray() : []).map((annot) =>
    (doc.context.lookup(annot, PDFDict).get(name("Dest")) as PDFString).decodeText(),
  );
}

// Where the links of a page lead, as "page N" of the document.
function explicitLinksOf(doc: PDFDocument, page: number): string[] {
  const pages = doc.getPages().map((each) => each.ref);
  const annots = doc.getPage(page).node.lookup(name("Annots"));
  return (annots instanceof PDFArray ? annots.asArray() : []).map((annot) => {
    const destination = doc.context.lookup(annot, PDFDict).lookup(name("Dest"), PDFArray);
    return `page ${pages.indexOf(destination.get(0) as never) + 1}`;
  });
}

function threadBeads(doc: PDFDocument): number {
  const threads = doc.catalog.lookup(name("Threads"));
  if (!(threads instanceof PDFArray) || threads.size() === 0) return 0;
  const thread = doc.context.lookup(threads.get(0), PDFDict);
  const first = thread.get(name("F"));
  let count = 0;
  let bead = first;
  do {
    count++;
    bead = doc.context.lookup(bead, PDFDict).get(name("N"));
  } while (bead !== first && count < 10);
  return count;
}

// Every piece of marked content the structure tree names sits on a page of the document, and the
// parent tree has entries for exactly the pages' marked content.
function expectStructureOnlyOnPagesOf(doc: PDFDocument): void {
  const context = doc.context;
  const pages = new Set(doc.getPages().map((page) => page.ref));
  const root = doc.catalog.lookup(name("StructTreeRoot"), PDFDict);
  let marked = 0;
  const visit = (object: PDFObject | undefined, page: PDFObject | undefined): void => {
    const value = context.lookup(object);
    if (value instanceof PDFNumber) {
      expect(pages.has(page as never)).toBe(true);
      marked++;
    } else if (value instanceof PDFArray) value.asArray().forEach((kid) => visit(kid, page));
    else if (value instanceof PDFDict && value.get(name("Type")) !== name("OBJR")) {
      visit(value.get(name("K")), value.get(name("Pg")) ?? page);
      if (value.get(name("Type")) === name("MCR")) visit(value.get(name("MCID")), value.get(name("Pg")) ?? page);
    }
  };
  visit(root.get(name("K")), undefined);
  expect(marked).toBeGreaterThan(0);
  const keys = new Set(doc.getPages().map((page) => String(page.node.get(name("StructParents")))));
  const nums = root.lookup(name("ParentTree"), PDFDict).lookup(name("Nums"), PDFArray).asArray();
  const pageKeys = nums.filter((_, index) => index % 2 === 0).map(String).filter((key) => keys.has(key) || !isAnnotationKey(doc, key));
  expect(new Set(pageKeys)).toEqual(keys);
}

// Whether a parent-tree key belongs to an annotation of the document (/StructParent).
function isAnnotationKey(doc: PDFDocument, key: string): boolean {
  return doc.getPages().some((page) => {
    const annots = page.node.lookup(name("Annots"));
    return (annots instanceof PDFArray ? annots.asArray() : []).some(
      (annot) => String(doc.context.lookup(annot, PDFDict).get(name("StructParent"))) === key,
    );
  });
}

describe("trees that loop or never end", () => {
  it.each(hostileTrees())("$name: Delete refuses it, Extract/Concat too where it must walk one", async ({ bytes, extract }) => {
    await expect(withoutPages(bytes, new Set([0]))).rejects.toThrow(UnreadablePdfError);
    const bench = new PdfWorkbench();
    await bench.run({ op: "concatStart" });
    const added = bench.run({ op: "concatAdd", bytes, pageText: "1", name: "hostile.pdf" });
    if (extract) await expect(added).rejects.toThrow(UnreadablePdfError);
    else expectCleanQpdf((await added, await bench.run({ op: "concatSave" })).bytes as Uint8Array);
  });
});
