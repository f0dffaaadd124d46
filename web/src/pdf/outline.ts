// Bookmarks and destinations: reading a document's outline with the page each item leads to, and
// writing it into another document whose pages are copies of some of the source's.
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFHexString,
  PDFName,
  PDFNull,
  PDFNumber,
  PDFRef,
  PDFString,
  type PDFContext,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { UnreadablePdfError } from "./checks";
import { keyText, MAX_TREE_NODES, treeEntries } from "./trees";

// Malformed files may link outline items or destinations in circles or without end; each walk
// stops at these bounds instead of hanging. Real outlines nest a few levels, some a few dozen.
const MAX_OUTLINE_DEPTH = 1000;
const MAX_DESTINATION_HOPS = 8;

export const name = (text: string): PDFName => PDFName.of(text);

// Where a destination points: the source page and the view after it (/XYZ left top zoom, /Fit, ...).
export interface Target {
  readonly page: number;
  readonly view: readonly PDFObject[];
}

export interface OutlineNode {
  readonly item: PDFDict;
  readonly target: Target | undefined;
  readonly open: boolean;
  readonly children: readonly OutlineNode[];
}

// Resolves every form of destination against the source: explicit arrays, names looked up in the
// catalog's /Dests or its /Names /Dests tree, and dictionaries carrying one under /D.
export class Destinations {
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
        current = context.lookup(this.nameTree().get(keyText(current) ?? ""));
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
    const names = this.source.context.lookup(this.source.catalog.get(name("Names")));
    if (names instanceof PDFDict) {
      for (const { key, value } of treeEntries(this.source.context, names.get(name("Dests")), "Names")) {
        const text = keyText(this.source.context.lookup(key));
        if (text !== undefined) this.named.set(text, value);
      }
    }
    return this.named;
  }
}

// The outline items in order, each with its target; an item that points at a removed page gives its
// place to its own children.
export function readOutline(source: PDFDocument, destinations: Destinations, removed: ReadonlySet<number>): OutlineNode[] {
  const context = source.context;
  const seen = new Set<PDFDict>();
  const siblings = (first: PDFObject | undefined, depth: number): OutlineNode[] => {
    const nodes: OutlineNode[] = [];
    if (depth > MAX_OUTLINE_DEPTH) throw new UnreadablePdfError("The outline is nested too deeply.");
    for (let item = context.lookup(first); item instanceof PDFDict; item = context.lookup(item.get(name("Next")))) {
      if (seen.has(item) || seen.size >= MAX_TREE_NODES) break;
      seen.add(item);
      const children = siblings(item.get(name("First")), depth + 1);
      const destination = Destinations.of(item);
      const target = destinations.resolve(destination);
      if (target !== undefined && removed.has(target.page)) {
        // One at a time: spreading a hundred thousand children into one call overflows the stack.
        for (const child of children) nodes.push(child);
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

// Filters the actions of items that lead by action, not to a page, in place; `nodes` and their children.
export function filterOutlineActions(nodes: readonly OutlineNode[], actionOf: (action: PDFObject) => PDFObject | undefined): void {
  const pending = [...nodes];
  for (let node = pending.pop(); node !== undefined; node = pending.pop()) {
    for (const child of node.children) pending.push(child);
    const action = node.item.get(name("A"));
    if (action === undefined || node.target !== undefined) continue;
    const kept = actionOf(action);
    if (kept === undefined) node.item.delete(name("A"));
    else if (kept !== action) node.item.set(name("A"), kept);
  }
}

const isName = (value: PDFObject | undefined): boolean =>
  value instanceof PDFName || value instanceof PDFString || value instanceof PDFHexString;
const isGoTo = (step: PDFObject | undefined): boolean => step instanceof PDFDict && step.context.lookup(step.get(name("S"))) === name("GoTo");

export function destinationIn(context: PDFContext, target: Target, newPages: ReadonlyMap<number, PDFRef>): PDFArray {
  const array = PDFArray.withContext(context);
  array.push(newPages.get(target.page) ?? PDFNull);
  target.view.forEach((part) => array.push(part));
  return array;
}

// Writes the items under `parent` and answers how many of them a reader sees while `parent` is open.
export function writeItems(
  nodes: readonly OutlineNode[],
  parent: PDFDict,
  parentRef: PDFRef,
  copy: (object: PDFObject) => PDFObject,
  newPages: ReadonlyMap<number, PDFRef>,
  actionOf: (action: PDFObject) => PDFObject | undefined = (action) => action,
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
    // An item that leads by a name no tree holds is kept as it was: the name may yet be added.
    const direct = node.item.get(name("Dest"));
    const action = node.item.get(name("A"));
    if (node.target !== undefined) dict.set(name("Dest"), destinationIn(context, node.target, newPages));
    else if (direct !== undefined) {
      if (isName(context.lookup(direct))) dict.set(name("Dest"), copy(direct));
    } else if (action !== undefined) {
      const kept = actionOf(action);
      const step = context.lookup(kept);
      const leadsByName = step instanceof PDFDict && isName(context.lookup(step.get(name("D"))));
      if (kept !== undefined && (!isGoTo(step) || leadsByName)) dict.set(name("A"), copy(kept));
    }
    if (index > 0) dict.set(name("Prev"), refs[index - 1] as PDFRef);
    if (index + 1 < refs.length) dict.set(name("Next"), refs[index + 1] as PDFRef);
    const below = writeItems(node.children, dict, ref, copy, newPages, actionOf);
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

