// The PDF work the page hands to a worker, as plain requests and answers: a worker runs one
// workbench, and tests and workerless pages run it in place. A request's bytes are the worker's
// own copy; answered bytes are handed over, not copied.
import { PDFDocument } from "@cantoo/pdf-lib";
import { parsePageRanges } from "./pageRanges";
import { isUnreadable } from "./pdfChecks";
import { openPdf, savePdf } from "./pdf";
import { withoutPages } from "./rewrite";
import { ConcatBookmarks } from "./concatBookmarks";
import { Destinations } from "./outline";
import { detachAnnotations, dropUnreachable, firstCopies, reattachAnnotations } from "./pageCopies";

export type PdfJob =
  // With `handOver`, the page gave its own bytes up for the job: they come back with the answer.
  | { readonly op: "count"; readonly bytes: Uint8Array; readonly handOver?: boolean }
  | { readonly op: "concatStart" }
  | { readonly op: "concatAdd"; readonly bytes: Uint8Array; readonly pageText: string; readonly name: string }
  | { readonly op: "concatSave" }
  | { readonly op: "concatDrop" }
  | { readonly op: "withoutPages"; readonly bytes: Uint8Array; readonly removed: readonly number[] };

export interface PdfAnswer {
  readonly pageCount?: number;
  readonly bytes?: Uint8Array;
}

// How a job failed: `unreadable` when the file itself is damaged (the caller names the file),
// otherwise pdf-lib's or the page-range parser's own message.
export interface PdfFailure {
  readonly unreadable: boolean;
  readonly message: string;
}

export const failureOf = (failure: unknown): PdfFailure => ({
  unreadable: isUnreadable(failure) || !(failure instanceof Error),
  message: failure instanceof Error ? failure.message : String(failure),
});

export class PdfWorkbench {
  private output: PDFDocument | undefined;
  private bookmarks: ConcatBookmarks | undefined;

  async run(job: PdfJob): Promise<PdfAnswer> {
    switch (job.op) {
      case "count": {
        const { pageCount } = await openPdf(job.bytes);
        return job.handOver === true ? { pageCount, bytes: job.bytes } : { pageCount };
      }
      case "concatStart":
        this.output = await PDFDocument.create();
        this.bookmarks = new ConcatBookmarks(this.output);
        return {};
      case "concatAdd": {
        const output = this.concatOutput();
        const { document, pageCount } = await openPdf(job.bytes);
        const indices = parsePageRanges(job.pageText, pageCount);
        const destinations = new Destinations(document);
        const fixes = detachAnnotations(document, indices, destinations);
        const pages = await output.copyPages(document, indices);
        const copies = pages.map((page, position) => {
          output.addPage(page);
          return { page: indices[position] as number, ref: page.ref };
        });
        const newPages = firstCopies(copies);
        reattachAnnotations(output, fixes, copies, newPages);
        this.bookmarks?.add(document, job.name, newPages, copies[0]?.ref);
        return { pageCount };
      }
      case "concatSave": {
        this.bookmarks?.finish();
        // Links, actions and form fields of the copied pages may still lead to pages that were
        // not named; none of those may reach the new file.
        dropUnreachable(this.concatOutput());
        const bytes = await savePdf(this.concatOutput());
        this.output = undefined;
        this.bookmarks = undefined;
        return { bytes };
      }
      case "concatDrop":
        this.output = undefined;
        this.bookmarks = undefined;
        return {};
      case "withoutPages":
        return withoutPages(job.bytes, new Set(job.removed));
    }
  }

  private concatOutput(): PDFDocument {
    if (this.output === undefined) {
      throw new Error("No document is being put together.");
    }
    return this.output;
  }
}
