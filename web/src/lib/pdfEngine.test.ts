import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onePage } from "./fixtures/hostilePdfs.mjs";
import { COPY_SLICE_BYTES, copyInSlices, timeLimitMs, workerPdfEngine, type WorkerPort, type WorkerReply } from "./pdfEngine";
import { failureOf, PdfWorkbench, type PdfJob } from "./pdfWorkbench";

// A worker stand-in that runs the real workbench, or never answers when told to hang.
class FakeWorker implements WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  readonly ops: string[] = [];
  private readonly bench = new PdfWorkbench();

  constructor(private readonly hangs: (job: PdfJob) => boolean) {}

  postMessage(message: unknown): void {
    const { id, job } = message as { id: number; job: PdfJob };
    this.ops.push(job.op);
    if (this.hangs(job)) return;
    void this.bench.run(job).then(
      (answer) => this.answer({ id, ok: true, answer }),
      (failure: unknown) => this.answer({ id, ok: false, failure: failureOf(failure) }),
    );
  }

  private answer(reply: WorkerReply): void {
    if (!this.terminated) this.onmessage?.({ data: reply } as MessageEvent);
  }

  terminate(): void {
    this.terminated = true;
  }
}

const hangsOn = (marker: number) => (job: PdfJob) => "bytes" in job && job.bytes[0] === marker;
const HANG = 0x5b;
const hostile = () => new Uint8Array([HANG, 1, 2, 3]);

describe("the worker pool", () => {
  let workers: FakeWorker[];
  const spawn = () => {
    const worker = new FakeWorker(hangsOn(HANG));
    workers.push(worker);
    return worker;
  };

  beforeEach(() => {
    workers = [];
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("gives up on a job at its deadline, ends its worker and starts a fresh one for the next", async () => {
    const engine = workerPdfEngine(spawn, 1);
    const stuck = engine.countPages(hostile(), "stuck.pdf");
    const outcome = expect(stuck).rejects.toThrow("Unable to load stuck.pdf: it did not open within 11 seconds.");
    await vi.advanceTimersByTimeAsync(timeLimitMs(4) - 1);
    expect(workers[0]?.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(workers[0]?.terminated).toBe(true);

    vi.useRealTimers();
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
    expect(workers).toHaveLength(2);
  });

  it("keeps serving on its other worker while one is stuck, and queues callers beyond its size", async () => {
    const engine = workerPdfEngine(spawn, 2);
    const stuck = engine.countPages(hostile(), "stuck.pdf");
    stuck.catch(() => {});
    vi.useRealTimers();
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
    expect(await engine.countPages(onePage(), "two.pdf")).toBe(1);
    expect(workers).toHaveLength(2);
  });

  it("starts a queued job's deadline only when a worker takes it", async () => {
    const engine = workerPdfEngine(spawn, 1);
    const first = engine.countPages(hostile(), "first.pdf");
    const second = engine.countPages(hostile(), "second.pdf");
    const firstFails = expect(first).rejects.toThrow("first.pdf");
    let secondSettled = false;
    second.catch(() => (secondSettled = true));
    await vi.advanceTimersByTimeAsync(timeLimitMs(4));
    await firstFails;
    expect(secondSettled).toBe(false);
    await vi.advanceTimersByTimeAsync(timeLimitMs(4));
    await expect(second).rejects.toThrow("Unable to load second.pdf: it did not open within 11 seconds.");
  });

  it("passes a damaged file's failure on under the file's name, and a page range's message as it is", async () => {
    vi.useRealTimers();
    const engine = workerPdfEngine(spawn, 1);
    await expect(engine.countPages(onePage().slice(0, 300), "cut.pdf")).rejects.toThrow(/cut\.pdf|Failed to parse/);
    const job = await engine.startConcat();
    await expect(job.add(onePage(), "2", "one.pdf")).rejects.toThrow("Page 2 is outside 1-1.");
    job.close();
    // The pages of a run that stopped early are let go before the worker takes other work.
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
    expect(workers[0]?.ops).toEqual(["count", "concatStart", "concatAdd", "concatDrop", "count"]);
  });

  it("fails the job of a worker that dies, and replaces the worker", async () => {
    vi.useRealTimers();
    const engine = workerPdfEngine(spawn, 1);
    const stuck = engine.countPages(hostile(), "stuck.pdf");
    await vi.waitFor(() => expect(workers).toHaveLength(1));
    workers[0]?.onerror?.({ preventDefault() {} } as ErrorEvent);
    await expect(stuck).rejects.toThrow("The PDF worker stopped.");
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
    expect(workers).toHaveLength(2);
  });
});

describe("timeLimitMs", () => {
  it.each([
    [0, 10_000],
    [1, 10_100],
    [1024 * 1024, 10_100],
    [1024 * 1024 + 1, 10_200],
    [100 * 1024 * 1024, 20_000],
  ])("gives a file of %d bytes %d ms", (bytes, ms) => {
    expect(timeLimitMs(bytes)).toBe(ms);
  });
});

describe("copyInSlices", () => {
  it("copies every byte of a large range, yielding between slices", async () => {
    const whole = new Uint8Array(2 * COPY_SLICE_BYTES + 5 + 3);
    for (let at = 0; at < whole.length; at += 4099) whole[at] = at % 251;
    const range = whole.subarray(3);
    let pauses = 0;
    const copy = await copyInSlices(range, async () => {
      pauses += 1;
    });
    expect(pauses).toBe(3);
    expect(copy.buffer).not.toBe(whole.buffer);
    expect(copy.byteOffset).toBe(0);
    expect(copy.length).toBe(range.length);
    expect(copy.findIndex((value, at) => value !== range[at])).toBe(-1);
  });
});
