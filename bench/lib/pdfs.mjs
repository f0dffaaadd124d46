// PDF files for the benchmarks: small documents written by pdf-lib, and a large scanned-looking
// one written by hand, since pdf-lib would hold all of it in memory at once.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

// The page's own pdf-lib, whichever build of it the page depends on, so that Node runs the same
// code as the page.
const webPackage = new URL("../../web/package.json", import.meta.url);
const require = createRequire(webPackage);
const library = Object.keys(JSON.parse(readFileSync(webPackage, "utf8")).dependencies).find((name) =>
  /(^|\/)pdf-lib$/.test(name),
);
const libraryFolder = new URL(`node_modules/${library}/`, webPackage);
const { version, unpkg } = JSON.parse(readFileSync(new URL("package.json", libraryFolder), "utf8"));
export const pdfLibrary = `${library} ${version}`;
// Its browser bundle, which defines the global PDFLib.
export const pdfLibraryBundle = new URL(unpkg, libraryFolder);
export const { PDFDocument, StandardFonts, rgb } = require(library);

// A document of `pages` letter pages, each with a few lines of text and some vector drawing.
export async function textPdf(title, pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let number = 1; number <= pages; number++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`${title}, page ${number} of ${pages}`, { x: 72, y: 720, size: 18, font });
    for (let line = 0; line < 20; line++) {
      const text = `Line ${line + 1}: the quick brown fox jumps over the lazy dog, ${title} ${number}.`;
      page.drawText(text, { x: 72, y: 680 - line * 16, size: 10, font, color: rgb(0.2, 0.2, 0.2) });
    }
    page.drawRectangle({ x: 72, y: 120, width: 468, height: 200, borderColor: rgb(0, 0, 0.6), borderWidth: 2 });
    for (let bar = 0; bar < 12; bar++) {
      const height = 20 + ((bar * 37 + number * 11) % 160);
      page.drawRectangle({ x: 90 + bar * 37, y: 130, width: 24, height, color: rgb(0.1 * (bar % 10), 0.5, 0.3) });
    }
    page.drawEllipse({ x: 470, y: 400, xScale: 50, yScale: 30, borderColor: rgb(0.7, 0, 0), borderWidth: 1.5 });
  }
  return doc.save();
}

// Made by the tests' own helper, so that both measure and check the same kind of scan.
export { writeScannedPdf } from "../../tests/e2e/lib/pdfs.mjs";
