// What keeps an object in a document. An object stays when the document's roots (the trailer's
// catalog and information) reach it through owning references; a page stays only where the page
// tree lists it. Back-references (an annotation's /P, /Parent in the page, field and outline trees,
// a structure element's /P and /Pg, an object reference's /Obj, /IRT, a bead's /P, /T and /V, the
// outline's /Prev and /Last) keep nothing alive and condemn nothing: once the kept set is known,
// each that leads to something dropped is re-pointed (an annotation's /P, to the page that lists
// it) or taken out, and the object holding it stays.
import {
  PDFArray,
  PDFDict,
  PDFName,
  PDFNull,
  PDFPageLeaf,
  PDFPageTree,
  PDFRef,
  PDFStream,
  type PDFContext,
  type PDFDocument,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { name } from "./outline";
import type { Report } from "./report";

const BACK_KEYS = new Set(["Parent", "P", "Pg", "Obj", "IRT", "Prev", "Last"].map(name));
// A bead's /T names its thread and /V the bead before it; elsewhere /T is a title and /V a value.
const BEAD_BACK_KEYS = new Set(["T", "V"].map(name));
// A media rendition's /P holds its play parameters, which it owns.
const MEDIA_RENDITION = name("MR");

const isBead = (dict: PDFDict): boolean =>
  dict.get(name("Type")) === name("Bead") || (dict.has(name("N")) && dict.has(name("V")) && dict.has(name("R")));

export function isBackReference(holder: PDFDict, key: PDFName): boolean {
  if (BACK_KEYS.has(key)) return !(key === name("P") && holder.get(name("S")) === MEDIA_RENDITION);
  return BEAD_BACK_KEYS.has(key) && isBead(holder);
}

const isPageNode = (object: PDFObject | undefined): boolean => object instanceof PDFPageLeaf || object instanceof PDFPageTree;

// The objects `roots` reach through owning references; each object is met once, whatever links to it.
export function reachedFrom(context: PDFContext, roots: readonly PDFObject[]): Set<PDFRef> {
  const reached = new Set<PDFRef>();
  const pending: PDFObject[] = [];
  const follow = (value: PDFObject, holder: PDFDict | undefined, key: PDFName | undefined): void => {
    if (holder !== undefined && key !== undefined && isBackReference(holder, key)) return;
    if (value instanceof PDFRef) {
      if (reached.has(value)) return;
      const target = context.lookup(value);
      reached.add(value);
      if (target !== undefined) pending.push(target);
    } else pending.push(value);
  };
  for (const root of roots) follow(root, undefined, undefined);
  for (let object = pending.pop(); object !== undefined; object = pending.pop()) {
    if (object instanceof PDFDict) for (const [key, value] of object.entries()) follow(value, object, key);
    else if (object instanceof PDFArray) for (const value of object.asArray()) follow(value, undefined, undefined);
    else if (object instanceof PDFStream) pending.push(object.dict);
  }
  return reached;
}

// Keeps the entries `keep` answers true for, in order, without quadratic removal from the middle.
export function filterArray(array: PDFArray, keep: (entry: PDFObject, index: number) => boolean): number {
  const entries = array.asArray();
  const kept = entries.filter((entry, index) => keep(entry, index));
  if (kept.length === entries.length) return 0;
  while (array.size() > 0) array.remove(array.size() - 1);
  for (const entry of kept) array.push(entry);
  return entries.length - kept.length;
}

// The page tree's own nodes: its root, its inner nodes and its pages.
function pageTreeRefs(doc: PDFDocument): Set<PDFRef> {
  const context = doc.context;
  const refs = new Set<PDFRef>();
  const root = doc.catalog.get(name("Pages"));
  const pending: PDFObject[] = root === undefined ? [] : [root];
  for (let entry = pending.pop(); entry !== undefined; entry = pending.pop()) {
    if (entry instanceof PDFRef) {
      if (refs.has(entry)) continue;
      refs.add(entry);
    }
    const node = context.lookup(entry);
    const kids = node instanceof PDFPageTree ? context.lookup(node.get(name("Kids"))) : undefined;
    if (kids instanceof PDFArray) pending.push(...kids.asArray());
  }
  return refs;
}

// A destination names its page first: there a dropped page becomes null, so that the destination
// is inert rather than shifted.
const DESTINATION_KEYS = new Set([name("D"), name("Dest")]);
// The leaves of name and number trees hold keys and values in turn: a dropped value goes with its key.
const PAIR_KEYS = new Set([name("Names"), name("Nums")]);

// Cuts every owning reference to `gone` and to pages outside the page tree, re-points or removes the
// back-references into what is dropped, and deletes every object the roots no longer reach. What the
// cut takes that no earlier rule named is counted as "references" in `report`.
export function keepReachable(doc: PDFDocument, gone: ReadonlySet<PDFRef>, report: Report, options = { deleteUnreached: true }): void {
  const context = doc.context;
  const tree = pageTreeRefs(doc);
  const isGone = (value: PDFObject | undefined): boolean =>
    value instanceof PDFRef && (gone.has(value) || (!tree.has(value) && isPageNode(context.lookup(value))));
  // Cut first, over everything the roots reach through any reference, so that nothing reached
  // only through what is dropped is visited.
  const roots = [context.trailerInfo.Root, context.trailerInfo.Info].filter((root): root is PDFRef => root instanceof PDFRef);
  const seen = new Set<PDFObject>();
  const pending: [PDFObject, PDFName | undefined][] = roots.map((root) => [root, undefined]);
  const backReferences: [PDFDict, PDFName][] = [];
  for (let next = pending.pop(); next !== undefined; next = pending.pop()) {
    const [object, via] = next;
    if (object instanceof PDFRef) {
      if (seen.has(object)) continue;
      seen.add(object);
      const target = context.lookup(object);
      if (target !== undefined) pending.push([target, via]);
    } else if (object instanceof PDFDict) {
      if (seen.has(object)) continue;
      seen.add(object);
      for (const [key, value] of object.entries()) {
        if (isBackReference(object, key)) {
          if (value instanceof PDFRef) backReferences.push([object, key]);
          else pending.push([value, key]);
        } else if (isGone(value)) {
          object.delete(key);
          report.add("references");
        } else pending.push([value, key]);
      }
    } else if (object instanceof PDFArray) {
      if (seen.has(object)) continue;
      seen.add(object);
      const pairs = via !== undefined && PAIR_KEYS.has(via);
      if (via !== undefined && DESTINATION_KEYS.has(via) && isGone(object.get(0))) {
        object.set(0, PDFNull);
        report.add("references");
      }
      const values = object.asArray();
      let cut: Set<number> | undefined;
      values.forEach((value, index) => {
        if (!isGone(value)) return;
        cut ??= new Set();
        cut.add(index);
        if (pairs) cut.add(index - (index % 2));
      });
      if (cut !== undefined) {
        const dropped = cut;
        report.add("references", filterArray(object, (_, index) => !dropped.has(index)));
      }
      for (const value of cut === undefined ? values : object.asArray()) pending.push([value, undefined]);
    } else if (object instanceof PDFStream) {
      pending.push([object.dict, undefined]);
    }
  }

  // What the cut walk entered is what the roots still reach: it followed owning references only,
  // and never a cut one.
  const reached = new Set([...seen].filter((object): object is PDFRef => object instanceof PDFRef));
  const onPages = annotationPages(doc);
  for (const [holder, key] of backReferences) {
    const value = holder.get(key);
    if (value instanceof PDFRef && reached.has(value) && !isGone(value)) continue;
    const page = key === name("P") ? onPages.get(holder) : undefined;
    if (page !== undefined) holder.set(key, page);
    else holder.delete(key);
  }
  // An annotation's /P names the page that lists it, even where the file said otherwise.
  for (const [annot, page] of onPages) if (annot.has(name("P")) && annot.get(name("P")) !== page) annot.set(name("P"), page);

  if (!options.deleteUnreached) return;
  let dropped = 0;
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (reached.has(ref)) continue;
    context.delete(ref);
    dropped++;
  }
  report.add("objects", dropped);
}

// Each annotation of the pages, with the first page that lists it.
function annotationPages(doc: PDFDocument): Map<PDFDict, PDFRef> {
  const context = doc.context;
  const pages = new Map<PDFDict, PDFRef>();
  for (const page of doc.getPages()) {
    const annots = context.lookup(page.node.get(name("Annots")));
    for (const entry of annots instanceof PDFArray ? annots.asArray() : []) {
      const annot = context.lookup(entry);
      if (annot instanceof PDFDict && !pages.has(annot)) pages.set(annot, page.ref);
    }
  }
  return pages;
}
