// A PDF without some of its pages. It is the loaded document itself with those pages taken out, so
// that everything of it that belongs to the whole (document information, metadata, forms,
// attachments, tags, layers, page labels, and entries no list names) stays as it was; what led
// to a removed page is pruned, and nothing of a removed page is written.
import { PDFDocument, PDFNumber, PDFRef, type PDFObject } from "@cantoo/pdf-lib";
import { Destinations, name, readOutline, writeItems } from "./outline";
import { dropUnreachable } from "./pageCopies";
import { checkedPageCount } from "./checks";
import {
  prunePageTree,
  pruneDestinations,
  pruneFields,
  pruneStructure,
  pruneThreads,
  rebasePageLabels,
  removeAnnotationsOf,
  removeLinksToRemovedPages,
  type Removal,
} from "./pruning";

export async function withoutPages(
  source: Uint8Array,
  removed: ReadonlySet<number>,
): Promise<{ bytes: Uint8Array; pageCount: number }> {
  // By default pdf-lib stamps its own Producer, Creator and dates into the document information
  // on loading, and they would replace the source's.
  const doc = await PDFDocument.load(source, { parseSpeed: Number.POSITIVE_INFINITY, updateMetadata: false });
  checkedPageCount(doc);
  const pages = doc.getPages().map((page) => page.ref);
  const kept = doc.getPageIndices().filter((index) => !removed.has(index));
  const removal: Removal = { pages: new Set(pages.filter((_, index) => removed.has(index))), gone: new Set() };
  for (const page of removal.pages) removal.gone.add(page);

  const destinations = new Destinations(doc);
  const outline = readOutline(doc, destinations, removed);
  removeAnnotationsOf(doc, removal);
  removeLinksToRemovedPages(doc, destinations, removed, removal);
  pruneFields(doc, removal);
  pruneStructure(doc, removal);
  pruneDestinations(doc, destinations, removed);
  pruneThreads(doc, removal);
  rebasePageLabels(doc, kept);
  prunePageTree(doc, removal);

  // The outline is written anew: items of removed pages give their place to their children.
  const newPages = new Map(kept.map((index) => [index, pages[index] as PDFRef]));
  const identity = (object: PDFObject): PDFObject => object;
  doc.catalog.delete(name("Outlines"));
  if (outline.length > 0) {
    const root = doc.context.obj({ Type: "Outlines" });
    const rootRef = doc.context.register(root);
    root.set(name("Count"), PDFNumber.of(writeItems(outline, root, rootRef, identity, newPages)));
    doc.catalog.set(name("Outlines"), rootRef);
  }
  dropUnreachable(doc, removal.gone);
  const bytes = await doc.save({ objectsPerTick: Number.POSITIVE_INFINITY, addDefaultPage: false, updateFieldAppearances: false });
  return { bytes, pageCount: kept.length };
}
