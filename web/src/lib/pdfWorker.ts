// The worker behind the page's PDF engine: one workbench, one job at a time, answered by id.
import type { WorkerReply } from "./pdfEngine";
import { PdfWorkbench, failureOf, type PdfJob } from "./pdfWorkbench";

interface WorkerScope {
  onmessage: ((event: MessageEvent<{ id: number; job: PdfJob }>) => void) | null;
  postMessage(message: WorkerReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const bench = new PdfWorkbench();

scope.onmessage = async (event) => {
  const { id, job } = event.data;
  try {
    const answer = await bench.run(job);
    scope.postMessage({ id, ok: true, answer }, answer.bytes ? [answer.bytes.buffer] : []);
  } catch (failure) {
    scope.postMessage({ id, ok: false, failure: failureOf(failure) }, []);
  }
};
