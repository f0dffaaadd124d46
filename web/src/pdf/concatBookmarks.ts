// The bookmarks of an Extract/Concat output. Each added file gets one top-level item, titled with
// its name, that opens at its first copied page; beneath it go the file's own items that lead to
// pages it contributed, in their order and nesting, re-pointed to the copies. An item whose page was
// not copied is dropped and its children take its place. With only one file, its own outline is
// the output's, without the extra level.
import { PDFDict, PDFDocument, PDFHexString, PDFNull, PDFNumber, PDFObjectCopier, PDFRef, type PDFObject } from "@cantoo/pdf-lib";
import { name, writeItems, type OutlineNode } from "./outline";

interface FileItem {
  readonly ref: PDFRef;
  readonly dict: PDFDict;
  // How many of its items a reader sees while it is open.
  readonly below: number;
}

export const titleOf = (fileName: string): string => fileName.replace(/\.pdf$/i, "");

export class ConcatBookmarks {
  private readonly files: FileItem[] = [];

  constructor(private readonly output: PDFDocument) {}

  // Records the bookmarks of a source whose pages were copied through `copier`: `outline` holds its
  // items that lead to copied pages or by action, `newPages` the copy each source page's bookmarks
  // lead to, `first` the file's first copied page.
  add(outline: readonly OutlineNode[], copier: PDFObjectCopier, fileName: string, newPages: ReadonlyMap<number, PDFRef>, first: PDFRef | undefined): void {
    if (first === undefined) return;
    const context = this.output.context;
    const copy = (object: PDFObject): PDFObject => copier.copy(object);
    const ref = context.nextRef();
    const dict = context.obj({ Title: PDFHexString.fromText(titleOf(fileName)) });
    dict.set(name("Dest"), context.obj([first, name("XYZ"), PDFNull, PDFNull, PDFNull]));
    const below = writeItems(outline, dict, ref, copy, newPages);
    context.assign(ref, dict);
    this.files.push({ ref, dict, below });
  }

  // Puts the outline into the output's catalog, if there is anything to show.
  finish(): void {
    const context = this.output.context;
    const root = context.obj({ Type: "Outlines" });
    const rootRef = context.register(root);
    const [only] = this.files;
    if (this.files.length === 1 && only !== undefined) {
      // The file's own items move up to the root; its own item is not needed.
      context.delete(only.ref);
      if (only.below === 0 && !only.dict.has(name("First"))) return;
      for (const key of ["First", "Last"]) {
        const value = only.dict.get(name(key));
        if (value !== undefined) root.set(name(key), value);
      }
      for (let item = context.lookup(only.dict.get(name("First"))); item instanceof PDFDict; ) {
        item.set(name("Parent"), rootRef);
        const next = item.get(name("Next"));
        item = next === undefined ? undefined : context.lookup(next);
      }
      root.set(name("Count"), PDFNumber.of(only.below));
    } else if (this.files.length > 1) {
      this.files.forEach((file, index) => {
        file.dict.set(name("Parent"), rootRef);
        const previous = this.files[index - 1];
        const next = this.files[index + 1];
        if (previous !== undefined) file.dict.set(name("Prev"), previous.ref);
        if (next !== undefined) file.dict.set(name("Next"), next.ref);
        // Closed: the list of files first, each file's own bookmarks a click away.
        if (file.dict.has(name("First"))) file.dict.set(name("Count"), PDFNumber.of(-file.below));
      });
      root.set(name("First"), (this.files[0] as FileItem).ref);
      root.set(name("Last"), (this.files[this.files.length - 1] as FileItem).ref);
      root.set(name("Count"), PDFNumber.of(this.files.length));
    } else {
      return;
    }
    this.output.catalog.set(name("Outlines"), rootRef);
  }
}
