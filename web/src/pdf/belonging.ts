// Keeping some pages of a document with everything of it that does not belong only to the others.
// Delete runs it on the user's document; Extract/Concat runs it on each source before copying the
// named pages, so that the copy can reach nothing of a page that was not named.
//
// What belongs to a page is read from the document's own structure: the annotations and beads its
// lists name, the marked content its structure elements place on it, the destinations and action
// steps that lead to it. Those go with it; every other object stays while the document's roots
// reach it through owning references (see ownership.ts).
import { PDFArray, PDFDict, PDFName, PDFNumber, PDFPageLeaf, PDFPageTree, PDFRef, type PDFDocument, type PDFObject, type PDFPage } from "@cantoo/pdf-lib";
import { ActionChains, type LeadsAway } from "./actions";
import { Destinations, destinationIn, filterOutlineActions, name, readOutline, writeItems, type OutlineNode } from "./outline";
import { keepReachable } from "./ownership";
import {
  ownedByRemovedPages,
  prunePageTree,
  pruneActionsOfKeptPages,
  pruneDestinations,
  pruneFields,
  pruneStructure,
  pruneThreads,
  rebasePageLabels,
  type Removal,
} from "./pruning";
import { Report } from "./report";
import { resourceUse, type ResourceUse } from "./resourceUse";

export interface KeptPages {
  readonly report: Report;
  // With `outline: "hand over"`, the outline's items as read before any page went: the caller writes them.
  readonly outline?: readonly OutlineNode[];
}

// Takes every page whose index `keep` does not hold out of `doc`, in place, and answers what went.
// By default the outline is written anew for what is left. A caller that copies the pages into
// another document takes the items instead (their actions already without the steps that led
// away) and leaves `doc` otherwise as the copy needs it: nothing is deleted that nothing reaches.
export function keepPages(doc: PDFDocument, keep: ReadonlySet<number>, options: { outline?: "rewrite" | "hand over" } = {}): KeptPages {
  const report = new Report();
  const pages = doc.getPages().map((page) => page.ref);
  const removed = new Set(doc.getPageIndices().filter((index) => !keep.has(index)));
  const kept = doc.getPageIndices().filter((index) => keep.has(index));
  const removal: Removal = { pages: new Set(pages.filter((_, index) => removed.has(index))), gone: new Set(), report };
  const destinations = new Destinations(doc);
  const leadsAway: LeadsAway = (destination) => {
    const target = destinations.resolve(destination);
    return target !== undefined && removed.has(target.page);
  };
  const chains = new ActionChains(doc.context, leadsAway, report);

  // Read before anything is edited: the outline's items and where each leads.
  const outline = readOutline(doc, destinations, removed);
  ownedByRemovedPages(doc, removal);
  narrowSharedResources(doc, removal.pages, report);
  pruneActionsOfKeptPages(doc, chains, leadsAway, removal);
  pruneFields(doc, chains, removal);
  pruneStructure(doc, removal);
  pruneDestinations(doc, chains, leadsAway, removal);
  pruneThreads(doc, removal);
  rebasePageLabels(doc, kept);
  prunePageTree(doc, removed);
  if (report.count("resources") > 0) dropResourcesNoPageInherits(doc);
  for (const page of removal.pages) removal.gone.add(page);
  report.add("pages", removal.pages.size);

  if (options.outline === "hand over") {
    filterOutlineActions(outline, (action) => chains.action(action));
    keepReachable(doc, removal.gone, report, { deleteUnreached: false });
    return { report, outline };
  }

  // The outline is written anew: items of removed pages give their place to their children.
  const newPages = new Map(kept.map((index) => [index, pages[index] as PDFRef]));
  const identity = (object: PDFObject): PDFObject => object;
  doc.catalog.delete(name("Outlines"));
  if (outline.length > 0) {
    const root = doc.context.obj({ Type: "Outlines" });
    const rootRef = doc.context.register(root);
    root.set(name("Count"), PDFNumber.of(writeItems(outline, root, rootRef, identity, newPages, (action) => chains.action(action))));
    doc.catalog.set(name("Outlines"), rootRef);
  }
  keepReachable(doc, removal.gone, report);
  return { report };
}

// Where the document's annotations lead by name, they lead by page instead: a copy of the pages
// into another document takes no name tree along.
export function explicitDestinations(doc: PDFDocument): void {
  const context = doc.context;
  const destinations = new Destinations(doc);
  const newPages = new Map(doc.getPages().map((page, index) => [index, page.ref]));
  const explicit = (destination: PDFObject | undefined): PDFObject | undefined => {
    const value = context.lookup(destination);
    if (value === undefined || value instanceof PDFArray) return undefined;
    const target = destinations.resolve(destination);
    return target === undefined ? undefined : destinationIn(context, target, newPages);
  };
  for (const page of doc.getPages()) {
    const annots = context.lookup(page.node.get(name("Annots")));
    for (const entry of annots instanceof PDFArray ? annots.asArray() : []) {
      const annot = context.lookup(entry);
      if (!(annot instanceof PDFDict)) continue;
      const direct = explicit(annot.get(name("Dest")));
      if (direct !== undefined) annot.set(name("Dest"), direct);
      const action = context.lookup(annot.get(name("A")));
      if (action instanceof PDFDict && action.get(name("S")) === name("GoTo")) {
        const goTo = explicit(action.get(name("D")));
        if (goTo !== undefined) action.set(name("D"), goTo);
      }
    }
  }
}

// A resource dictionary that kept and removed pages share (on a page-tree node they inherit from,
// or one object several pages name) would carry along what only the removed pages draw. Where it
// holds any such entry, each kept page gets a dictionary of its own, narrowed to what its content
// names; shared dictionaries that hold nothing of the removed pages' alone stay shared.
export function narrowSharedResources(doc: PDFDocument, removedPages: ReadonlySet<PDFRef>, report: Report): void {
  const context = doc.context;
  interface Member {
    readonly page: PDFPage;
    readonly category: PDFName;
  }
  const sharers = new Map<PDFDict, Member[]>();
  for (const page of doc.getPages()) {
    const resources = page.node.Resources();
    for (const [category, value] of resources?.entries() ?? []) {
      const entries = context.lookup(value);
      if (!(entries instanceof PDFDict)) continue;
      let members = sharers.get(entries);
      if (members === undefined) sharers.set(entries, (members = []));
      members.push({ page, category });
    }
  }
  const uses = new Map<PDFPage, ResourceUse | undefined>();
  const namedBy = (page: PDFPage): ResourceUse | undefined => {
    if (!uses.has(page)) uses.set(page, resourceUse(context, page.node.get(PDFName.of("Contents")), page.node.Resources()));
    return uses.get(page);
  };
  const ownResources = new Map<PDFPage, PDFDict>();
  for (const [entries, members] of sharers) {
    const kept = members.filter((member) => !removedPages.has(member.page.ref));
    if (kept.length === 0 || kept.length === members.length) continue;
    const namesOf = (group: readonly Member[]): Set<string> | undefined => {
      const names = new Set<string>();
      for (const { page, category } of group) {
        const use = namedBy(page);
        if (use === undefined) return undefined;
        for (const used of use.get(category.decodeText()) ?? []) names.add(used);
      }
      return names;
    };
    const keptNames = namesOf(kept);
    const removedNames = namesOf(members.filter((member) => removedPages.has(member.page.ref)));
    if (keptNames === undefined || removedNames === undefined) continue;
    const theirsAlone = entries.keys().filter((key) => removedNames.has(key.decodeText()) && !keptNames.has(key.decodeText()));
    if (theirsAlone.length === 0) continue;
    report.add("resources", theirsAlone.length);
    for (const { page, category } of kept) {
      let own = ownResources.get(page);
      if (own === undefined) {
        own = (page.node.Resources() as PDFDict).clone(context);
        page.node.set(PDFName.of("Resources"), own);
        ownResources.set(page, own);
      }
      const used = namedBy(page)?.get(category.decodeText()) ?? new Set<string>();
      const narrowed = context.obj({});
      for (const [key, value] of entries.entries()) if (used.has(key.decodeText())) narrowed.set(key, value);
      own.set(category, narrowed);
    }
  }
}

// Resources on a page-tree node that no page below it inherits any more (each has its own, narrowed)
// would keep what only removed pages drew.
function dropResourcesNoPageInherits(doc: PDFDocument): void {
  const context = doc.context;
  const resources = PDFName.of("Resources");
  // Whether some page below `node` takes its resources from above it.
  const inherits = (node: PDFPageTree): boolean => {
    let takes = false;
    for (const kid of node.Kids().asArray().map((entry) => context.lookup(entry))) {
      if (kid instanceof PDFPageLeaf) takes ||= !kid.has(resources);
      else if (kid instanceof PDFPageTree) takes ||= inherits(kid);
    }
    if (node.has(resources) && !takes) node.delete(resources);
    return takes && !node.has(resources);
  };
  inherits(doc.catalog.Pages());
}
