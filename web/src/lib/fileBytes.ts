// The bytes behind the page's files. Reading a File back in the web view goes through its blob
// store at a few tens of MB/s, so the bytes a File was made from, or was read into once, are
// kept beside it for as long as the File lives; but only for files up to KEPT_BYTES, so that a
// large scan is not held twice while the preview shows it.
export const PDF_TYPE = "application/pdf";

export const KEPT_BYTES = 32 * 1024 * 1024;

const known = new WeakMap<Blob, Uint8Array>();

const keep = (file: Blob, bytes: Uint8Array) => {
  if (bytes.length <= KEPT_BYTES) {
    known.set(file, bytes);
  }
};

export function pdfFileOf(bytes: Uint8Array, name: string): File {
  const file = new File([bytes as Uint8Array<ArrayBuffer>], name, { type: PDF_TYPE });
  keep(file, bytes);
  return file;
}

export async function bytesOf(file: File): Promise<Uint8Array> {
  const kept = known.get(file);
  if (kept) {
    return kept;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  keep(file, bytes);
  return bytes;
}
