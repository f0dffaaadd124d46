// PDF files for the benchmarks: small documents written by pdf-lib, and a large scanned-looking
// one written by hand, since pdf-lib would hold all of it in memory at once.
import { randomBytes } from "node:crypto";
import { closeSync, openSync, readFileSync, writeSync } from "node:fs";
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

// A valid PDF whose pages each show one uncompressed RGB image of random pixels, as a scanner
// without compression would write them: about `pages` x `width` x `height` x 3 bytes in total.
// Answers the file's size.
export function writeScannedPdf(path, { pages = 20, width = 1280, height = 1365 } = {}) {
  const file = openSync(path, "w");
  let offset = 0;
  const offsets = [];
  const put = (data) => {
    const bytes = typeof data === "string" ? Buffer.from(data, "latin1") : data;
    writeSync(file, bytes);
    offset += bytes.length;
  };
  const object = (number, body, stream) => {
    offsets[number] = offset;
    put(`${number} 0 obj\n${body}\n`);
    if (stream) {
      put("stream\n");
      put(stream);
      put("\nendstream\n");
    }
    put("endobj\n");
  };
  put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  const pageNumbers = Array.from({ length: pages }, (_, index) => 3 + index * 3);
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Count ${pages} /Kids [${pageNumbers.map((n) => `${n} 0 R`).join(" ")}] >>`);
  const content = Buffer.from("q 612 0 0 792 0 0 cm /Scan Do Q\n", "latin1");
  for (const number of pageNumbers) {
    object(
      number,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${number + 1} 0 R ` +
        `/Resources << /XObject << /Scan ${number + 2} 0 R >> >> >>`,
    );
    object(number + 1, `<< /Length ${content.length} >>`, content);
    const pixels = randomBytes(width * height * 3);
    object(
      number + 2,
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB ` +
        `/BitsPerComponent 8 /Length ${pixels.length} >>`,
      pixels,
    );
  }
  const xref = offset;
  const count = offsets.length;
  put(`xref\n0 ${count}\n0000000000 65535 f \n`);
  for (let number = 1; number < count; number++) put(`${String(offsets[number]).padStart(10, "0")} 00000 n \n`);
  put(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  closeSync(file);
  return offset;
}
