// Copying some pages of a document into another without what belongs to the pages left behind.
//
// pdf-lib's copyPages follows every reference it meets. A link or an annotation's /P names a page
// by reference, a form field's other widgets sit on other pages, an action's /Next chain goes
// anywhere: each would drag a page that was not asked for (with its content) into the new file.
// Links that lead to copied pages are taken off the source before copying and set again on the
// copies; after all copying, whatever still leads to a page outside the new page tree is cut.
import { PDFArray, PDFDict, PDFName, PDFNull, PDFRef, PDFStream, type PDFDocument, type PDFObject } from "@cantoo/pdf-lib";
import { Destinations, destinationIn, name, type Target } from "./outline";

export interface LinkFix {
  // The source page whose annotation this is, and its place in that page's /Annots.
  readonly page: number;
  readonly index: number;
  readonly target: Target | undefined;
  readonly hadDestination: boolean;
  readonly hadPage: boolean;
}

// Takes the destinations and /P entries off the annotations of the source pages `pages`, so that
// copying them copies no other page, and answers what to set again on their copies.
export function detachAnnotations(source: PDFDocument, pages: Iterable<number>, destinations: Destinations): LinkFix[] {
  const context = source.context;
  const fixes: LinkFix[] = [];
  for (const page of new Set(pages)) {
    const annots = context.lookup(source.getPage(page).node.get(name("Annots")));
    (annots instanceof PDFArray ? annots.asArray() : []).forEach((entry, index) => {
      const annot = context.lookup(entry);
      if (!(annot instanceof PDFDict)) return;
      const destination = Destinations.of(annot);
      const hadPage = annot.has(name("P"));
      if (destination === undefined && !hadPage) return;
      const target = destinations.resolve(destination);
      fixes.push({ page, index, target, hadDestination: destination !== undefined, hadPage });
      annot.delete(name("P"));
      if (destination !== undefined) annot.delete(annot.has(name("Dest")) ? name("Dest") : name("A"));
    });
  }
  return fixes;
}

// The copy that links and bookmarks to each source page lead to: the first, where a page was named twice.
export function firstCopies(copies: readonly { readonly page: number; readonly ref: PDFRef }[]): Map<number, PDFRef> {
  const first = new Map<number, PDFRef>();
  for (const copy of copies) if (!first.has(copy.page)) first.set(copy.page, copy.ref);
  return first;
}

// Sets the fixes on the copies: `copies` lists each copy of a source page (a page named twice has
// two), `newPages` the copy that a destination of a source page leads to. A link to a page that
// was not copied would lead nowhere, or to the wrong page: it goes.
export function reattachAnnotations(
  output: PDFDocument,
  fixes: readonly LinkFix[],
  copies: readonly { readonly page: number; readonly ref: PDFRef }[],
  newPages: ReadonlyMap<number, PDFRef>,
): void {
  const context = output.context;
  const fixesOf = new Map<number, LinkFix[]>();
  for (const fix of fixes) fixesOf.set(fix.page, [...(fixesOf.get(fix.page) ?? []), fix]);
  for (const copy of copies) {
    const page = context.lookup(copy.ref);
    const annots = page instanceof PDFDict ? context.lookup(page.get(name("Annots"))) : undefined;
    if (!(annots instanceof PDFArray)) continue;
    const dead: number[] = [];
    for (const fix of fixesOf.get(copy.page) ?? []) {
      const annot = context.lookup(annots.get(fix.index));
      if (!(annot instanceof PDFDict)) continue;
      if (fix.hadPage) annot.set(name("P"), copy.ref);
      if (fix.target !== undefined && newPages.has(fix.target.page)) {
        annot.set(name("Dest"), destinationIn(context, fix.target, newPages));
      } else if (fix.hadDestination) {
        dead.push(fix.index);
      }
    }
    // Last index first, so that the others stay put.
    dead.sort((a, b) => b - a).forEach((index) => annots.remove(index));
  }
}

// The page tree's own nodes: its root, its inner nodes and its pages.
function pageTreeNodes(output: PDFDocument): Set<PDFObject> {
  const context = output.context;
  const root = output.catalog.Pages();
  const nodes = new Set<PDFObject>([root]);
  const pending: PDFObject[] = [root];
  for (let node = pending.pop(); node !== undefined; node = pending.pop()) {
    const kids = node instanceof PDFDict ? context.lookup(node.get(name("Kids"))) : undefined;
    for (const kid of kids instanceof PDFArray ? kids.asArray() : []) {
      const object = context.lookup(kid);
      if (object === undefined || nodes.has(object)) continue;
      nodes.add(object);
      pending.push(object);
    }
  }
  return nodes;
}

// Everything that leads to a page outside the output's page tree: such pages themselves (brought
// by a reference copyPages followed, or left behind by a removal) and the annotations and beads
// that sit on them (/P), besides what the caller took out itself.
function strayObjects(output: PDFDocument, gone: ReadonlySet<PDFRef>): Set<PDFRef> {
  const context = output.context;
  const own = pageTreeNodes(output);
  const stray = new Set<PDFRef>(gone);
  const objects = context.enumerateIndirectObjects();
  for (const [ref, object] of objects) {
    if (!(object instanceof PDFDict) || own.has(object)) continue;
    const type = context.lookup(object.get(name("Type")));
    if (type === name("Page") || type === name("Pages")) stray.add(ref);
  }
  if (stray.size === 0) return stray;
  for (const [ref, object] of objects) {
    const page = object instanceof PDFDict ? object.get(name("P")) : undefined;
    if (page instanceof PDFRef && stray.has(page) && !own.has(object)) stray.add(ref);
  }
  return stray;
}

// A destination names its page first, its view after: there the page becomes null, so the
// destination is inert rather than shifted. From any other array a stray entry is taken out.
const isDestination = (array: PDFArray): boolean => array.size() > 1 && array.get(1) instanceof PDFName;

// The leaves of name and number trees hold keys and values in turn: a stray value goes with its key.
const PAIRED = [name("Names"), name("Nums")];

// Cuts every reference to a stray object (and to `gone`) and drops what nothing reachable from the
// trailer names, so that no byte of a page left behind is written.
export function dropUnreachable(output: PDFDocument, gone: ReadonlySet<PDFRef> = new Set()): void {
  const context = output.context;
  const stray = strayObjects(output, gone);
  const isStray = (value: PDFObject | undefined): boolean => value instanceof PDFRef && stray.has(value);
  const paired = new Set<PDFArray>();
  const reached = new Set<PDFRef>();
  const pending: PDFObject[] = [context.trailerInfo.Root ?? PDFNull, context.trailerInfo.Info ?? PDFNull];
  for (let object = pending.pop(); object !== undefined; object = pending.pop()) {
    if (object instanceof PDFRef) {
      if (reached.has(object)) continue;
      reached.add(object);
      const target = context.lookup(object);
      if (target !== undefined) pending.push(target);
    } else if (object instanceof PDFDict) {
      for (const [key, value] of object.entries()) {
        if (isStray(value)) {
          object.delete(key);
          continue;
        }
        const array = PAIRED.includes(key) ? context.lookup(value) : undefined;
        if (array instanceof PDFArray) paired.add(array);
        pending.push(value);
      }
    } else if (object instanceof PDFArray) {
      const pairs = paired.has(object);
      for (let index = object.size() - 1; index >= 0; index--) {
        const value = object.get(index);
        if (!isStray(value)) pending.push(value);
        else if (pairs && index % 2 === 1) {
          object.remove(index);
          object.remove(index - 1);
          index--;
        } else if (index === 0 && isDestination(object)) object.set(0, PDFNull);
        else object.remove(index);
      }
    } else if (object instanceof PDFStream) {
      pending.push(object.dict);
    }
  }
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (!reached.has(ref)) context.delete(ref);
  }
}
