// A PDF without some of its pages, written so that what belongs to the whole document survives:
// pdf-lib's copyPages alone keeps only the pages and drops the document information, the XMP
// metadata and the bookmarks.
import { PDFDocument, PDFNumber, PDFObjectCopier, PDFRef, type PDFObject } from "@cantoo/pdf-lib";
import { Destinations, name, readOutline, writeItems } from "./outline";
import { detachAnnotations, dropUnreachable, reattachAnnotations } from "./pageCopies";

// Catalog entries about the whole document that mention no page.
const DOCUMENT_KEYS = ["Metadata", "Lang", "PageMode", "PageLayout", "ViewerPreferences"];

export async function withoutPages(
  source: Uint8Array,
  removed: ReadonlySet<number>,
): Promise<{ bytes: Uint8Array; pageCount: number }> {
  // By default pdf-lib stamps its own Producer, Creator and dates into the document information,
  // on loading as well as on creating, and they would replace the source's.
  const input = await PDFDocument.load(source, { parseSpeed: Number.POSITIVE_INFINITY, updateMetadata: false });
  const output = await PDFDocument.create({ updateMetadata: false });
  const kept = input.getPageIndices().filter((index) => !removed.has(index));
  const destinations = new Destinations(input);
  const outline = readOutline(input, destinations, removed);
  const fixes = detachAnnotations(input, kept, destinations);

  const pages = await output.copyPages(input, kept);
  const newPages = new Map<number, PDFRef>();
  const copies = pages.map((page, position) => {
    output.addPage(page);
    newPages.set(kept[position] as number, page.ref);
    return { page: kept[position] as number, ref: page.ref };
  });
  reattachAnnotations(output, fixes, copies, newPages);

  const copier = PDFObjectCopier.for(input.context, output.context);
  const copy = (object: PDFObject): PDFObject => copier.copy(object);
  const info = input.context.trailerInfo.Info;
  if (info !== undefined) {
    const copied = copy(info);
    output.context.trailerInfo.Info = copied instanceof PDFRef ? copied : output.context.register(copied);
  }
  for (const key of DOCUMENT_KEYS) {
    const value = input.catalog.get(name(key));
    if (value !== undefined) output.catalog.set(name(key), copy(value));
  }
  if (outline.length > 0) {
    const root = output.context.obj({ Type: "Outlines" });
    const rootRef = output.context.register(root);
    root.set(name("Count"), PDFNumber.of(writeItems(outline, root, rootRef, copy, newPages)));
    output.catalog.set(name("Outlines"), rootRef);
  }
  dropUnreachable(output);
  const bytes = await output.save({ objectsPerTick: Number.POSITIVE_INFINITY });
  return { bytes, pageCount: pages.length };
}
