// Name trees and number trees (destinations, attachments, page labels, the structure's parent
// tree), walked within bounds. A file may link their nodes in a circle or nest them without end;
// an operation that must edit such a tree cannot do it right, so it fails instead of hanging.
import { PDFArray, PDFDict, PDFHexString, PDFName, PDFString, type PDFContext, type PDFObject } from "@cantoo/pdf-lib";
import { MAX_TREE_NODES, UnreadablePdfError } from "./checks";

// Deeper than any producer nests a tree that is meant to be balanced.
export const MAX_TREE_DEPTH = 64;
export { MAX_TREE_NODES };

export type TreeKind = "Names" | "Nums";

// The leaves' arrays of a tree, in order: [key, value, key, value, ...] each. A node two parents
// share is met once; a node that is its own ancestor is a loop.
export function treeLeaves(context: PDFContext, root: PDFObject | undefined, kind: TreeKind): PDFArray[] {
  const leaves: PDFArray[] = [];
  const seen = new Set<PDFDict>();
  const path = new Set<PDFDict>();
  const visit = (object: PDFObject | undefined, depth: number): void => {
    const node = context.lookup(object);
    if (!(node instanceof PDFDict)) return;
    if (path.has(node) || seen.size >= MAX_TREE_NODES) throw new UnreadablePdfError("A name or number tree loops.");
    if (seen.has(node)) return;
    if (depth > MAX_TREE_DEPTH) throw new UnreadablePdfError("A name or number tree is nested too deeply.");
    seen.add(node);
    path.add(node);
    const pairs = context.lookup(node.get(PDFName.of(kind)));
    if (pairs instanceof PDFArray) leaves.push(pairs);
    const kids = context.lookup(node.get(PDFName.of("Kids")));
    if (kids instanceof PDFArray) for (const kid of kids.asArray()) visit(kid, depth + 1);
    path.delete(node);
  };
  visit(root, 0);
  return leaves;
}

export interface TreeEntry {
  readonly key: PDFObject;
  readonly value: PDFObject;
}

export function treeEntries(context: PDFContext, root: PDFObject | undefined, kind: TreeKind): TreeEntry[] {
  const entries: TreeEntry[] = [];
  for (const leaf of treeLeaves(context, root, kind)) {
    for (let index = 0; index + 1 < leaf.size(); index += 2) {
      entries.push({ key: leaf.get(index), value: leaf.get(index + 1) });
    }
  }
  return entries;
}

// Takes out of every leaf the pairs `drop` answers true for. The limits stay: a range wider than a
// node's keys still leads a lookup to the right leaf.
export function pruneTree(
  context: PDFContext,
  root: PDFObject | undefined,
  kind: TreeKind,
  drop: (key: PDFObject, value: PDFObject) => boolean,
): void {
  for (const leaf of treeLeaves(context, root, kind)) {
    for (let index = leaf.size() - 2; index >= 0; index -= 2) {
      if (drop(leaf.get(index), leaf.get(index + 1))) {
        leaf.remove(index + 1);
        leaf.remove(index);
      }
    }
  }
}

// Name-tree keys compare byte for byte, whatever their encoding in the file.
export const keyText = (key: PDFObject | undefined): string | undefined =>
  key instanceof PDFString || key instanceof PDFHexString
    ? Array.from(key.asBytes(), (byte) => String.fromCharCode(byte)).join("")
    : undefined;
