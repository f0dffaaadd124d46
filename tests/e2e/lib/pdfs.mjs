// Real PDF files for the tests, made with the page's own pdf-lib and checked by qpdf.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { closeSync, openSync, writeFileSync, writeSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../../web/package.json"));
const { PDFDocument, StandardFonts } = require("@cantoo/pdf-lib");

// A document of `pages` pages, each naming its file and page number in large type.
export async function pdfBytes(label, pages) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  for (let page = 1; page <= pages; page++) {
    document.addPage([612, 792]).drawText(`${label} page ${page}`, { x: 60, y: 680, size: 40, font });
  }
  return document.save();
}

export async function writePdf(path, pages, label = path.split("/").pop()) {
  const bytes = await pdfBytes(label, pages);
  writeFileSync(path, bytes);
  return bytes.length;
}

// qpdf's verdict on a file: its page count, or a thrown error for a damaged file.
export const qpdfPages = (path) => Number(execFileSync("qpdf", ["--show-npages", path]).toString().trim());

const { PDFName, PDFString, PDFRawStream, PDFArray, PDFDict } = require("@cantoo/pdf-lib");

// A document whose pages each name their file and number, with a title, an author and one
// bookmark ("Chapter N") per page pointing at it; or `bookmarks` of them side by side, the Nth at
// page N modulo the page count, packed in object streams when `objectStreams` says so.
export async function writeBookPdf(path, pages, { title, author, bookmarks = pages, objectStreams = false }) {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  const label = path.split("/").pop();
  for (let page = 1; page <= pages; page++) {
    document.addPage([612, 792]).drawText(`${label} page ${page}`, { x: 60, y: 680, size: 40, font });
  }
  document.setTitle(title);
  document.setAuthor(author);
  const { context } = document;
  const outlinesRef = context.nextRef();
  const itemRefs = Array.from({ length: bookmarks }, () => context.nextRef());
  itemRefs.forEach((ref, index) => {
    const item = context.obj({
      Title: PDFString.of(`Chapter ${index + 1}`),
      Parent: outlinesRef,
      Dest: [document.getPage(index % pages).ref, PDFName.of("Fit")],
    });
    if (index > 0) item.set(PDFName.of("Prev"), itemRefs[index - 1]);
    if (index < itemRefs.length - 1) item.set(PDFName.of("Next"), itemRefs[index + 1]);
    context.assign(ref, item);
  });
  context.assign(
    outlinesRef,
    context.obj({ Type: "Outlines", First: itemRefs[0], Last: itemRefs.at(-1), Count: itemRefs.length }),
  );
  document.catalog.set(PDFName.of("Outlines"), outlinesRef);
  writeFileSync(path, await document.save({ useObjectStreams: objectStreams }));
}

// For each page, its content streams' raw bytes as one hex text: equal texts mean equal pages.
export async function pageContents(bytes) {
  const document = await PDFDocument.load(bytes);
  return document.getPages().map((page) => {
    const contents = page.node.get(PDFName.of("Contents"));
    const refs = contents instanceof PDFArray ? contents.asArray() : [contents];
    return refs
      .map((ref) => document.context.lookup(ref))
      .map((stream) => Buffer.from(stream instanceof PDFRawStream ? stream.getContents() : stream.getContents()).toString("hex"))
      .join("|");
  });
}

// The document's title, author and bookmark titles with the page number each points at.
export async function bookOf(bytes) {
  const document = await PDFDocument.load(bytes, { updateMetadata: false });
  const pageNumber = new Map(document.getPages().map((page, index) => [page.ref.toString(), index + 1]));
  const marks = [];
  const outlines = document.catalog.lookupMaybe(PDFName.of("Outlines"), PDFDict);
  let item = outlines?.lookupMaybe(PDFName.of("First"), PDFDict);
  for (let guard = 0; item && guard < 1000; guard++) {
    const dest = item.lookupMaybe(PDFName.of("Dest"), PDFArray);
    marks.push(`${item.lookup(PDFName.of("Title")).decodeText()} -> ${pageNumber.get(dest?.get(0)?.toString())}`);
    item = item.lookupMaybe(PDFName.of("Next"), PDFDict);
  }
  return { title: document.getTitle(), author: document.getAuthor(), marks, pages: document.getPageCount() };
}

// qpdf's check must pass without a single warning.
export function qpdfCheck(path) {
  return execFileSync("qpdf", ["--check", path]).toString();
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

// The SHA-256 of each page's scanned image, in page order.
export async function scanImages(bytes) {
  const document = await PDFDocument.load(bytes, { parseSpeed: Infinity });
  return document.getPages().map((page) => {
    const image = page.node.Resources().lookup(PDFName.of("XObject"), PDFDict).lookup(PDFName.of("Scan"), PDFRawStream);
    return createHash("sha256").update(image.contents).digest("hex");
  });
}
