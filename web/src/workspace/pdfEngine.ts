// Where the page's PDF work runs. pdf-lib holds the thread it runs on for as long as a parse takes,
// and a hostile file can make that minutes (an unclosed array costs it seconds per megabyte), so
// the window hands the work to workers and waits for them with a deadline: a job that overruns
// is given up, its worker ended and replaced, and the list, the search and the rest keep answering.
import { sendJob, type WorkerReply } from "../pdf/workerMessages";
import type { PdfAnswer, PdfFailure, PdfJob } from "../pdf/workbench";

// The time a file may take to open, or to be written anew: far beyond what a sound file needs
// (pdf-lib opens a 100 MiB scan in one to two seconds here), short enough that a user who waits
// is told. Large files get longer.
export const TIME_LIMIT_BASE_MS = 10_000;
export const TIME_LIMIT_PER_MIB_MS = 100;
const MIB = 1024 * 1024;

export const timeLimitMs = (bytes: number): number => TIME_LIMIT_BASE_MS + Math.ceil(bytes / MIB) * TIME_LIMIT_PER_MIB_MS;

const seconds = (ms: number): string => String(Math.ceil(ms / 1000));

export const tooSlowToOpen = (name: string, ms: number): string =>
  `Unable to load ${name}: it did not open within ${seconds(ms)} seconds.`;
export const tooSlowToWrite = (name: string, ms: number): string =>
  `Unable to write ${name}: it took longer than ${seconds(ms)} seconds.`;

// Every failure of this module is an error raised within the page, so the error line shows it.
const unreadable = (name: string): Error => new Error(`Unable to load ${name}.`);
export const errorOf = (failure: PdfFailure, name: string): Error =>
  failure.unreadable ? unreadable(name) : new Error(failure.message);

export interface ConcatJob {
  // Appends the pages the text names; gives the source's page count.
  add(bytes: Uint8Array, pageText: string, name: string): Promise<number>;
  save(): Promise<Uint8Array>;
  close(): void;
}

// Bytes that are a whole buffer of their own can be moved to a worker instead of copied.
const movable = (bytes: Uint8Array): boolean =>
  bytes.buffer instanceof ArrayBuffer && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;

export interface PdfEngine {
  countPages(bytes: Uint8Array, name: string): Promise<number>;
  // Counts the pages of bytes that nothing else holds: the caller gives them up and keeps the
  // bytes answered, which are the same bytes, moved to the worker and back instead of copied. A
  // failed count leaves the caller nothing to let go of.
  openBytes(bytes: Uint8Array, name: string): Promise<{ pageCount: number; bytes: Uint8Array }>;
  startConcat(): Promise<ConcatJob>;
  withoutPages(bytes: Uint8Array, removed: ReadonlySet<number>, name: string): Promise<{ bytes: Uint8Array; pageCount: number }>;
}

// One place to run jobs: a worker of the pool, or the workbench in place.
export interface Runner {
  run(job: PdfJob, limitMs: number, timeoutText: string, name: string): Promise<PdfAnswer>;
  release(): void;
}

export function engineOn(runner: () => Promise<Runner>): PdfEngine {
  const once = async (job: PdfJob, name: string, limitMs: number, timeoutText: string) => {
    const lease = await runner();
    try {
      return await lease.run(job, limitMs, timeoutText, name);
    } finally {
      lease.release();
    }
  };
  return {
    async countPages(bytes, name) {
      const limit = timeLimitMs(bytes.length);
      const { pageCount } = await once({ op: "count", bytes }, name, limit, tooSlowToOpen(name, limit));
      return pageCount ?? 0;
    },
    async openBytes(bytes, name) {
      const limit = timeLimitMs(bytes.length);
      const handOver = movable(bytes);
      const answer = await once({ op: "count", bytes, handOver }, name, limit, tooSlowToOpen(name, limit));
      return { pageCount: answer.pageCount ?? 0, bytes: handOver ? (answer.bytes ?? new Uint8Array()) : bytes };
    },
    async startConcat() {
      const lease = await runner();
      let total = 0;
      let saved = false;
      try {
        await lease.run({ op: "concatStart" }, TIME_LIMIT_BASE_MS, tooSlowToWrite("the new PDF", TIME_LIMIT_BASE_MS), "the new PDF");
      } catch (failure) {
        lease.release();
        throw failure;
      }
      return {
        async add(bytes, pageText, name) {
          total += bytes.length;
          const limit = timeLimitMs(bytes.length);
          const job = { op: "concatAdd", bytes, pageText, name } as const;
          return (await lease.run(job, limit, tooSlowToOpen(name, limit), name)).pageCount ?? 0;
        },
        async save() {
          const limit = timeLimitMs(total);
          const answer = await lease.run({ op: "concatSave" }, limit, tooSlowToWrite("the new PDF", limit), "the new PDF");
          saved = true;
          return answer.bytes ?? new Uint8Array();
        },
        // A run that stopped early leaves its pages in the worker, which would hold them until the
        // worker's next Extract/Concat.
        close() {
          if (saved) {
            lease.release();
            return;
          }
          const dropped = lease.run({ op: "concatDrop" }, TIME_LIMIT_BASE_MS, tooSlowToWrite("the new PDF", TIME_LIMIT_BASE_MS), "");
          dropped.catch(() => {}).finally(() => lease.release());
        },
      };
    },
    async withoutPages(bytes, removed, name) {
      const limit = timeLimitMs(bytes.length);
      const job = { op: "withoutPages", bytes, removed: [...removed] } as const;
      const answer = await once(job, name, limit, tooSlowToWrite(name, limit));
      return { bytes: answer.bytes ?? new Uint8Array(), pageCount: answer.pageCount ?? 0 };
    },
  };
}

// What the pool needs of a worker; a Worker, or a stand-in in tests.
export interface WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

interface Timers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// A worker with the job it runs; a worker that overran or broke is ended and never used again.
class WorkerSlot {
  private worker: WorkerPort | undefined;
  private nextId = 0;
  private pending: { id: number; settle: (reply: WorkerReply | Error) => void } | undefined;

  constructor(
    private readonly spawn: () => WorkerPort,
    private readonly timers: Timers,
  ) {}

  run(job: PdfJob, limitMs: number, timeoutText: string, name: string): Promise<PdfAnswer> {
    const worker = this.started();
    const id = ++this.nextId;
    return new Promise<PdfAnswer>((resolve, reject) => {
      const timer = this.timers.set(() => {
        this.end();
        reject(new Error(timeoutText));
      }, limitMs);
      this.pending = {
        id,
        settle: (reply) => {
          this.timers.clear(timer);
          this.pending = undefined;
          if (reply instanceof Error) {
            reject(reply);
          } else if (reply.ok) {
            resolve(reply.answer);
          } else {
            reject(errorOf(reply.failure, name));
          }
        },
      };
      const settleFailure = (failure: unknown) =>
        this.pending?.id === id && this.pending.settle(failure instanceof Error ? failure : unreadable(name));
      try {
        // The deadline runs from here: a large file's pieces are part of the job.
        sendJob(id, job, (request, transfer) => worker.postMessage(request, transfer)).catch(settleFailure);
      } catch (failure) {
        settleFailure(failure);
      }
    });
  }

  private started(): WorkerPort {
    if (this.worker === undefined) {
      const worker = this.spawn();
      worker.onmessage = (event: MessageEvent) => {
        const reply = event.data as WorkerReply;
        if (this.pending?.id === reply.id) {
          this.pending.settle(reply);
        }
      };
      // A worker that dies (out of memory, or its script failed) takes its job with it.
      worker.onerror = (event: ErrorEvent) => {
        event.preventDefault();
        const pending = this.pending;
        this.end();
        pending?.settle(new Error("The PDF worker stopped."));
      };
      this.worker = worker;
    }
    return this.worker;
  }

  end(): void {
    this.worker?.terminate();
    this.worker = undefined;
    this.pending = undefined;
  }
}

// Up to `size` workers, each running one job at a time; callers beyond that wait their turn, and
// a job's deadline starts only when its worker takes it.
export function workerPdfEngine(spawn: () => WorkerPort, size: number, timers: Timers = realTimers): PdfEngine {
  const idle: WorkerSlot[] = Array.from({ length: size }, () => new WorkerSlot(spawn, timers));
  const waiting: ((slot: WorkerSlot) => void)[] = [];
  const lease = (): Promise<Runner> =>
    new Promise<WorkerSlot>((granted) => {
      const slot = idle.pop();
      if (slot) granted(slot);
      else waiting.push(granted);
    }).then((slot) => {
      let released = false;
      return {
        run: (job, limitMs, timeoutText, name) =>
          released ? Promise.reject(new Error("The PDF worker was released.")) : slot.run(job, limitMs, timeoutText, name),
        release() {
          if (released) return;
          released = true;
          const next = waiting.shift();
          if (next) next(slot);
          else idle.push(slot);
        },
      };
    });
  return engineOn(lease);
}

// The page's engine: two workers (the machine's other cores are the web view's and the host's).
export function defaultPdfEngine(): PdfEngine {
  const spawn = (): WorkerPort => new Worker(new URL("../pdf/worker.ts", import.meta.url), { type: "module" });
  return workerPdfEngine(spawn, 2);
}
