// What belongs to a page, rule by rule: each row is a small file in the shape real producers
// write, put through Delete or Extract/Concat, and read back.
import { PDFArray, PDFDict, PDFDocument, PDFHexString, PDFName, PDFString, type PDFObject } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { pdfOf } from "./fixtures/hostilePdfs.mjs";
import { expectCleanQpdf } from "./fixtures/outlineFixtures";
import { formFields, pageLabels } from "./fixtures/documentFixtures";
import { withoutPages } from "./rewrite";
import { PdfWorkbench } from "./workbench";

const name = (text: string): PDFName => PDFName.of(text);
const latin1 = (bytes: Uint8Array): string => Buffer.from(bytes).toString("latin1");
const load = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, { updateMetadata: false });

// An uncompressed content stream that shows `marker`, so that the marker can be looked for in the output's bytes.
const content = (marker: string): string => {
  const data = `BT /F1 12 Tf 20 100 Td (${marker}) Tj ET`;
  return `<< /Length ${data.length} >>\nstream\n${data}\nendstream`;
};

async function extract(files: readonly { bytes: Uint8Array; pages: string; name?: string }[]): Promise<Uint8Array> {
  const bench = new PdfWorkbench();
  await bench.run({ op: "concatStart" });
  for (const [index, file] of files.entries()) {
    await bench.run({ op: "concatAdd", bytes: file.bytes.slice(), pageText: file.pages, name: file.name ?? `file${index + 1}.pdf` });
  }
  const { bytes } = await bench.run({ op: "concatSave" });
  return bytes as Uint8Array;
}

const remove = async (bytes: Uint8Array, removed: readonly number[]): Promise<Uint8Array> =>
  (await withoutPages(bytes, new Set(removed))).bytes;

// The subtypes of each page's annotations, in order.
async function annotationsPerPage(bytes: Uint8Array): Promise<string[][]> {
  const doc = await load(bytes);
  return doc.getPages().map((page) => {
    const annots = doc.context.lookup(page.node.get(name("Annots")));
    return (annots instanceof PDFArray ? annots.asArray() : []).map((entry) => {
      const annot = doc.context.lookup(entry, PDFDict);
      const holder = annot.get(name("P"));
      expect(holder === undefined || holder === page.ref, "an annotation's /P names the page that lists it").toBe(true);
      return String(annot.get(name("Subtype"))).slice(1);
    });
  });
}

// Three pages made by merging one-page files the way pdf-lib's copyPages does: the annotations'
// /P name copies of their pages that no page tree lists.
const mergedWithOrphanPages = (): Uint8Array => {
  const objects = ["<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 9 0 R 12 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"];
  const markers = ["PAGE-ONE", "PAGE-TWO", "PAGE-THREE"];
  // 3, 4, 5: pages; per page i: widget 6+3i, note 7+3i, orphan 8+3i; contents 15+i.
  markers.forEach((_, i) => objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents ${15 + i} 0 R /Annots [${6 + 3 * i} 0 R ${7 + 3 * i} 0 R] >>`));
  markers.forEach((_, i) => {
    objects.push(`<< /Type /Annot /Subtype /Widget /FT /Tx /T (Field${i + 1}) /V (value ${i + 1}) /Rect [10 10 90 30] /P ${8 + 3 * i} 0 R >>`);
    objects.push(`<< /Type /Annot /Subtype /Text /Rect [100 10 120 30] /Contents (note ${i + 1}) /P ${8 + 3 * i} 0 R >>`);
    objects.push(`<< /Type /Page /MediaBox [0 0 200 200] /Contents ${15 + i} 0 R >>`);
  });
  markers.forEach((marker) => objects.push(content(marker)));
  return pdfOf(objects);
};

// `count` pages of their own content, numbered from 3 (object 1 is the catalog, 2 the page tree),
// with `catalog` added to the catalog and `extra` objects after the contents.
function pages(count: number, options: { catalog?: string; page?: (index: number) => string; extra?: readonly string[] } = {}): Uint8Array {
  const kids = Array.from({ length: count }, (_, index) => `${3 + index} 0 R`).join(" ");
  const objects = [`<< /Type /Catalog /Pages 2 0 R ${options.catalog ?? ""} >>`, `<< /Type /Pages /Kids [${kids}] /Count ${count} >>`];
  for (let index = 0; index < count; index++) {
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents ${3 + count + index} 0 R ${options.page?.(index) ?? ""} >>`);
  }
  for (let index = 0; index < count; index++) objects.push(content(`PAGE-${index + 1}-TEXT`));
  objects.push(...(options.extra ?? []));
  return pdfOf(objects);
}

describe("annotations belong to the page that lists them", () => {
  it("a merged file's annotations whose /P name orphan copies stay on the kept pages", async () => {
    const { bytes: output, report } = await withoutPages(mergedWithOrphanPages(), new Set([2]));
    expect(Object.fromEntries(report.removed)).toMatchObject({ pages: 1, annotations: 2, fields: 1 });
    expect(report.count("references")).toBe(0);
    expectCleanQpdf(output);
    expect(await annotationsPerPage(output)).toEqual([["Widget", "Text"], ["Widget", "Text"]]);
    expect(formFields(output).map((field) => [field.name, field.value, field.page])).toEqual([
      ["Field1", "u:value 1", 1],
      ["Field2", "u:value 2", 2],
    ]);
    expect(latin1(output)).not.toContain("PAGE-THREE");
  });

  it.each([":", "1-2"])("Extract/Concat of %s from the merged file copies no page twice", async (named) => {
    const output = await extract([{ bytes: mergedWithOrphanPages(), pages: named }]);
    expectCleanQpdf(output);
    const doc = await load(output);
    expect(await annotationsPerPage(output)).toEqual(doc.getPages().map(() => ["Widget", "Text"]));
    const pageObjects = [...doc.context.enumerateIndirectObjects()].filter(([, object]) => object instanceof PDFDict && object.get(name("Type")) === name("Page"));
    expect(pageObjects).toHaveLength(doc.getPageCount());
  });

  it("a note on page 1 whose /P names page 2 stays on page 1 when page 2 goes", async () => {
    // Objects: 3, 4 pages; 5, 6 contents; 7 the note.
    const file = pages(2, { page: (index) => (index === 0 ? "/Annots [7 0 R]" : ""), extra: ["<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /P 4 0 R >>"] });
    const output = await remove(file, [1]);
    expect(await annotationsPerPage(output)).toEqual([["Text"]]);
    expect(latin1(output)).not.toContain("PAGE-2-TEXT");
  });
});

describe("a page owns the resources its content names", () => {
  // Three pages drawing a form each through resources they share: on the page-tree node, or in one
  // dictionary all three name. Only page 3 paints X3, whose text must go wherever page 3 goes.
  const form = (marker: string): string => {
    const data = `BT /F1 12 Tf 20 50 Td (${marker}) Tj ET`;
    return `<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length ${data.length} >>\nstream\n${data}\nendstream`;
  };
  const painting = (marker: string, paints: string): string => {
    const data = `BT /F1 12 Tf 20 100 Td (${marker}) Tj ET ${paints} Do`;
    return `<< /Length ${data.length} >>\nstream\n${data}\nendstream`;
  };
  const shared = (where: "tree" | "object"): Uint8Array => {
    const resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /X1 9 0 R /X3 10 0 R >> >>";
    const pageResources = where === "object" ? "/Resources 11 0 R" : "";
    return pdfOf([
      "<< /Type /Catalog /Pages 2 0 R >>",
      `<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 ${where === "tree" ? `/Resources ${resources}` : ""} >>`,
      ...[6, 7, 8].map((contents) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents ${contents} 0 R ${pageResources} >>`),
      painting("PAGE-1-TEXT", "/X1"),
      painting("PAGE-2-TEXT", "/X1"),
      painting("PAGE-3-TEXT", "/X3"),
      form("FORM-OF-PAGES-1-AND-2"),
      form("FORM-ONLY-PAGE-3-PAINTS"),
      resources,
    ]);
  };

  it.each([
    ["on the page-tree node", "tree" as const],
    ["in one dictionary every page names", "object" as const],
  ])("resources %s", async (_, where) => {
    for (const output of [await extract([{ bytes: shared(where), pages: "1" }]), await remove(shared(where), [1, 2])]) {
      expectCleanQpdf(output);
      expect(latin1(output)).toContain("FORM-OF-PAGES-1-AND-2");
      expect(latin1(output)).not.toContain("FORM-ONLY-PAGE-3-PAINTS");
    }
  });

  it("a file whose pages share nothing of the removed ones keeps its shared dictionary", async () => {
    const { bytes, report } = await withoutPages(shared("object"), new Set([1]));
    expect(report.count("resources")).toBe(0);
    const doc = await load(bytes);
    expect(doc.getPage(0).node.get(name("Resources"))).toBe(doc.getPage(1).node.get(name("Resources")));
  });

  it("a Hide action naming a stamp of a page left behind does not bring it along", async () => {
    const stamp = "STAMP-OF-PAGE-3";
    const file = pages(3, {
      page: (index) => (index === 0 ? "/Annots [9 0 R]" : index === 2 ? "/Annots [10 0 R]" : ""),
      extra: [
        "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /Hide /T 10 0 R >> >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 90 90] /AP << /N 11 0 R >> >>",
        `<< /Type /XObject /Subtype /Form /BBox [0 0 90 90] /Length ${stamp.length + 7} >>\nstream\n(${stamp}) Tj\nendstream`,
      ],
    });
    const output = await extract([{ bytes: file, pages: "1" }]);
    expectCleanQpdf(output);
    expect(latin1(output)).not.toContain(stamp);
    expect(latin1(output)).not.toContain("PAGE-3-TEXT");
  });
});

describe("the outline", () => {
  it("keeps every level of a deep outline, and a bookmark to a name no tree holds as it was", async () => {
    // Page 1's bookmark nests 71 levels; a second bookmark leads to a name that resolves nowhere.
    const depth = 71;
    const first = 7;
    const items = Array.from({ length: depth }, (_, level) => {
      const parent = level === 0 ? 5 : first + level - 1;
      const child = level + 1 < depth ? `/First ${first + level + 1} 0 R /Last ${first + level + 1} 0 R /Count 1` : "";
      const next = level === 0 ? `/Next 6 0 R` : "";
      return `<< /Title (Level ${level + 1}) /Parent ${parent} 0 R /Dest [3 0 R /Fit] ${child} ${next} >>`;
    });
    const file = pdfOf([
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      `<< /Type /Outlines /First ${first} 0 R /Last 6 0 R /Count 2 >>`,
      `<< /Title (Nowhere) /Parent 5 0 R /Prev ${first} 0 R /Dest (missing) >>`,
      ...items,
    ]);
    const { bytes, report } = await withoutPages(file, new Set([1]));
    expectCleanQpdf(bytes);
    const doc = await load(bytes);
    let levels = 0;
    for (let item = doc.catalog.lookup(name("Outlines"), PDFDict).lookup(name("First")); item instanceof PDFDict; item = item.lookup(name("First"))) levels++;
    expect(levels).toBe(depth);
    const outlines = doc.catalog.lookup(name("Outlines"), PDFDict);
    const nowhere = outlines.lookup(name("Last"), PDFDict);
    expect((nowhere.lookup(name("Dest")) as PDFString).decodeText()).toBe("missing");
    expect(report.count("references")).toBe(0);
  });
});

describe("page labels", () => {
  it.each([
    ["pages before the first range have no label", "/PageLabels << /Nums [3 << /S /r >>] >>", 6, [4], ["1", "2", "3", "i", "iii"]],
    ["an empty list of ranges stays empty", "/PageLabels << /Nums [] >>", 5, [1], ["1", "2", "3", "4"]],
    ["a kept page keeps its label", "/PageLabels << /Nums [0 << /S /D /St 5 >>] >>", 4, [1], ["5", "7", "8"]],
  ])("%s", async (_, catalog, count, removed, labels) => {
    const output = await remove(pages(count, { catalog }), removed);
    expect(pageLabels(await load(output))).toEqual(labels);
  });
});

describe("form fields of several files", () => {
  const formWith = (names: readonly string[]): Uint8Array => {
    // One page (3), its content (4), a widget field per name from 5.
    const widgets = names.map((_, index) => `${5 + index} 0 R`).join(" ");
    return pages(1, {
      catalog: `/AcroForm << /Fields [${widgets}] >>`,
      page: () => `/Annots [${widgets}]`,
      extra: names.map((field, index) => `<< /Type /Annot /Subtype /Widget /FT /Tx /T (${field}) /V (${field} of this file) /Rect [10 ${10 + 30 * index} 90 ${30 + 30 * index}] >>`),
    });
  };

  it("every field name stays unique, values kept apart", async () => {
    const output = await extract([
      { bytes: formWith(["A"]), pages: ":" },
      { bytes: formWith(["A", "A_2"]), pages: ":" },
    ]);
    expectCleanQpdf(output);
    const fields = formFields(output).map((field) => [field.name, field.value]);
    expect(new Set(fields.map(([field]) => field)).size).toBe(3);
    expect(fields).toEqual(
      expect.arrayContaining([
        ["A", "u:A of this file"],
        ["A_2", "u:A_2 of this file"],
        [expect.stringMatching(/^A_[3-9]$/), "u:A of this file"],
      ]),
    );
  });
});

describe("actions are data: a step that leads to a page left behind goes, the rest stays", () => {
  // A push button on page 1 whose action goes to page `to` (a page object number).
  const button = (to: number, pageCount: number) =>
    pages(pageCount, {
      catalog: `/AcroForm << /Fields [${3 + 2 * pageCount} 0 R] >>`,
      page: (index) => (index === 0 ? `/Annots [${3 + 2 * pageCount} 0 R]` : ""),
      extra: [`<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (Go) /Rect [10 10 90 30] /A << /S /GoTo /D [${to} 0 R /Fit] >> >>`],
    });

  const buttonAction = async (bytes: Uint8Array): Promise<PDFObject | undefined> => {
    const doc = await load(bytes);
    const annots = doc.getPage(0).node.lookup(name("Annots"), PDFArray);
    const widget = doc.context.lookup(annots.get(0), PDFDict);
    return widget.lookup(name("A"));
  };

  it("a button whose GoTo leads to a deleted page stays, without its action", async () => {
    const output = await remove(button(4, 2), [1]);
    expect(await annotationsPerPage(output)).toEqual([["Widget"]]);
    expect(formFields(output).map((field) => field.name)).toEqual(["Go"]);
    expect(await buttonAction(output)).toBeUndefined();
  });

  it("a button whose GoTo leads to a copied page leads to its copy, as an action", async () => {
    const output = await extract([{ bytes: button(4, 3), pages: "1-2" }]);
    const doc = await load(output);
    const action = await buttonAction(output);
    expect(action).toBeInstanceOf(PDFDict);
    const goTo = action as PDFDict;
    expect(String(goTo.get(name("S")))).toBe("/GoTo");
    expect(goTo.lookup(name("D"), PDFArray).get(0)).toBe(doc.getPage(1).ref);
  });

  it("a link's action chain keeps the steps that still lead somewhere", async () => {
    // Page 1 links to a URI, then to page 3 (gone), then to page 2 (kept).
    const file = pages(3, {
      page: (index) => (index === 0 ? "/Annots [9 0 R]" : ""),
      extra: [
        "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /URI /URI (https://example.org/) /Next [<< /S /GoTo /D [5 0 R /Fit] >> << /S /GoTo /D [4 0 R /Fit] >>] >> >>",
      ],
    });
    const output = await extract([{ bytes: file, pages: "1-2" }]);
    const doc = await load(output);
    const link = doc.context.lookup(doc.getPage(0).node.lookup(name("Annots"), PDFArray).get(0), PDFDict);
    const first = link.lookup(name("A"), PDFDict);
    expect(String(first.get(name("S")))).toBe("/URI");
    const next = first.lookup(name("Next"));
    const steps = next instanceof PDFArray ? next.asArray().map((step) => doc.context.lookup(step, PDFDict)) : [next as PDFDict];
    expect(steps.map((step) => step.lookup(name("D"), PDFArray).get(0))).toEqual([doc.getPage(1).ref]);
    expect(latin1(output)).not.toContain("PAGE-3-TEXT");
  });
});

describe("shared nodes are walked once; only a true cycle is refused", () => {
  // Page 1 and 2 each with a widget of a field listed twice in /Fields; destinations in a name
  // tree whose leaf two nodes share; a structure element listed twice.
  const shared = (): Uint8Array =>
    pages(2, {
      catalog:
        "/AcroForm << /Fields [7 0 R 7 0 R] >> /Names << /Dests << /Kids [8 0 R 9 0 R] >> >> /StructTreeRoot << /Type /StructTreeRoot /K [11 0 R 11 0 R] >>",
      page: (index) => (index === 0 ? "/Annots [7 0 R]" : ""),
      extra: [
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Twice) /V (shared) /Rect [10 10 90 30] >>",
        "<< /Kids [10 0 R] >>",
        "<< /Kids [10 0 R] >>",
        "<< /Names [(one) [3 0 R /Fit] (two) [4 0 R /Fit]] /Limits [(one) (two)] >>",
        "<< /Type /StructElem /S /P /Pg 3 0 R /K 0 >>",
      ],
    });

  it.each([
    ["Extract page 1", () => extract([{ bytes: shared(), pages: "1" }])],
    ["Delete page 2", () => remove(shared(), [1])],
  ])("%s", async (_, run) => {
    const output = await run();
    expectCleanQpdf(output);
    expect(formFields(output).map((field) => field.name)).toEqual(["Twice"]);
    expect(latin1(output)).not.toContain("PAGE-2-TEXT");
  });
});

describe("attachments of several files", () => {
  const attaching = (text: string): Uint8Array =>
    pages(1, {
      catalog: "/Names << /EmbeddedFiles << /Names [(notes.txt) 5 0 R] >> >>",
      extra: [
        "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 6 0 R >> >>",
        `<< /Type /EmbeddedFile /Length ${text.length} >>\nstream\n${text}\nendstream`,
      ],
    });

  it("a later file's notes.txt reads notes (2).txt wherever a viewer looks", async () => {
    const output = await extract([
      { bytes: attaching("first"), pages: ":" },
      { bytes: attaching("second"), pages: ":" },
    ]);
    const doc = await load(output);
    const names = doc.catalog.lookup(name("Names"), PDFDict).lookup(name("EmbeddedFiles"), PDFDict).lookup(name("Names"), PDFArray);
    const shown = [];
    for (let index = 0; index < names.size(); index += 2) {
      const key = names.lookup(index) as PDFString | PDFHexString;
      const filespec = names.lookup(index + 1, PDFDict);
      const texts = ["F", "UF"].map((entry) => (filespec.lookup(name(entry)) as PDFString | PDFHexString).decodeText());
      shown.push([key.decodeText(), ...texts]);
    }
    expect(shown.sort()).toEqual([
      ["notes (2).txt", "notes (2).txt", "notes (2).txt"],
      ["notes.txt", "notes.txt", "notes.txt"],
    ]);
  });
});
