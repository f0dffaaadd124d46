// Loading, counting and saving a document, with the options every part of the engine uses.
import { PDFDocument } from "@cantoo/pdf-lib";
import { checkedPageCount } from "./checks";

// The package is pinned because patches/@cantoo+pdf-lib+2.11.1.patch, applied after every install,
// is made for that version. Without it, a stream whose /Length object follows it loses a final
// carriage return of its data; one whose data merely contain the word "stream" (uncompressed text
// saying "Bitstream"), or whose endstream is missing, is kept as unparsed bytes that a copy writes
// out with the source's object numbers. Every copy of such a page would carry the damage.

// pdf-lib yields to the event loop every 100 objects by default, and the web view clamps each
// yield to a few milliseconds, which triples the time of a load; the result is the same.
const LOAD_OPTIONS = { parseSpeed: Number.POSITIVE_INFINITY } as const;

export const loadPdf = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, LOAD_OPTIONS);

// A document the page can work on, with its page count; anything less fails here.
export async function openPdf(bytes: Uint8Array): Promise<{ readonly document: PDFDocument; readonly pageCount: number }> {
  const document = await loadPdf(bytes);
  return { document, pageCount: checkedPageCount(document) };
}

export async function countPages(bytes: Uint8Array): Promise<number> {
  return (await openPdf(bytes)).pageCount;
}

// Saving yields every 50 objects by default, with the same clamped timers; the bytes are the same.
export const savePdf = (document: PDFDocument): Promise<Uint8Array> =>
  document.save({ objectsPerTick: Number.POSITIVE_INFINITY });
