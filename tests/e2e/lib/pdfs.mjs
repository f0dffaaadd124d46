// Real PDF files for the tests, made with the page's own pdf-lib and checked by qpdf.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../../web/package.json"));
const { PDFDocument, StandardFonts } = require("pdf-lib");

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
