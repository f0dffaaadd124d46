// pdf/: the document engine; plain data in and out, no DOM, no React, no host, no page state.
//
// The PDF work the page hands to a worker, as plain requests and answers: a worker runs one
// workbench, and tests and workerless pages run it in place. A request's bytes are the worker's
// own copy; answered bytes are handed over, not copied.
import { PDFDocument, PDFObjectCopier } from "@cantoo/pdf-lib";
import { parsePageRanges } from "./pageRanges";
import { isUnreadable } from "./checks";
import { openPdf, savePdf } from "./document";
import { withoutPages } from "./rewrite";
import { ConcatBookmarks, titleOf } from "./concatBookmarks";
import { ConcatAttachments, ConcatForms, ConcatLayers } from "./concatParts";
import { copyNamedPages, firstCopies, layersUsed, narrowToNamedPages } from "./extract";
import { keepReachable } from "./ownership";
import { Report } from "./report";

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
  private parts: OutputParts | undefined;

  async run(job: PdfJob): Promise<PdfAnswer> {
    switch (job.op) {
      case "count": {
        const { pageCount } = await openPdf(job.bytes);
        return job.handOver === true ? { pageCount, bytes: job.bytes } : { pageCount };
      }
      case "concatStart":
        this.output = await PDFDocument.create();
        this.parts = new OutputParts(this.output);
        return {};
      case "concatAdd": {
        const output = this.concatOutput();
        const { document, pageCount } = await openPdf(job.bytes);
        const narrowed = narrowToNamedPages(document, parsePageRanges(job.pageText, pageCount));
        // One copier for the pages and for what the document brings besides, so that an object
        // both use (a field's font, a layer) is copied once.
        const copier = PDFObjectCopier.for(document.context, output.context);
        const copies = copyNamedPages(output, document, copier, narrowed);
        const parts = this.concatParts();
        parts.bookmarks.add(narrowed.outline, copier, job.name, firstCopies(copies), copies[0]?.ref);
        parts.forms.add(document, copier, [...new Set(copies.map((copy) => copy.ref))]);
        parts.layers.add(document, copier, titleOf(job.name), layersUsed(document));
        parts.attachments.add(document, copier);
        return { pageCount };
      }
      case "concatSave": {
        const parts = this.concatParts();
        for (const part of [parts.bookmarks, parts.forms, parts.attachments]) part.finish();
        keepReachable(this.concatOutput(), new Set(), new Report());
        parts.layers.finish();
        const bytes = await savePdf(this.concatOutput());
        this.output = undefined;
        this.parts = undefined;
        return { bytes };
      }
      case "concatDrop":
        this.output = undefined;
        this.parts = undefined;
        return {};
      case "withoutPages": {
        const { bytes, pageCount } = await withoutPages(job.bytes, new Set(job.removed));
        return { bytes, pageCount };
      }
    }
  }

  private concatOutput(): PDFDocument {
    if (this.output === undefined) {
      throw new Error("No document is being put together.");
    }
    return this.output;
  }

  private concatParts(): OutputParts {
    if (this.parts === undefined) {
      throw new Error("No document is being put together.");
    }
    return this.parts;
  }
}

// What an Extract/Concat output carries besides its pages, gathered file by file.
class OutputParts {
  readonly bookmarks: ConcatBookmarks;
  readonly forms: ConcatForms;
  readonly layers: ConcatLayers;
  readonly attachments: ConcatAttachments;

  constructor(output: PDFDocument) {
    this.bookmarks = new ConcatBookmarks(output);
    this.forms = new ConcatForms(output);
    this.layers = new ConcatLayers(output);
    this.attachments = new ConcatAttachments(output);
  }
}
