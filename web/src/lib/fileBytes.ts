// The bytes behind the page's files. Reading a File back in the web view goes through its blob
// store at a few tens of MB/s, so the bytes a File was made from, or was read into once, are
// kept beside it for as long as the File lives.
export const PDF_TYPE = "application/pdf";

const known = new WeakMap<Blob, Uint8Array>();

export function pdfFileOf(bytes: Uint8Array, name: string): File {
  const file = new File([bytes as Uint8Array<ArrayBuffer>], name, { type: PDF_TYPE });
  known.set(file, bytes);
  return file;
}

export async function bytesOf(file: File): Promise<Uint8Array> {
  const kept = known.get(file);
  if (kept) {
    return kept;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  known.set(file, bytes);
  return bytes;
}
