// The steps of adding one source to an Extract/Concat output, in their order. Each takes and gives
// plain data; the source document is edited in place by the first and only read after it.
import { PDFArray, PDFDict, PDFPage, PDFPageLeaf, PDFRef, type PDFDocument, type PDFObjectCopier } from "@cantoo/pdf-lib";
import { explicitDestinations, keepPages } from "./belonging";
import { Destinations, name, readOutline, type OutlineNode } from "./outline";
import { reachedFrom } from "./ownership";
import { Report } from "./report";

export interface NamedPages {
  // The pages named, as the source numbers them (from 0), in the order named, repeats included.
  readonly named: readonly number[];
  // Where each of those sits in the narrowed source.
  readonly positions: readonly number[];
  // The source's outline as it was, each item with the page it leads to by the source's numbers.
  readonly outline: readonly OutlineNode[];
  readonly report: Report;
}

// 1. The source without the pages that were not named, and without what only those pages own; its
// annotations lead to pages rather than to names, since no name tree goes along.
export function narrowToNamedPages(source: PDFDocument, named: readonly number[]): NamedPages {
  // The output brings no tags: the structure is let go before it is walked.
  source.catalog.delete(name("StructTreeRoot"));
  const keep = new Set(named);
  // With every page named, nothing belongs to a page left behind: the copy takes what the pages
  // reach, and the output's own last pass cuts what leads outside it (a /P to a stray page copy).
  const { report, outline = [] } =
    keep.size === source.getPageCount()
      ? { report: new Report(), outline: readOutline(source, new Destinations(source), new Set()) }
      : keepPages(source, keep, { outline: "hand over" });
  explicitDestinations(source);
  const order = [...new Set(named)].sort((a, b) => a - b);
  const position = new Map(order.map((index, at) => [index, at]));
  return { named, positions: named.map((index) => position.get(index) as number), outline, report };
}

export interface PageCopy {
  // The page as the source numbered it before narrowing, and its copy in the output.
  readonly page: number;
  readonly ref: PDFRef;
}

// 2. The named pages, copied in order. A page's first copy is the one its links, bookmarks and
// widgets' /P lead to: the copier maps every reference to the source page onto it. A page named
// again is copied as a page of its own that shows the same content and annotations.
export function copyNamedPages(output: PDFDocument, source: PDFDocument, copier: PDFObjectCopier, { named, positions }: NamedPages): PageCopy[] {
  const pages = source.getPages();
  const copied = new Set<number>();
  return positions.map((page, at) => {
    const original = pages[page] as PDFPage;
    let ref: PDFRef;
    if (copied.has(page)) {
      ref = output.context.register(copier.copy(original.node));
    } else {
      ref = copier.copy(original.ref) as PDFRef;
      copied.add(page);
    }
    output.addPage(PDFPage.of(output.context.lookup(ref) as PDFPageLeaf, ref, output));
    return { page: named[at] as number, ref };
  });
}

// The copy that links and bookmarks to each source page lead to: the first, where a page was named twice.
export function firstCopies(copies: readonly PageCopy[]): Map<number, PDFRef> {
  const first = new Map<number, PDFRef>();
  for (const copy of copies) if (!first.has(copy.page)) first.set(copy.page, copy.ref);
  return first;
}

// 3. The layers (optional-content groups) the narrowed source's pages use.
export function layersUsed(source: PDFDocument): Set<PDFRef> {
  const context = source.context;
  const properties = context.lookup(source.catalog.get(name("OCProperties")));
  const groups = properties instanceof PDFDict ? context.lookup(properties.get(name("OCGs"))) : undefined;
  if (!(groups instanceof PDFArray)) return new Set();
  const reached = reachedFrom(
    context,
    source.getPages().map((page) => page.ref),
  );
  return new Set(groups.asArray().filter((group): group is PDFRef => group instanceof PDFRef && reached.has(group)));
}
