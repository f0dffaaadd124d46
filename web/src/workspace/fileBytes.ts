// The bytes behind the page's entries, and how long the page keeps them.
//
// Every copy of a large scan costs memory and, in this web view, about half a second to make:
// reading a File back goes through the web view's blob store at a few tens of MB/s, and making
// one hands all its bytes to another process. So:
// - Bytes read from the host or made by a rewrite are the entry's own copy (`PdfEntry.bytes`) for
//   as long as it is listed. A File is made from them only to preview the selected entry, and only
//   the latest such File is kept.
// - A File the user gave (browsed or dropped) is the entry's copy. Its bytes are read once and
//   kept beside it: a file up to KEPT_BYTES for as long as the File lives, a larger one only while
//   it is among the LARGE_KEPT files used last (the one previewed and the one being worked on).
export const PDF_TYPE = "application/pdf";

export const KEPT_BYTES = 32 * 1024 * 1024;
export const LARGE_KEPT = 2;

const known = new WeakMap<Blob, Uint8Array>();
// Least recently used first.
const recentLarge = new Map<Blob, Uint8Array>();

const keep = (file: Blob, bytes: Uint8Array) => {
  if (bytes.length <= KEPT_BYTES) {
    known.set(file, bytes);
    return;
  }
  recentLarge.delete(file);
  recentLarge.set(file, bytes);
  for (const old of recentLarge.keys()) {
    if (recentLarge.size <= LARGE_KEPT) {
      break;
    }
    recentLarge.delete(old);
  }
};

const keptBytes = (file: Blob): Uint8Array | undefined => {
  const large = recentLarge.get(file);
  if (large !== undefined) {
    keep(file, large);
    return large;
  }
  return known.get(file);
};

export function pdfFileOf(bytes: Uint8Array, name: string): File {
  const file = new File([bytes as Uint8Array<ArrayBuffer>], name, { type: PDF_TYPE });
  keep(file, bytes);
  return file;
}

export async function bytesOf(file: File): Promise<Uint8Array> {
  const kept = keptBytes(file);
  if (kept) {
    return kept;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  keep(file, bytes);
  return bytes;
}

// Keeps `bytes` as the file's, in place of any bytes kept before (which were given away).
export function rememberBytes(file: Blob, bytes: Uint8Array): void {
  keep(file, bytes);
}

// Lets go of what is kept of a file's bytes, once the file turns out to be no use.
export function forgetBytes(file: Blob): void {
  known.delete(file);
  recentLarge.delete(file);
}

let previewed: { readonly bytes: Uint8Array; readonly file: File } | undefined;

// The File that previews an entry's own bytes: made when first asked for, and kept until other
// bytes are previewed.
export function previewFileOf(bytes: Uint8Array, name: string): File {
  if (previewed?.bytes !== bytes) {
    previewed = { bytes, file: new File([bytes as Uint8Array<ArrayBuffer>], name, { type: PDF_TYPE }) };
  }
  return previewed.file;
}
