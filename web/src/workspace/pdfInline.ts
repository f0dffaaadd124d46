// The PDF engine on the calling thread, without workers or deadlines: what tests run.
import { engineOn, errorOf, type PdfEngine } from "./pdfEngine";
import { failureOf, PdfWorkbench } from "../pdf/workbench";

export function inlinePdfEngine(): PdfEngine {
  return engineOn(async () => {
    const bench = new PdfWorkbench();
    return {
      async run(job, _limitMs, _timeoutText, name) {
        try {
          return await bench.run(job);
        } catch (failure) {
          throw errorOf(failureOf(failure), name);
        }
      },
      release() {},
    };
  });
}

