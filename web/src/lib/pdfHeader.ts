// What is plainly no PDF is told from its first kilobyte, before the whole file is read.

// The header may stand anywhere in the first kilobyte (some producers put bytes before it).
export const HEADER_WINDOW = 1024;
const HEADER = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

export function hasPdfHeader(head: Uint8Array): boolean {
  const last = Math.min(head.length, HEADER_WINDOW) - HEADER.length;
  for (let at = 0; at <= last; at++) {
    if (HEADER.every((byte, offset) => head[at + offset] === byte)) {
      return true;
    }
  }
  return false;
}
