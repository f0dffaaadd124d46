// How a job reaches a PDF worker, and how its answer comes back. A job's bytes are the worker's own copy. A large file's copy is
// sent in pieces, one per task of the page's thread: allocating and filling 100 MB at once holds
// that thread for half a second here, where 4 MB at a time keeps it answering; the worker puts
// the pieces back together before the job that names them. Bytes the page hands over (a file
// being opened, which nothing else holds yet) are moved, not copied, whatever their size.
import type { PdfAnswer, PdfFailure, PdfJob } from "./workbench";

export const PIECE_BYTES = 4 * 1024 * 1024;

export type WorkerRequest =
  | { readonly piece: Uint8Array; readonly total: number }
  | { readonly id: number; readonly job: PdfJob; readonly pieced?: boolean };

export type WorkerReply = { readonly id: number } & (
  | { readonly ok: true; readonly answer: PdfAnswer }
  | { readonly ok: false; readonly failure: PdfFailure }
);

// Sends `job` through `post`, its bytes in pieces when they are large, pausing between pieces.
export async function sendJob(
  id: number,
  job: PdfJob,
  post: (request: WorkerRequest, transfer: Transferable[]) => void,
  pause: () => Promise<unknown> = () => new Promise((next) => setTimeout(next, 0)),
): Promise<void> {
  if (!("bytes" in job)) {
    post({ id, job }, []);
    return;
  }
  const { bytes } = job;
  if ("handOver" in job && job.handOver === true) {
    post({ id, job }, [bytes.buffer]);
    return;
  }
  if (bytes.length <= PIECE_BYTES) {
    const copy = bytes.slice();
    post({ id, job: { ...job, bytes: copy } }, [copy.buffer]);
    return;
  }
  for (let at = 0; at < bytes.length; at += PIECE_BYTES) {
    const piece = bytes.slice(at, Math.min(bytes.length, at + PIECE_BYTES));
    post({ piece, total: bytes.length }, [piece.buffer]);
    await pause();
  }
  post({ id, job: { ...job, bytes: new Uint8Array() }, pieced: true }, []);
}

// The worker's side: takes requests in order and answers each job once it is whole.
export class JobAssembler {
  private bytes: Uint8Array | undefined;
  private filled = 0;

  take(request: WorkerRequest): { readonly id: number; readonly job: PdfJob } | undefined {
    if ("piece" in request) {
      this.bytes ??= new Uint8Array(request.total);
      this.bytes.set(request.piece, this.filled);
      this.filled += request.piece.length;
      return undefined;
    }
    if (!request.pieced) {
      return request;
    }
    const bytes = this.bytes ?? new Uint8Array();
    this.bytes = undefined;
    this.filled = 0;
    return { id: request.id, job: { ...request.job, bytes } as PdfJob };
  }
}
