// A PDF without some of its pages, written so that what belongs to the whole document survives:
// pdf-lib's copyPages alone keeps only the pages and drops the document information, the XMP
// metadata and the bookmarks.
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFNull,
  PDFNumber,
  PDFObjectCopier,
  PDFRef,
  PDFStream,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { Destinations, destinationIn, name, readOutline, writeItems, type Target } from "./outline";

// Catalog entries about the whole document that mention no page.
const DOCUMENT_KEYS = ["Metadata", "Lang", "PageMode", "PageLayout", "ViewerPreferences"];

interface LinkFix {
  readonly position: number;
  readonly index: number;
  readonly target: Target | undefined;
  readonly hadDestination: boolean;
  readonly hadPage: boolean;
}

// Links and an annotation's /P name pages by reference, and copyPages would drag the page they name
// (removed or not) into the new file. They are taken off the source's annotations before copying
// and set again afterwards on the copies, which keep the order of the /Annots arrays.
function detachAnnotations(source: PDFDocument, kept: readonly number[], destinations: Destinations): LinkFix[] {
  const context = source.context;
  const fixes: LinkFix[] = [];
  kept.forEach((page, position) => {
    const annots = context.lookup(source.getPage(page).node.get(name("Annots")));
    (annots instanceof PDFArray ? annots.asArray() : []).forEach((entry, index) => {
      const annot = context.lookup(entry);
      if (!(annot instanceof PDFDict)) return;
      const destination = Destinations.of(annot);
      const hadPage = annot.has(name("P"));
      if (destination === undefined && !hadPage) return;
      const target = destinations.resolve(destination);
      fixes.push({ position, index, target, hadDestination: destination !== undefined, hadPage });
      annot.delete(name("P"));
      if (destination !== undefined) annot.delete(annot.has(name("Dest")) ? name("Dest") : name("A"));
    });
  });
  return fixes;
}

function reattachAnnotations(
  output: PDFDocument,
  fixes: readonly LinkFix[],
  newPages: ReadonlyMap<number, PDFRef>,
): void {
  const context = output.context;
  const dead = new Map<number, number[]>();
  for (const fix of fixes) {
    const page = output.getPage(fix.position);
    const annots = context.lookup(page.node.get(name("Annots")));
    const annot = annots instanceof PDFArray ? context.lookup(annots.get(fix.index)) : undefined;
    if (!(annot instanceof PDFDict)) continue;
    if (fix.hadPage) annot.set(name("P"), page.ref);
    if (fix.target !== undefined && newPages.has(fix.target.page)) {
      annot.set(name("Dest"), destinationIn(context, fix.target, newPages));
    } else if (fix.hadDestination) {
      dead.set(fix.position, [...(dead.get(fix.position) ?? []), fix.index]);
    }
  }
  // A link to a removed page would lead nowhere: it goes, last index first so the others stay put.
  for (const [position, indices] of dead) {
    const annots = context.lookup(output.getPage(position).node.get(name("Annots")));
    if (annots instanceof PDFArray) indices.sort((a, b) => b - a).forEach((index) => annots.remove(index));
  }
}

// copyPages follows every reference it meets, so a form field's other widgets or an article thread
// can bring in pages that are not part of the new page tree, removed ones with their content.
// References to such stray pages become null, and what nothing reachable names is not written.
function dropUnreachable(output: PDFDocument): void {
  const context = output.context;
  const own = new Set<PDFObject>([output.catalog.Pages(), ...output.getPages().map((page) => page.node)]);
  const isStrayPage = (value: PDFObject): boolean => {
    const target = value instanceof PDFRef ? context.lookup(value) : undefined;
    if (!(target instanceof PDFDict) || own.has(target)) return false;
    const type = context.lookup(target.get(name("Type")));
    return type === name("Page") || type === name("Pages");
  };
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
        if (isStrayPage(value)) object.delete(key);
        else pending.push(value);
      }
    } else if (object instanceof PDFArray) {
      object.asArray().forEach((value, index) => {
        if (isStrayPage(value)) object.set(index, PDFNull);
        else pending.push(value);
      });
    } else if (object instanceof PDFStream) {
      pending.push(object.dict);
    }
  }
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (!reached.has(ref)) context.delete(ref);
  }
}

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
  pages.forEach((page, position) => {
    output.addPage(page);
    newPages.set(kept[position] as number, page.ref);
  });
  reattachAnnotations(output, fixes, newPages);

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
