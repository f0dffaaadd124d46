import { PDFDocument } from "pdf-lib";

// pdf-lib yields to the event loop every 100 objects by default, and the web view clamps each
// yield to a few milliseconds, which triples the time of a load; the result is the same.
const LOAD_OPTIONS = { parseSpeed: Number.POSITIVE_INFINITY } as const;

export const loadPdf = (bytes: Uint8Array): Promise<PDFDocument> => PDFDocument.load(bytes, LOAD_OPTIONS);

export async function countPages(bytes: Uint8Array): Promise<number> {
  return (await loadPdf(bytes)).getPageCount();
}
