// A PDF without some of its pages, written so that what belongs to the whole document survives:
// pdf-lib's copyPages alone keeps only the pages and drops the document information, the XMP
// metadata and the bookmarks.
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNull,
  PDFNumber,
  PDFObjectCopier,
  PDFRef,
  PDFStream,
  PDFString,
  type PDFContext,
  type PDFObject,
} from "@cantoo/pdf-lib";

// Malformed files may link outline items, name-tree nodes or destinations in circles or without
// end; each walk stops at these bounds instead of hanging.
const MAX_ITEMS = 100_000;
const MAX_DEPTH = 64;
const MAX_DESTINATION_HOPS = 8;

// Catalog entries about the whole document that mention no page.
const DOCUMENT_KEYS = ["Metadata", "Lang", "PageMode", "PageLayout", "ViewerPreferences"];

const name = (text: string): PDFName => PDFName.of(text);

// Where a destination points: the source page and the view after it (/XYZ left top zoom, /Fit, ...).
interface Target {
  readonly page: number;
  readonly view: readonly PDFObject[];
}

interface OutlineNode {
  readonly item: PDFDict;
  readonly target: Target | undefined;
  readonly open: boolean;
  readonly children: readonly OutlineNode[];
}

// Resolves every form of destination against the source: explicit arrays, names looked up in the
// catalog's /Dests or its /Names /Dests tree, and dictionaries carrying one under /D.
class Destinations {
  private named: Map<string, PDFObject> | undefined;
  private readonly pageIndex = new Map<PDFRef, number>();

  constructor(private readonly source: PDFDocument) {
    source.getPages().forEach((page, index) => this.pageIndex.set(page.ref, index));
  }

  // The destination of an outline item or a link: /Dest, or the /D of a GoTo action.
  static of(dict: PDFDict): PDFObject | undefined {
    const direct = dict.get(name("Dest"));
    if (direct !== undefined) return direct;
    const action = dict.context.lookup(dict.get(name("A")));
    if (action instanceof PDFDict && dict.context.lookup(action.get(name("S"))) === name("GoTo")) {
      return action.get(name("D"));
    }
    return undefined;
  }

  resolve(destination: PDFObject | undefined): Target | undefined {
    const context = this.source.context;
    let current = context.lookup(destination);
    for (let hop = 0; hop < MAX_DESTINATION_HOPS && current !== undefined; hop++) {
      if (current instanceof PDFArray) return this.explicit(current);
      if (current instanceof PDFDict) current = context.lookup(current.get(name("D")));
      else if (current instanceof PDFName) current = context.lookup(this.catalogDests()?.get(current));
      else if (current instanceof PDFString || current instanceof PDFHexString) {
        current = context.lookup(this.nameTree().get(keyOf(current)));
      } else return undefined;
    }
    return undefined;
  }

  private explicit(array: PDFArray): Target | undefined {
    const first = array.get(0);
    const number = this.source.context.lookup(first);
    const page =
      first instanceof PDFRef ? this.pageIndex.get(first) : number instanceof PDFNumber ? number.asNumber() : undefined;
    if (page === undefined || !Number.isInteger(page) || page < 0 || page >= this.pageIndex.size) return undefined;
    const view = array
      .asArray()
      .slice(1)
      .map((part) => this.source.context.lookup(part))
      .map((part) => (part instanceof PDFName || part instanceof PDFNumber ? part : PDFNull));
    return { page, view };
  }

  private catalogDests(): PDFDict | undefined {
    const dests = this.source.context.lookup(this.source.catalog.get(name("Dests")));
    return dests instanceof PDFDict ? dests : undefined;
  }

  private nameTree(): Map<string, PDFObject> {
    if (this.named) return this.named;
    this.named = new Map();
    const context = this.source.context;
    const names = context.lookup(this.source.catalog.get(name("Names")));
    const pending: PDFObject[] = names instanceof PDFDict ? [names.get(name("Dests")) ?? PDFNull] : [];
    const seen = new Set<PDFObject>();
    while (pending.length > 0 && seen.size < MAX_ITEMS) {
      const node = context.lookup(pending.pop());
      if (!(node instanceof PDFDict) || seen.has(node)) continue;
      seen.add(node);
      const kids = context.lookup(node.get(name("Kids")));
      if (kids instanceof PDFArray) pending.push(...kids.asArray());
      const pairs = context.lookup(node.get(name("Names")));
      const entries = pairs instanceof PDFArray ? pairs.asArray() : [];
      for (let index = 0; index + 1 < entries.length; index += 2) {
        const key = context.lookup(entries[index]);
        const value = entries[index + 1];
        if ((key instanceof PDFString || key instanceof PDFHexString) && value !== undefined) {
          this.named.set(keyOf(key), value);
        }
      }
    }
    return this.named;
  }
}

// Name-tree keys compare byte for byte, whatever their encoding in the file.
const keyOf = (text: PDFString | PDFHexString): string =>
  Array.from(text.asBytes(), (byte) => String.fromCharCode(byte)).join("");

// The outline items in order, each with its target; an item that points at a removed page gives its
// place to its own children.
function readOutline(source: PDFDocument, destinations: Destinations, removed: ReadonlySet<number>): OutlineNode[] {
  const context = source.context;
  const seen = new Set<PDFDict>();
  const siblings = (first: PDFObject | undefined, depth: number): OutlineNode[] => {
    const nodes: OutlineNode[] = [];
    for (let item = context.lookup(first); item instanceof PDFDict; item = context.lookup(item.get(name("Next")))) {
      if (seen.has(item) || seen.size >= MAX_ITEMS) break;
      seen.add(item);
      const children = depth < MAX_DEPTH ? siblings(item.get(name("First")), depth + 1) : [];
      const destination = Destinations.of(item);
      const target = destinations.resolve(destination);
      if (target !== undefined && removed.has(target.page)) {
        nodes.push(...children);
        continue;
      }
      const count = context.lookup(item.get(name("Count")));
      nodes.push({ item, target, open: count instanceof PDFNumber && count.asNumber() > 0, children });
    }
    return nodes;
  };
  const root = context.lookup(source.catalog.get(name("Outlines")));
  return root instanceof PDFDict ? siblings(root.get(name("First")), 0) : [];
}

function destinationIn(context: PDFContext, target: Target, newPages: ReadonlyMap<number, PDFRef>): PDFArray {
  const array = PDFArray.withContext(context);
  array.push(newPages.get(target.page) ?? PDFNull);
  target.view.forEach((part) => array.push(part));
  return array;
}

// Writes the items under `parent` and answers how many of them a reader sees while `parent` is open.
function writeItems(
  nodes: readonly OutlineNode[],
  parent: PDFDict,
  parentRef: PDFRef,
  copy: (object: PDFObject) => PDFObject,
  newPages: ReadonlyMap<number, PDFRef>,
): number {
  const context = parent.context;
  const refs = nodes.map(() => context.nextRef());
  let visible = 0;
  nodes.forEach((node, index) => {
    const ref = refs[index] as PDFRef;
    const dict = context.obj({ Parent: parentRef });
    for (const key of ["Title", "C", "F"]) {
      const value = node.item.get(name(key));
      if (value !== undefined) dict.set(name(key), copy(value));
    }
    const action = context.lookup(node.item.get(name("A")));
    if (node.target !== undefined) dict.set(name("Dest"), destinationIn(context, node.target, newPages));
    else if (action instanceof PDFDict && context.lookup(action.get(name("S"))) !== name("GoTo")) {
      dict.set(name("A"), copy(action));
    }
    if (index > 0) dict.set(name("Prev"), refs[index - 1] as PDFRef);
    if (index + 1 < refs.length) dict.set(name("Next"), refs[index + 1] as PDFRef);
    const below = writeItems(node.children, dict, ref, copy, newPages);
    if (node.children.length > 0) dict.set(name("Count"), PDFNumber.of(node.open ? below : -below));
    context.assign(ref, dict);
    visible += 1 + (node.open ? below : 0);
  });
  if (refs.length > 0) {
    parent.set(name("First"), refs[0] as PDFRef);
    parent.set(name("Last"), refs[refs.length - 1] as PDFRef);
  }
  return visible;
}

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
