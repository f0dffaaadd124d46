// The worker behind the page's PDF engine: one workbench, one job at a time, answered by id.
import { PdfWorkbench, failureOf } from "./workbench";
import { JobAssembler, type WorkerReply, type WorkerRequest } from "./workerMessages";

interface WorkerScope {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(message: WorkerReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const bench = new PdfWorkbench();
const assembler = new JobAssembler();

scope.onmessage = async (event) => {
  const whole = assembler.take(event.data);
  if (whole === undefined) {
    return;
  }
  const { id, job } = whole;
  try {
    const answer = await bench.run(job);
    scope.postMessage({ id, ok: true, answer }, answer.bytes ? [answer.bytes.buffer] : []);
  } catch (failure) {
    scope.postMessage({ id, ok: false, failure: failureOf(failure) }, []);
  }
};
