// Which resources a content stream names, read from its operators: `Do` (XObject), `Tf` (Font),
// `gs` (ExtGState), `sh` (Shading), `cs`/`CS` (ColorSpace), `scn`/`SCN` with a name (Pattern),
// `BDC`/`DP` with a name (Properties), and an inline image's colour space. Forms, patterns and
// Type 3 glyphs that carry no resources of their own draw with their caller's, so what they name
// counts as the caller's too. Images are never parsed: only content streams are.
import { decodePDFRawStream, PDFArray, PDFDict, PDFName, PDFRawStream, PDFStream, type PDFContext, type PDFObject } from "@cantoo/pdf-lib";

export type ResourceUse = Map<string, Set<string>>;

const WHITE = new Set([0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]);
const DELIMITERS = new Set([...Array.from("()<>[]{}/%", (char) => char.charCodeAt(0))]);
const isRegular = (byte: number): boolean => !WHITE.has(byte) && !DELIMITERS.has(byte);

const OPERATOR_CATEGORY: Record<string, string> = {
  Do: "XObject",
  Tf: "Font",
  gs: "ExtGState",
  sh: "Shading",
  cs: "ColorSpace",
  CS: "ColorSpace",
  scn: "Pattern",
  SCN: "Pattern",
  BDC: "Properties",
  DP: "Properties",
};

// The decoded bytes of one stream or an array of them; undefined when a filter cannot be undone.
export function contentBytes(context: PDFContext, contents: PDFObject | undefined): Uint8Array | undefined {
  const value = context.lookup(contents);
  const parts = value instanceof PDFArray ? value.asArray().map((part) => context.lookup(part)) : value === undefined ? [] : [value];
  const decoded: Uint8Array[] = [];
  for (const part of parts) {
    if (!(part instanceof PDFStream)) return undefined;
    try {
      decoded.push(part instanceof PDFRawStream ? decodePDFRawStream(part).decode() : part.getContents());
    } catch {
      return undefined;
    }
  }
  const whole = new Uint8Array(decoded.reduce((size, part) => size + part.length + 1, 0));
  let at = 0;
  for (const part of decoded) {
    whole.set(part, at);
    at += part.length;
    whole[at++] = 0x0a;
  }
  return whole;
}

const text = (bytes: Uint8Array, from: number, to: number): string => String.fromCharCode(...bytes.subarray(from, Math.min(to, from + 256)));

// Adds to `use` the resource names `bytes` (a content stream) draws with.
export function namesUsed(bytes: Uint8Array, use: ResourceUse): void {
  const add = (category: string, name: string): void => {
    let names = use.get(category);
    if (names === undefined) use.set(category, (names = new Set()));
    names.add(name);
  };
  // The operands since the last operator: names as "/Name", anything else as "".
  let operands: string[] = [];
  let inlineImage = false;
  for (let at = 0; at < bytes.length; ) {
    const byte = bytes[at] as number;
    if (WHITE.has(byte)) {
      at++;
    } else if (byte === 0x25) {
      while (at < bytes.length && bytes[at] !== 0x0a && bytes[at] !== 0x0d) at++;
    } else if (byte === 0x28) {
      let depth = 0;
      for (; at < bytes.length; at++) {
        const char = bytes[at];
        if (char === 0x5c) at++;
        else if (char === 0x28) depth++;
        else if (char === 0x29 && --depth === 0) break;
      }
      at++;
      operands.push("");
    } else if (byte === 0x3c && bytes[at + 1] !== 0x3c) {
      while (at < bytes.length && bytes[at] !== 0x3e) at++;
      at++;
      operands.push("");
    } else if (byte === 0x2f) {
      const start = ++at;
      while (at < bytes.length && isRegular(bytes[at] as number)) at++;
      operands.push(`/${text(bytes, start, at)}`);
    } else if (DELIMITERS.has(byte)) {
      at += (byte === 0x3c || byte === 0x3e) && bytes[at + 1] === byte ? 2 : 1;
    } else {
      const start = at;
      while (at < bytes.length && isRegular(bytes[at] as number)) at++;
      const word = text(bytes, start, at);
      if (/^[+\-.\d]/.test(word) || word === "true" || word === "false" || word === "null") {
        operands.push("");
        continue;
      }
      if (inlineImage && word === "ID") {
        // An inline image's dictionary names its colour space; its data runs to the first "EI" alone.
        const space = operands.findIndex((operand, index) => (operand === "/CS" || operand === "/ColorSpace") && index + 1 < operands.length);
        if (space >= 0 && operands[space + 1] !== "") add("ColorSpace", (operands[space + 1] as string).slice(1));
        at = endOfInlineImage(bytes, at + 1);
        inlineImage = false;
      } else if (word === "BI") {
        inlineImage = true;
      } else if (!inlineImage) {
        const category = OPERATOR_CATEGORY[word];
        // A font is named before its size; everything else is the last operand (a marked-content
        // point's properties come after its tag, and an inline dictionary names none).
        const operand = operands[operands.length - (word === "Tf" ? 2 : 1)];
        if (category !== undefined && operand !== undefined && operand !== "") add(category, operand.slice(1));
      }
      if (!inlineImage) operands = [];
    }
  }
}

function endOfInlineImage(bytes: Uint8Array, from: number): number {
  for (let at = from; at + 1 < bytes.length; at++) {
    if (bytes[at] === 0x45 && bytes[at + 1] === 0x49 && WHITE.has(bytes[at - 1] as number) && (at + 2 >= bytes.length || WHITE.has(bytes[at + 2] as number))) {
      return at + 2;
    }
  }
  return bytes.length;
}

// What a page (or any content stream with the resources `resources`) names of those resources,
// counting what its forms, patterns, Type 3 glyphs and soft masks without resources of their own
// draw with them. Undefined when some content cannot be read: then nothing may be narrowed.
export function resourceUse(context: PDFContext, contents: PDFObject | undefined, resources: PDFDict | undefined): ResourceUse | undefined {
  const use: ResourceUse = new Map();
  const seen = new Set<PDFObject>();
  const pending: PDFObject[] = contents === undefined ? [] : [contents];
  for (let next = pending.pop(); next !== undefined; next = pending.pop()) {
    if (seen.has(next)) continue;
    seen.add(next);
    const bytes = contentBytes(context, next);
    if (bytes === undefined) return undefined;
    const before = new Map([...use].map(([category, names]) => [category, new Set(names)]));
    namesUsed(bytes, use);
    if (resources === undefined) continue;
    // What the stream newly named may draw with these same resources in turn.
    for (const [category, names] of use) {
      const entries = context.lookup(resources.get(PDFName.of(category)));
      if (!(entries instanceof PDFDict)) continue;
      for (const used of names) {
        if (before.get(category)?.has(used)) continue;
        for (const inner of drawnWithCallersResources(context, context.lookup(entries.get(PDFName.of(used))))) pending.push(inner);
      }
    }
  }
  return use;
}

// The content streams inside a resource that, lacking resources of their own, use their caller's.
function drawnWithCallersResources(context: PDFContext, resource: PDFObject | undefined): PDFObject[] {
  const dict = resource instanceof PDFStream ? resource.dict : resource instanceof PDFDict ? resource : undefined;
  if (dict === undefined || dict.has(PDFName.of("Resources"))) return [];
  const type = dict.get(PDFName.of("Subtype")) ?? dict.get(PDFName.of("PatternType"));
  if (resource instanceof PDFStream && (type === PDFName.of("Form") || dict.has(PDFName.of("PatternType")))) return [resource];
  // A Type 3 font's glyphs, and a soft mask's group.
  const glyphs = context.lookup(dict.get(PDFName.of("CharProcs")));
  if (glyphs instanceof PDFDict) return glyphs.values().filter((glyph) => context.lookup(glyph) instanceof PDFStream);
  const mask = context.lookup(dict.get(PDFName.of("SMask")));
  if (mask instanceof PDFDict) {
    const group = mask.get(PDFName.of("G"));
    return group === undefined ? [] : drawnWithCallersResources(context, context.lookup(group)).length > 0 ? [group] : [];
  }
  return [];
}
