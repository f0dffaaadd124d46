// Taking pages out of a loaded document: what led to them goes with them. Each step edits the
// document in place, adds what it took out to `gone` (so that the last pass cuts every other
// reference to it and writes nothing of it) and counts it in the report. Fields, structure and
// trees are graphs: a node two parents share is walked once, and only a true cycle is refused.
import {
  PDFArray,
  PDFDict,
  PDFNumber,
  PDFRef,
  type PDFContext,
  type PDFDocument,
  type PDFObject,
} from "@cantoo/pdf-lib";
import type { ActionChains, LeadsAway } from "./actions";
import { name } from "./outline";
import { UnreadablePdfError } from "./checks";
import { filterArray } from "./ownership";
import type { RemovedKind, Report } from "./report";
import { MAX_TREE_DEPTH, MAX_TREE_NODES, pruneTree, treeEntries } from "./trees";

// Tagged documents nest their structure far deeper than name trees, but not without end.
const MAX_STRUCTURE_DEPTH = 512;

export interface Removal {
  // The source's pages that are taken out.
  readonly pages: ReadonlySet<PDFRef>;
  // Everything taken out so far: those pages, their annotations, fields, structure elements, beads.
  readonly gone: Set<PDFRef>;
  readonly report: Report;
}

const arrayOf = (context: PDFContext, value: PDFObject | undefined): PDFObject[] => {
  const object = context.lookup(value);
  return object instanceof PDFArray ? object.asArray() : [];
};

// Takes out the entries `keep` refuses, recording those that are objects of their own.
function pruneArray(array: PDFArray, keep: (entry: PDFObject) => boolean, removal: Removal, kind: RemovedKind): void {
  const removed = filterArray(array, (entry) => {
    if (keep(entry)) return true;
    if (entry instanceof PDFRef) removal.gone.add(entry);
    return false;
  });
  removal.report.add(kind, removed);
}

// Walks a graph of nodes once each: `visit` decides a node's fate after its kids'; a node met again
// on its own path is a cycle, and a node met again elsewhere keeps the fate decided the first time.
function graphWalker(loops: string, deep: string, maxDepth: number) {
  const decided = new Map<PDFDict, boolean>();
  const path = new Set<PDFDict>();
  return (node: PDFDict, depth: number, visit: () => boolean): boolean => {
    const known = decided.get(node);
    if (known !== undefined) return known;
    if (path.has(node) || decided.size >= MAX_TREE_NODES) throw new UnreadablePdfError(loops);
    if (depth > maxDepth) throw new UnreadablePdfError(deep);
    path.add(node);
    const fate = visit();
    path.delete(node);
    decided.set(node, fate);
    return fate;
  };
}

// What the removed pages own: the annotations and beads only they list.
export function ownedByRemovedPages(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const keptLists = new Set<PDFObject>();
  const pages = doc.getPages();
  for (const page of pages) {
    if (removal.pages.has(page.ref)) continue;
    for (const key of ["Annots", "B"]) for (const entry of arrayOf(context, page.node.get(name(key)))) keptLists.add(entry);
  }
  for (const page of pages) {
    if (!removal.pages.has(page.ref)) continue;
    for (const [key, kind] of [["Annots", "annotations"], ["B", "beads"]] as const) {
      for (const entry of arrayOf(context, page.node.get(name(key)))) {
        if (!(entry instanceof PDFRef) || keptLists.has(entry) || removal.gone.has(entry)) continue;
        removal.gone.add(entry);
        removal.report.add(kind);
      }
    }
  }
}

// The annotations of kept pages whose links lead to removed pages. A link whose every step leads
// away has nothing left to do and goes; any other annotation (a form's button) stays without the
// steps that led away. The pages' own actions are filtered the same way.
export function pruneActionsOfKeptPages(doc: PDFDocument, chains: ActionChains, leadsAway: LeadsAway, removal: Removal): void {
  const context = doc.context;
  for (const page of doc.getPages()) {
    if (removal.pages.has(page.ref)) continue;
    pruneAdditionalActions(context, page.node, chains);
    const annots = context.lookup(page.node.get(name("Annots")));
    if (!(annots instanceof PDFArray)) continue;
    pruneArray(
      annots,
      (entry) => {
        const annot = context.lookup(entry);
        if (!(annot instanceof PDFDict)) return true;
        const isLink = annot.get(name("Subtype")) === name("Link");
        const destination = annot.get(name("Dest"));
        if (destination !== undefined && leadsAway(destination)) {
          if (isLink) return false;
          annot.delete(name("Dest"));
          removal.report.add("actions");
        }
        const action = annot.get(name("A"));
        if (action !== undefined) {
          const kept = chains.action(action);
          if (kept === undefined && isLink) return false;
          if (kept === undefined) annot.delete(name("A"));
          else if (kept !== action) annot.set(name("A"), kept);
        }
        pruneAdditionalActions(context, annot, chains);
        return true;
      },
      removal,
      "links",
    );
  }
}

// The actions a page, an annotation or a field runs on events (/AA): each without its steps that lead away.
export function pruneAdditionalActions(context: PDFContext, holder: PDFDict, chains: ActionChains): void {
  const actions = context.lookup(holder.get(name("AA")));
  if (!(actions instanceof PDFDict)) return;
  for (const [event, action] of actions.entries()) {
    const kept = chains.action(action);
    if (kept === undefined) actions.delete(event);
    else if (kept !== action) actions.set(event, kept);
  }
}

// Form fields: a widget the removed pages own leaves its field, and a field left without widgets
// (or a parent without kids) leaves the form. Fields keep their own event actions, filtered.
export function pruneFields(doc: PDFDocument, chains: ActionChains, removal: Removal): void {
  const context = doc.context;
  const form = context.lookup(doc.catalog.get(name("AcroForm")));
  if (!(form instanceof PDFDict)) return;
  const walk = graphWalker("The form's fields loop.", "The form's fields are nested too deeply.", MAX_TREE_DEPTH);
  const keep = (entry: PDFObject, depth: number): boolean => {
    if (entry instanceof PDFRef && removal.gone.has(entry)) return false;
    const field = context.lookup(entry);
    if (!(field instanceof PDFDict)) return true;
    return walk(field, depth, () => {
      pruneAdditionalActions(context, field, chains);
      const kids = context.lookup(field.get(name("Kids")));
      if (!(kids instanceof PDFArray) || kids.size() === 0) return true;
      pruneArray(kids, (kid) => keep(kid, depth + 1), removal, "fields");
      return kids.size() > 0;
    });
  };
  const fields = context.lookup(form.get(name("Fields")));
  if (fields instanceof PDFArray) pruneArray(fields, (field) => keep(field, 0), removal, "fields");
}

// The structure tree: marked content and annotations of removed pages leave their elements, an
// element left with no content leaves the tree, and the parent tree forgets the removed pages.
export function pruneStructure(doc: PDFDocument, removal: Removal): void {
  const context = doc.context;
  const root = context.lookup(doc.catalog.get(name("StructTreeRoot")));
  if (!(root instanceof PDFDict)) return;
  const walk = graphWalker("The structure tree loops.", "The structure tree is nested too deeply.", MAX_STRUCTURE_DEPTH);
  const onRemovedPage = (page: PDFObject | undefined): boolean => page instanceof PDFRef && removal.pages.has(page);

  // Whether an element keeps any content; `inherited` is the page its marked content sits on.
  const keepElement = (element: PDFDict, inherited: PDFObject | undefined, depth: number): boolean =>
    walk(element, depth, () => {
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
        pruneArray(kids, keepKid, removal, "structure");
        return kids.size() > 0;
      }
      return keepKid(content);
    });

  const top = context.lookup(root.get(name("K")));
  const keepTop = (kid: PDFObject): boolean => {
    const element = context.lookup(kid);
    return !(element instanceof PDFDict) || keepElement(element, undefined, 0);
  };
  if (top instanceof PDFArray) pruneArray(top, keepTop, removal, "structure");
  else if (top instanceof PDFDict && !keepElement(top, undefined, 0)) {
    const entry = root.get(name("K"));
    root.delete(name("K"));
    removal.report.add("structure");
    if (entry instanceof PDFRef) removal.gone.add(entry);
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

// Named destinations that lead to a removed page, and the opening action's steps that do.
export function pruneDestinations(doc: PDFDocument, chains: ActionChains, leadsAway: LeadsAway, removal: Removal): void {
  const context = doc.context;
  const names = context.lookup(doc.catalog.get(name("Names")));
  const count = (drop: boolean): boolean => {
    if (drop) removal.report.add("destinations");
    return drop;
  };
  if (names instanceof PDFDict) pruneTree(context, names.get(name("Dests")), "Names", (_, value) => count(leadsAway(value)));
  const dests = context.lookup(doc.catalog.get(name("Dests")));
  if (dests instanceof PDFDict) {
    for (const [key, value] of dests.entries()) if (count(leadsAway(value))) dests.delete(key);
  }
  const opening = doc.catalog.get(name("OpenAction"));
  const openingValue = context.lookup(opening);
  if (openingValue instanceof PDFDict) {
    const kept = chains.action(opening);
    if (kept === undefined) doc.catalog.delete(name("OpenAction"));
    else if (kept !== opening) doc.catalog.set(name("OpenAction"), kept);
  } else if (opening !== undefined && count(leadsAway(opening))) doc.catalog.delete(name("OpenAction"));
  pruneAdditionalActions(context, doc.catalog, chains);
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
        // A bead the page lists is that page's; one no page lists sits where its /P says.
        const page = dict.get(name("P"));
        if (removal.gone.has(bead) || (page instanceof PDFRef && removal.pages.has(page))) {
          if (!removal.gone.has(bead)) removal.report.add("beads");
          removal.gone.add(bead);
        } else beads.push(bead);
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
    "beads",
  );
}

// Page labels start again wherever a kept page's label does not follow from the one before, so
// that every kept page keeps the label it had. A page before the first range has no label (a
// reader shows its number in the document), and keeps having none.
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
  let previous: { style: PDFDict; number: number } | undefined;
  // Kept pages come in order, so the range each falls in only moves forward.
  let range: (typeof ranges)[number] | undefined;
  let next = 0;
  kept.forEach((page, position) => {
    for (let candidate = ranges[next]; candidate !== undefined && candidate.start <= page; candidate = ranges[++next]) {
      range = candidate;
    }
    if (range === undefined) return;
    const number = firstNumber(context, range.style) + page - range.start;
    if (previous === undefined || previous.style !== range.style || previous.number + 1 !== number) {
      const style = range.style.clone(context);
      if (number !== 1 || style.has(name("St"))) style.set(name("St"), PDFNumber.of(number));
      nums.push(PDFNumber.of(position));
      nums.push(style);
    }
    previous = { style: range.style, number };
  });
  doc.catalog.set(name("PageLabels"), context.obj({ Nums: nums }));
}

function firstNumber(context: PDFContext, style: PDFDict): number {
  const start = context.lookup(style.get(name("St")));
  return start instanceof PDFNumber ? start.asNumber() : 1;
}

// Takes the removed pages out of the page tree, and the nodes left without pages with them, keeping
// the tree's shape (and what its nodes pass down to their pages) for the rest. pdf-lib's own removal
// keeps its view of the pages (their count, their list) in step with the tree.
export function prunePageTree(doc: PDFDocument, removed: ReadonlySet<number>): void {
  const descending = [...removed].sort((a, b) => b - a);
  for (const index of descending) doc.removePage(index);
}
