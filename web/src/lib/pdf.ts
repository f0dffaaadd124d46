import { PDFDocument } from "@cantoo/pdf-lib";

// The package is pinned because patches/@cantoo+pdf-lib+2.11.1.patch, applied after every install,
// is made for that version: without it, a stream whose /Length object follows it and whose data
// end in a carriage return loses that byte, and every copy of its page carries the damage.

// pdf-lib yields to the event loop every 100 objects by default, and the web view clamps each
// yield to a few milliseconds, which triples the time of a load; the result is the same.
const LOAD_OPTIONS = { parseSpeed: Number.POSITIVE_INFINITY } as const;

export const loadPdf = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, LOAD_OPTIONS);

export async function countPages(bytes: Uint8Array): Promise<number> {
  return (await loadPdf(bytes)).getPageCount();
}

// Saving yields every 50 objects by default, with the same clamped timers; the bytes are the same.
export const savePdf = (document: PDFDocument): Promise<Uint8Array> =>
  document.save({ objectsPerTick: Number.POSITIVE_INFINITY });
