// Taking pages out of a loaded document: what pointed at them goes with them. Each step edits the
// document in place and records in `gone` what it took out, so that the last pass cuts every
// remaining reference to it and nothing of a removed page is written.
import {
  PDFArray,
  PDFDict,
  PDFName,
  PDFNumber,
  PDFPageLeaf,
  PDFPageTree,
  PDFRef,
  type PDFContext,
  type PDFDocument,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { Destinations, name } from "./outline";
import { UnreadablePdfError } from "./checks";
import { MAX_TREE_DEPTH, MAX_TREE_NODES, pruneTree, treeEntries } from "./trees";

// Tagged documents nest their structure far deeper than name trees, but not without end.
const MAX_STRUCTURE_DEPTH = 512;

export interface Removal {
  // The source's pages that are taken out.
  readonly pages: ReadonlySet<PDFRef>;
  // Everything taken out so far: those pages, their annotations, fields, structure elements, beads.
  readonly gone: Set<PDFRef>;
}

const arrayOf = (context: PDFContext, value: PDFObject | undefined): PDFObject[] => {
  const object = context.lookup(value);
  return object instanceof PDFArray ? object.asArray() : object === undefined ? [] : [value as PDFObject];
};

// The annotations of the removed pages (those a kept page shows too stay).
export function removeAnnotationsOf(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const kept = new Set<PDFObject>();
  const pages = doc.getPages();
  for (const page of pages) {
    if (!removal.pages.has(page.ref)) for (const annot of arrayOf(context, page.node.get(name("Annots")))) kept.add(annot);
  }
  for (const page of pages) {
    if (!removal.pages.has(page.ref)) continue;
    for (const annot of arrayOf(context, page.node.get(name("Annots")))) {
      if (annot instanceof PDFRef && !kept.has(annot)) removal.gone.add(annot);
    }
  }
}

// Links of kept pages that lead to a removed page: they would lead nowhere.
export function removeLinksToRemovedPages(doc: PDFDocument, destinations: Destinations, removed: ReadonlySet<number>, removal: Removal): void {
  const context = doc.context;
  doc.getPages().forEach((page, index) => {
    if (removed.has(index)) return;
    const annots = context.lookup(page.node.get(name("Annots")));
    if (!(annots instanceof PDFArray)) return;
    for (let position = annots.size() - 1; position >= 0; position--) {
      const entry = annots.get(position);
      const annot = context.lookup(entry);
      if (!(annot instanceof PDFDict)) continue;
      const target = destinations.resolve(Destinations.of(annot));
      if (target === undefined || !removed.has(target.page)) continue;
      annots.remove(position);
      if (entry instanceof PDFRef) removal.gone.add(entry);
    }
  });
}

// Form fields: a widget of a removed page leaves its field, and a field left without widgets (or a
// parent without kids) leaves the form.
export function pruneFields(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const form = context.lookup(doc.catalog.get(name("AcroForm")));
  if (!(form instanceof PDFDict)) return;
  const seen = new Set<PDFDict>();
  const keep = (entry: PDFObject, depth: number): boolean => {
    if (entry instanceof PDFRef && removal.gone.has(entry)) return false;
    const field = context.lookup(entry);
    if (!(field instanceof PDFDict)) return true;
    if (seen.has(field) || seen.size >= MAX_TREE_NODES) throw new UnreadablePdfError("The form's fields loop.");
    if (depth > MAX_TREE_DEPTH) throw new UnreadablePdfError("The form's fields are nested too deeply.");
    seen.add(field);
    const page = field.get(name("P"));
    if (page instanceof PDFRef && removal.pages.has(page) && field.get(name("Subtype")) === name("Widget")) return false;
    const kids = context.lookup(field.get(name("Kids")));
    if (!(kids instanceof PDFArray) || kids.size() === 0) return true;
    pruneArray(kids, (kid) => keep(kid, depth + 1), removal);
    return kids.size() > 0;
  };
  const fields = context.lookup(form.get(name("Fields")));
  if (fields instanceof PDFArray) pruneArray(fields, (field) => keep(field, 0), removal);
}

// Takes out the entries `keep` refuses, recording those that are objects of their own.
function pruneArray(array: PDFArray, keep: (entry: PDFObject) => boolean, removal: Removal): void {
  for (let index = array.size() - 1; index >= 0; index--) {
    const entry = array.get(index);
    if (keep(entry)) continue;
    array.remove(index);
    if (entry instanceof PDFRef) removal.gone.add(entry);
  }
}

// The structure tree: marked content and annotations of removed pages leave their elements, an
// element left with no content leaves the tree, and the parent tree forgets the removed pages.
export function pruneStructure(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const root = context.lookup(doc.catalog.get(name("StructTreeRoot")));
  if (!(root instanceof PDFDict)) return;
  const seen = new Set<PDFDict>();
  const onRemovedPage = (page: PDFObject | undefined): boolean => page instanceof PDFRef && removal.pages.has(page);

  // Whether an element keeps any content; `page` is the page its marked content sits on.
  const keepElement = (element: PDFDict, inherited: PDFObject | undefined, depth: number): boolean => {
    if (seen.has(element) || seen.size >= MAX_TREE_NODES) throw new UnreadablePdfError("The structure tree loops.");
    if (depth > MAX_STRUCTURE_DEPTH) throw new UnreadablePdfError("The structure tree is nested too deeply.");
    seen.add(element);
    const page = element.get(name("Pg")) ?? inherited;
    const content = element.get(name("K"));
    if (content === undefined) return true;
    const keepKid = (kid: PDFObject): boolean => {
      if (kid instanceof PDFRef && removal.gone.has(kid)) return false;
      const value = context.lookup(kid);
      if (value instanceof PDFNumber) return !onRemovedPage(page);
      if (!(value instanceof PDFDict)) return true;
      const type = value.get(name("Type"));
      const own = value.get(name("Pg")) ?? page;
      if (type === name("MCR")) return !onRemovedPage(own);
      if (type === name("OBJR")) {
        const target = value.get(name("Obj"));
        return !onRemovedPage(own) && !(target instanceof PDFRef && removal.gone.has(target));
      }
      return keepElement(value, page, depth + 1);
    };
    const kids = context.lookup(content);
    if (kids instanceof PDFArray) {
      if (kids.size() === 0) return true;
      pruneArray(kids, keepKid, removal);
      return kids.size() > 0;
    }
    return keepKid(content);
  };

  const top = context.lookup(root.get(name("K")));
  if (top instanceof PDFArray) pruneArray(top, (kid) => keepTop(kid), removal);
  else if (top instanceof PDFDict && !keepElement(top, undefined, 0)) {
    const entry = root.get(name("K"));
    root.delete(name("K"));
    if (entry instanceof PDFRef) removal.gone.add(entry);
  }
  function keepTop(kid: PDFObject): boolean {
    const element = context.lookup(kid);
    return !(element instanceof PDFDict) || keepElement(element, undefined, 0);
  }

  // The parent tree's entries of the removed pages' marked content and annotations.
  const parentKeys = new Set<number>();
  const keyOf = (holder: PDFObject | undefined, key: string): void => {
    const dict = context.lookup(holder);
    const value = dict instanceof PDFDict ? context.lookup(dict.get(name(key))) : undefined;
    if (value instanceof PDFNumber) parentKeys.add(value.asNumber());
  };
  for (const page of removal.pages) keyOf(page, "StructParents");
  for (const ref of removal.gone) keyOf(ref, "StructParent");
  pruneTree(context, root.get(name("ParentTree")), "Nums", (key) => {
    const number = context.lookup(key);
    return number instanceof PDFNumber && parentKeys.has(number.asNumber());
  });
}

// Named destinations and the opening view that lead to a removed page.
export function pruneDestinations(doc: PDFDocument, destinations: Destinations, removed: ReadonlySet<number>): void {
  const context = doc.context;
  const leadsAway = (destination: PDFObject | undefined): boolean => {
    const target = destinations.resolve(destination);
    return target !== undefined && removed.has(target.page);
  };
  const names = context.lookup(doc.catalog.get(name("Names")));
  if (names instanceof PDFDict) pruneTree(context, names.get(name("Dests")), "Names", (_, value) => leadsAway(value));
  const dests = context.lookup(doc.catalog.get(name("Dests")));
  if (dests instanceof PDFDict) {
    for (const [key, value] of dests.entries()) if (leadsAway(value)) dests.delete(key);
  }
  const opening = context.lookup(doc.catalog.get(name("OpenAction")));
  const openingDestination = opening instanceof PDFDict ? Destinations.of(context.obj({ A: opening })) : opening;
  if (opening !== undefined && leadsAway(openingDestination)) doc.catalog.delete(name("OpenAction"));
}

// Article threads: the beads of removed pages are unlinked, and a thread left with none goes.
export function pruneThreads(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const threads = context.lookup(doc.catalog.get(name("Threads")));
  if (!(threads instanceof PDFArray)) return;
  pruneArray(
    threads,
    (entry) => {
      const thread = context.lookup(entry);
      if (!(thread instanceof PDFDict)) return true;
      const beads: PDFRef[] = [];
      const seen = new Set<PDFRef>();
      for (let bead = thread.get(name("F")); bead instanceof PDFRef && !seen.has(bead); ) {
        if (seen.size >= MAX_TREE_NODES) throw new UnreadablePdfError("An article thread does not end.");
        seen.add(bead);
        const dict = context.lookup(bead);
        if (!(dict instanceof PDFDict)) break;
        const page = dict.get(name("P"));
        if (page instanceof PDFRef && removal.pages.has(page)) removal.gone.add(bead);
        else beads.push(bead);
        bead = dict.get(name("N"));
      }
      if (beads.length === 0) return false;
      beads.forEach((bead, index) => {
        const dict = context.lookup(bead, PDFDict);
        dict.set(name("N"), beads[(index + 1) % beads.length] as PDFRef);
        dict.set(name("V"), beads[(index + beads.length - 1) % beads.length] as PDFRef);
        if (index === 0 && entry instanceof PDFRef) dict.set(name("T"), entry);
        else dict.delete(name("T"));
      });
      thread.set(name("F"), beads[0] as PDFRef);
      return true;
    },
    removal,
  );
}

// Page labels start again wherever a kept page's label does not follow from the one before, so
// that every kept page keeps the label it had.
export function rebasePageLabels(doc: PDFDocument, kept: readonly number[]): void {
  const context = doc.context;
  const labels = context.lookup(doc.catalog.get(name("PageLabels")));
  if (!(labels instanceof PDFDict)) return;
  const ranges = treeEntries(context, labels, "Nums")
    .map(({ key, value }) => ({ start: context.lookup(key), style: context.lookup(value) }))
    .filter((range): range is { start: PDFNumber; style: PDFDict } => range.start instanceof PDFNumber && range.style instanceof PDFDict)
    .map(({ start, style }) => ({ start: start.asNumber(), style }))
    .sort((a, b) => a.start - b.start);
  const nums = PDFArray.withContext(context);
  let previous: { style: PDFDict | undefined; number: number } | undefined;
  // Kept pages come in order, so the range each falls in only moves forward.
  let range: (typeof ranges)[number] | undefined;
  let next = 0;
  kept.forEach((page, position) => {
    for (let candidate = ranges[next]; candidate !== undefined && candidate.start <= page; candidate = ranges[++next]) {
      range = candidate;
    }
    const first = range === undefined ? page + 1 : firstNumber(context, range.style);
    const number = first + page - (range?.start ?? 0);
    if (previous === undefined || previous.style !== range?.style || previous.number + 1 !== number) {
      // Before its first range a page has no label, and a reader shows its number in the document.
      const style = range === undefined ? context.obj({ S: "D" }) : range.style.clone(context);
      if (number !== 1 || style.has(name("St"))) style.set(name("St"), PDFNumber.of(number));
      nums.push(PDFNumber.of(position));
      nums.push(style);
    }
    previous = { style: range?.style, number };
  });
  doc.catalog.set(name("PageLabels"), context.obj({ Nums: nums }));
}

function firstNumber(context: PDFContext, style: PDFDict): number {
  const start = context.lookup(style.get(name("St")));
  return start instanceof PDFNumber ? start.asNumber() : 1;
}

// Takes the removed pages out of the page tree, and the nodes left without pages with them, keeping
// the tree's shape (and what its nodes pass down to their pages) for the rest.
export function prunePageTree(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const prune = (node: PDFPageTree): number => {
    const kids = node.Kids();
    let count = 0;
    for (let index = kids.size() - 1; index >= 0; index--) {
      const entry = kids.get(index);
      const kid = context.lookup(entry);
      if (kid instanceof PDFPageTree) {
        const below = prune(kid);
        if (below > 0) count += below;
        else {
          kids.remove(index);
          if (entry instanceof PDFRef) removal.gone.add(entry);
        }
      } else if (kid instanceof PDFPageLeaf) {
        if (entry instanceof PDFRef && removal.pages.has(entry)) kids.remove(index);
        else count += 1;
      }
    }
    node.set(PDFName.of("Count"), PDFNumber.of(count));
    return count;
  };
  // The tree was proven finite and free of shared nodes when the document was opened.
  prune(doc.catalog.Pages());
}
