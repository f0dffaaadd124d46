// A PDF without some of its pages. It is the loaded document itself with those pages taken out, so
// that everything of it that belongs to the whole (document information, metadata, forms,
// attachments, tags, layers, page labels, and entries no list names) stays as it was; what led
// to a removed page is pruned, and nothing of a removed page is written.
import { PDFDocument } from "@cantoo/pdf-lib";
import { keepPages } from "./belonging";
import { checkedPageCount } from "./checks";
import type { Report } from "./report";

export async function withoutPages(
  source: Uint8Array,
  removed: ReadonlySet<number>,
): Promise<{ bytes: Uint8Array; pageCount: number; report: Report }> {
  // By default pdf-lib stamps its own Producer, Creator and dates into the document information
  // on loading, and they would replace the source's.
  const doc = await PDFDocument.load(source, { parseSpeed: Number.POSITIVE_INFINITY, updateMetadata: false });
  checkedPageCount(doc);
  const keep = new Set(doc.getPageIndices().filter((index) => !removed.has(index)));
  const { report } = keepPages(doc, keep);
  const bytes = await doc.save({ objectsPerTick: Number.POSITIVE_INFINITY, addDefaultPage: false, updateFieldAppearances: false });
  return { bytes, pageCount: keep.size, report };
}
