// What of each source document an Extract/Concat output carries besides its pages, so that what
// worked in the sources works in the output: the form fields of the copied widgets, the layers the
// copied pages use (hidden ones stay hidden), and the document's attachments. Each source's
// objects are brought over through the same copier as its pages, so nothing is copied twice.
import {
  PDFArray,
  PDFBool,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFObjectCopier,
  PDFRef,
  PDFString,
  type PDFContext,
  type PDFDocument,
  type PDFObject,
} from "@cantoo/pdf-lib";
import { name } from "./outline";
import { UnreadablePdfError } from "./checks";
import { keyText, MAX_TREE_DEPTH, treeEntries } from "./trees";

const textOf = (value: PDFObject | undefined): string | undefined =>
  value instanceof PDFString || value instanceof PDFHexString ? value.decodeText() : undefined;

// "name" → "name_2", "name_3", ...: the first that `taken` does not refuse.
function freeFieldName(wanted: string, taken: (candidate: string) => boolean): string {
  let number = 2;
  while (taken(`${wanted}_${number}`)) number++;
  return `${wanted}_${number}`;
}

// "data.csv" → "data (2).csv", "data (3).csv", ...
function freeFileName(wanted: string, taken: (candidate: string) => boolean): string {
  const dot = wanted.lastIndexOf(".");
  const [stem, extension] = dot > 0 ? [wanted.slice(0, dot), wanted.slice(dot)] : [wanted, ""];
  let number = 2;
  while (taken(`${stem} (${number})${extension}`)) number++;
  return `${stem} (${number})${extension}`;
}

export class ConcatForms {
  private form: PDFDict | undefined;
  private readonly taken = new Set<string>();

  constructor(private readonly output: PDFDocument) {}

  // The fields whose widgets sit on `copies` (pages of the output, copied from `source`) join the
  // output's form. A top-level field named like one of an earlier file's gets a free name.
  add(source: PDFDocument, copier: PDFObjectCopier, copies: readonly PDFRef[]): void {
    const sourceForm = source.context.lookup(source.catalog.get(name("AcroForm")));
    if (!(sourceForm instanceof PDFDict)) return;
    const roots = this.rootsOf(copies);
    if (roots.length === 0) return;
    const context = this.output.context;
    const form = this.outputForm();
    // This file's own names are taken too: a renamed field must not become another of its fields.
    const titleOf = (root: PDFRef): string | undefined => textOf(context.lookup(context.lookup(root, PDFDict).get(name("T"))));
    const names = new Set(roots.map(titleOf).filter((title): title is string => title !== undefined));
    const taken = (candidate: string): boolean => this.taken.has(candidate) || names.has(candidate);
    for (const root of roots) {
      const dict = context.lookup(root, PDFDict);
      let title = titleOf(root);
      if (title !== undefined && this.taken.has(title)) {
        title = freeFieldName(title, taken);
        dict.set(name("T"), PDFHexString.fromText(title));
      }
      if (title !== undefined) names.add(title);
      // What the fields inherited from their own form they now carry themselves.
      for (const key of ["DA", "Q"]) {
        const value = sourceForm.get(name(key));
        if (value !== undefined && !dict.has(name(key))) dict.set(name(key), copier.copy(value));
      }
      form.lookup(name("Fields"), PDFArray).push(root);
    }
    for (const title of names) this.taken.add(title);
    this.mergeResources(source.context, sourceForm, copier);
    if (source.context.lookup(sourceForm.get(name("NeedAppearances"))) === PDFBool.True) {
      form.set(name("NeedAppearances"), PDFBool.True);
    }
  }

  finish(): void {
    if (this.form !== undefined) this.output.catalog.set(name("AcroForm"), this.output.context.register(this.form));
  }

  private outputForm(): PDFDict {
    this.form ??= this.output.context.obj({ Fields: [] });
    return this.form;
  }

  // The top-level fields of the widgets on the pages, in page order.
  private rootsOf(copies: readonly PDFRef[]): PDFRef[] {
    const context = this.output.context;
    const roots = new Set<PDFRef>();
    for (const copy of copies) {
      const page = context.lookup(copy, PDFDict);
      const annots = context.lookup(page.get(name("Annots")));
      for (const entry of annots instanceof PDFArray ? annots.asArray() : []) {
        const annot = context.lookup(entry);
        if (!(entry instanceof PDFRef) || !(annot instanceof PDFDict) || annot.get(name("Subtype")) !== name("Widget")) continue;
        let root = entry;
        for (let depth = 0; ; depth++) {
          if (depth > MAX_TREE_DEPTH) throw new UnreadablePdfError("The form's fields are nested too deeply.");
          const parent = context.lookup(root, PDFDict).get(name("Parent"));
          if (!(parent instanceof PDFRef) || !(context.lookup(parent) instanceof PDFDict)) break;
          root = parent;
        }
        roots.add(root);
      }
    }
    return [...roots];
  }

  // The form's default resources (fonts for field text): an earlier file's entry of a name wins.
  private mergeResources(sourceContext: PDFContext, sourceForm: PDFDict, copier: PDFObjectCopier): void {
    const resources = sourceContext.lookup(sourceForm.get(name("DR")));
    if (!(resources instanceof PDFDict)) return;
    const context = this.output.context;
    const merged = dictUnder(context, this.outputForm(), name("DR"));
    for (const [category, entries] of resources.entries()) {
      const sourceEntries = sourceContext.lookup(entries);
      if (!(sourceEntries instanceof PDFDict)) continue;
      const target = dictUnder(context, merged, category);
      for (const [key, value] of sourceEntries.entries()) {
        if (!target.has(key)) target.set(key, copier.copy(value));
      }
    }
  }
}

// The dictionary `parent` holds under `key`, made there when it holds none.
function dictUnder(context: PDFContext, parent: PDFDict, key: PDFName): PDFDict {
  const found = context.lookup(parent.get(key));
  if (found instanceof PDFDict) return found;
  const made = context.obj({});
  parent.set(key, made);
  return made;
}

interface FileLayers {
  readonly title: string;
  readonly order: PDFObject[];
}

export class ConcatLayers {
  private readonly groups: PDFRef[] = [];
  private readonly hidden: PDFRef[] = [];
  private readonly locked: PDFRef[] = [];
  private readonly radioGroups: PDFArray[] = [];
  private readonly files: FileLayers[] = [];

  constructor(private readonly output: PDFDocument) {}

  // The optional-content groups of `source` that its copied pages use, with their default states.
  // `usedGroups` are the source's groups its pages use; the copier has copied them with the pages.
  add(source: PDFDocument, copier: PDFObjectCopier, title: string, usedGroups: ReadonlySet<PDFRef>): void {
    const context = source.context;
    const properties = context.lookup(source.catalog.get(name("OCProperties")));
    if (!(properties instanceof PDFDict) || usedGroups.size === 0) return;
    const used = new Map<PDFRef, PDFRef>();
    for (const group of usedGroups) used.set(group, copier.copy(group) as PDFRef);
    const config = context.lookup(properties.get(name("D")));
    const defaults = config instanceof PDFDict ? config : context.obj({});
    const listed = (key: string): Set<PDFObject> => {
      const list = context.lookup(defaults.get(name(key)));
      return new Set(list instanceof PDFArray ? list.asArray() : []);
    };
    const startsOff = context.lookup(defaults.get(name("BaseState"))) === name("OFF");
    const on = listed("ON");
    const off = listed("OFF");
    const locked = listed("Locked");
    for (const [group, copy] of used) {
      this.groups.push(copy);
      if (startsOff ? !on.has(group) : off.has(group)) this.hidden.push(copy);
      if (locked.has(group)) this.locked.push(copy);
    }
    const radio = context.lookup(defaults.get(name("RBGroups")));
    for (const set of radio instanceof PDFArray ? radio.asArray() : []) {
      const members = context.lookup(set);
      const kept = (members instanceof PDFArray ? members.asArray() : []).flatMap((member) => {
        const copy = member instanceof PDFRef ? used.get(member) : undefined;
        return copy === undefined ? [] : [copy];
      });
      if (kept.length > 0) this.radioGroups.push(this.output.context.obj(kept));
    }
    const order = context.lookup(defaults.get(name("Order")));
    this.files.push({
      title,
      order: order instanceof PDFArray ? filterOrder(context, order, used, this.output.context, 0) : [...used.values()],
    });
  }

  // After the output's unreachable objects are dropped: a group that only a page left behind
  // used (reached through a bead or a link of a copied page) is gone by then and is not listed.
  finish(): void {
    const context = this.output.context;
    const present = (group: PDFRef): boolean => context.lookup(group) !== undefined;
    const groups = this.groups.filter(present);
    if (groups.length === 0) return;
    const files = this.files
      .map((file) => ({ title: file.title, order: presentOnly(context, file.order, present) }))
      .filter((file) => file.order.length > 0);
    const [only] = files;
    const order =
      files.length === 1 && only !== undefined
        ? only.order
        : files.map((file) => context.obj([PDFHexString.fromText(file.title), ...file.order]));
    const defaults = context.obj({ Order: order, OFF: this.hidden.filter(present) });
    const radioGroups = this.radioGroups.map((set) => set.asArray().filter((member) => present(member as PDFRef))).filter((set) => set.length > 0);
    if (radioGroups.length > 0) defaults.set(name("RBGroups"), context.obj(radioGroups));
    const locked = this.locked.filter(present);
    if (locked.length > 0) defaults.set(name("Locked"), context.obj(locked));
    this.output.catalog.set(name("OCProperties"), context.obj({ OCGs: groups, D: defaults }));
  }
}

// An order without the groups that are gone, and without the nested lists left with none.
function presentOnly(context: PDFContext, order: readonly PDFObject[], present: (group: PDFRef) => boolean): PDFObject[] {
  const entries: PDFObject[] = [];
  let groups = 0;
  for (const entry of order) {
    if (entry instanceof PDFRef) {
      if (!present(entry)) continue;
      entries.push(entry);
      groups++;
    } else if (entry instanceof PDFArray) {
      const nested = presentOnly(context, entry.asArray(), present);
      if (nested.length > 0) {
        entries.push(context.obj(nested));
        groups++;
      }
    } else entries.push(entry);
  }
  return groups > 0 ? entries : [];
}

// The entries of a layer panel's order that name used groups, with the labels of the nested lists
// that still hold any. Each nested list is read once, however often it is named.
function filterOrder(
  context: PDFContext,
  order: PDFArray,
  used: ReadonlyMap<PDFRef, PDFRef>,
  into: PDFContext,
  depth: number,
  seen = new Set<PDFArray>(),
): PDFObject[] {
  if (depth > MAX_TREE_DEPTH) throw new UnreadablePdfError("The layers' order is nested too deeply.");
  if (seen.has(order)) return [];
  seen.add(order);
  const entries: PDFObject[] = [];
  let groups = 0;
  for (const entry of order.asArray()) {
    const value = context.lookup(entry);
    if (entry instanceof PDFRef && used.has(entry)) {
      entries.push(used.get(entry) as PDFRef);
      groups++;
    } else if (value instanceof PDFArray) {
      const nested = filterOrder(context, value, used, into, depth + 1, seen);
      if (nested.length > 0) {
        entries.push(into.obj(nested));
        groups++;
      }
    } else if (value instanceof PDFString || value instanceof PDFHexString) {
      entries.push(value);
    }
  }
  return groups > 0 ? entries : [];
}

export class ConcatAttachments {
  private readonly entries: { key: PDFObject; bytes: string; value: PDFObject }[] = [];

  constructor(private readonly output: PDFDocument) {}

  // The document's attachments; one named like an earlier file's gets a free name.
  add(source: PDFDocument, copier: PDFObjectCopier): void {
    const context = source.context;
    const names = context.lookup(source.catalog.get(name("Names")));
    if (!(names instanceof PDFDict)) return;
    const own = treeEntries(context, names.get(name("EmbeddedFiles")), "Names");
    const earlier = new Set(this.entries.map((entry) => entry.bytes));
    const all = new Set([...earlier, ...own.map((entry) => keyText(context.lookup(entry.key)) ?? "")]);
    for (const { key, value } of own) {
      let keyObject = context.lookup(key);
      let bytes = keyText(keyObject);
      if (keyObject === undefined || bytes === undefined) continue;
      if (earlier.has(bytes)) {
        const text = freeFileName(textOf(keyObject) ?? bytes, (candidate) => all.has(keyText(PDFHexString.fromText(candidate)) ?? ""));
        keyObject = PDFHexString.fromText(text);
        bytes = keyText(keyObject) as string;
        all.add(bytes);
      }
      const copy = copier.copy(value);
      if (keyObject !== context.lookup(key)) {
        // Viewers show the attachment's own /F and /UF, not the tree's key.
        const filespec = this.output.context.lookup(copy);
        const shown = PDFHexString.fromText(textOf(keyObject) ?? bytes);
        if (filespec instanceof PDFDict) for (const entry of ["F", "UF"]) if (filespec.has(name(entry))) filespec.set(name(entry), shown);
      }
      this.entries.push({ key: keyObject, bytes, value: copy });
    }
  }

  finish(): void {
    if (this.entries.length === 0) return;
    const context = this.output.context;
    const sorted = [...this.entries].sort((a, b) => (a.bytes < b.bytes ? -1 : a.bytes > b.bytes ? 1 : 0));
    const pairs = context.obj(sorted.flatMap((entry) => [entry.key, entry.value]));
    this.output.catalog.set(name("Names"), context.obj({ EmbeddedFiles: context.register(context.obj({ Names: pairs })) }));
  }
}
