// What is plainly no PDF is told from a few of its bytes, before the whole file is read: the host
// applies the same rule to the files it reads by path.

// The header may stand anywhere in the first kilobyte (some producers put bytes before it).
export const HEADER_WINDOW = 1024;
// Past the header, a PDF has an object near its start or the startxref that ends it.
export const HEAD_WINDOW = 1024 * 1024;
export const TAIL_WINDOW = 1024;

const bytesOfText = (text: string): number[] => Array.from(text, (char) => char.charCodeAt(0));
const HEADER = bytesOfText("%PDF-");
const OBJECT = bytesOfText("obj");
const STARTXREF = bytesOfText("startxref");

function contains(bytes: Uint8Array, wanted: readonly number[]): boolean {
  const first = wanted[0];
  for (let at = bytes.indexOf(first ?? 0); at >= 0 && at + wanted.length <= bytes.length; at = bytes.indexOf(first ?? 0, at + 1)) {
    if (wanted.every((byte, offset) => bytes[at + offset] === byte)) return true;
  }
  return false;
}

export function hasPdfHeader(head: Uint8Array): boolean {
  return contains(head.subarray(0, HEADER_WINDOW), HEADER);
}

// A file cut short keeps its first objects, and one with junk ahead of its first object still ends
// in a trailer; a header alone (a broken copy, a disk image, a sparse file) has neither.
export function hasPdfBody(head: Uint8Array, tail: Uint8Array): boolean {
  return contains(head.subarray(0, HEAD_WINDOW), OBJECT) || contains(tail.subarray(-TAIL_WINDOW), STARTXREF);
}
