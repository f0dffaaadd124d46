// What the page demands of a file before it calls it a PDF. pdf-lib is lenient: it "loads" a file
// cut off after its header and reports 0 pages, and a page tree that loops sends its traversal
// round for good. Such files must fail where they are opened, not later in every operation.
import { PDFArray, PDFDict, PDFName, PDFPageLeaf, PDFPageTree, type PDFDocument } from "@cantoo/pdf-lib";

// A file that opens but cannot be worked on: no catalog, no page tree, no page, or a tree that
// loops or shares its nodes. The page reports it by the file's name.
export class UnreadablePdfError extends Error {}

// Far more nodes than any real document's trees hold together (its page tree, its name and number
// trees, its fields, its structure, its outline); a file claiming more is refused before it costs much.
export const MAX_TREE_NODES = 2_000_000;

// The number of pages, counted the way pdf-lib counts them (leaves under page-tree nodes), after
// proving that its own traversal will end: every node is reached once, through arrays of kids.
export function checkedPageCount(document: PDFDocument): number {
  const context = document.context;
  const catalog = context.lookup(context.trailerInfo.Root);
  if (!(catalog instanceof PDFDict)) {
    throw new UnreadablePdfError("The document has no catalog.");
  }
  const root = context.lookup(catalog.get(PDFName.of("Pages")));
  if (!(root instanceof PDFPageTree)) {
    throw new UnreadablePdfError("The document has no page tree.");
  }
  const seen = new Set<PDFDict>([root]);
  const pending: PDFPageTree[] = [root];
  let pages = 0;
  for (let node = pending.pop(); node !== undefined; node = pending.pop()) {
    const kids = context.lookup(node.get(PDFName.of("Kids")));
    if (!(kids instanceof PDFArray)) {
      throw new UnreadablePdfError("A page-tree node has no kids.");
    }
    for (let index = 0; index < kids.size(); index++) {
      const kid = context.lookup(kids.get(index));
      if (!(kid instanceof PDFDict)) {
        continue;
      }
      if (seen.has(kid) || seen.size >= MAX_TREE_NODES) {
        throw new UnreadablePdfError("The page tree loops.");
      }
      seen.add(kid);
      if (kid instanceof PDFPageTree) {
        pending.push(kid);
      } else if (kid instanceof PDFPageLeaf) {
        pages += 1;
      }
    }
  }
  if (pages === 0 || document.getPageCount() !== pages) {
    throw new UnreadablePdfError("The document has no pages.");
  }
  return pages;
}

// Errors the script engine raises itself (a property of undefined, a call stack overflowed) mean
// pdf-lib met a structure it did not expect: the file is damaged, and the engine's text would
// tell the user nothing. pdf-lib's own errors name what it could not read and are kept.
const ENGINE_ERRORS = [TypeError, RangeError, ReferenceError, SyntaxError];

export const isUnreadable = (failure: unknown): boolean =>
  failure instanceof UnreadablePdfError || ENGINE_ERRORS.some((kind) => failure instanceof kind);
