import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hostilePdfs, onePage, pdfOf } from "../pdf/fixtures/hostilePdfs.mjs";
import { timeLimitMs, workerPdfEngine, type WorkerPort } from "./pdfEngine";
import { inlinePdfEngine } from "./pdfInline";
import { failureOf, PdfWorkbench, type PdfJob } from "../pdf/workbench";
import { JobAssembler, PIECE_BYTES, sendJob, type WorkerReply, type WorkerRequest } from "../pdf/workerMessages";

// A worker stand-in that runs the real workbench, or never answers when told to hang.
class FakeWorker implements WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  readonly ops: string[] = [];
  private readonly bench = new PdfWorkbench();

  constructor(private readonly hangs: (job: PdfJob) => boolean) {}

  private readonly assembler = new JobAssembler();

  postMessage(message: unknown): void {
    const whole = this.assembler.take(message as WorkerRequest);
    if (whole === undefined) return;
    const { id, job } = whole;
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

describe("a job's bytes on their way to a worker", () => {
  it("arrive whole, a large file's in pieces with a pause between them, and stay the page's", async () => {
    const whole = new Uint8Array(2 * PIECE_BYTES + 5 + 3);
    for (let at = 0; at < whole.length; at += 4099) whole[at] = at % 251;
    const bytes = whole.subarray(3);
    const assembler = new JobAssembler();
    const taken: { id: number; job: PdfJob }[] = [];
    const kinds: string[] = [];
    const post = (request: WorkerRequest, transfer: Transferable[]) => {
      kinds.push("piece" in request ? `piece ${request.piece.length}` : `job ${request.id}`);
      // The worker gets buffers of its own: what is handed over is never the page's.
      expect(transfer.every((buffer) => buffer !== whole.buffer)).toBe(true);
      const job = assembler.take(request);
      if (job !== undefined) taken.push(job);
    };
    await sendJob(7, { op: "count", bytes }, post, async () => kinds.push("pause"));
    await sendJob(8, { op: "count", bytes: bytes.subarray(0, 10) }, post);
    await sendJob(9, { op: "concatSave" }, post);
    expect(kinds).toEqual([`piece ${PIECE_BYTES}`, "pause", `piece ${PIECE_BYTES}`, "pause", "piece 5", "pause", "job 7", "job 8", "job 9"]);
    const [large, small, none] = taken.map((request) => ("bytes" in request.job ? request.job.bytes : undefined));
    expect([large?.length, large?.findIndex((value, at) => value !== bytes[at])]).toEqual([bytes.length, -1]);
    expect([...(small ?? [])]).toEqual([...bytes.subarray(0, 10)]);
    expect([taken.map((request) => request.id), none]).toEqual([[7, 8, 9], undefined]);
    expect(bytes[4099 - 3]).toBe(4099 % 251);
  });
});

describe("a file being opened", () => {
  it("is moved to the worker whole, however large, and comes back with its page count", async () => {
    const bytes = new Uint8Array(3 * PIECE_BYTES);
    const posted: { request: WorkerRequest; transfer: Transferable[] }[] = [];
    await sendJob(1, { op: "count", bytes, handOver: true }, (request, transfer) => posted.push({ request, transfer }));
    expect(posted).toHaveLength(1);
    expect(posted[0]?.transfer).toEqual([bytes.buffer]);
    expect("job" in (posted[0]?.request ?? {}) && (posted[0]?.request as { job: { bytes: Uint8Array } }).job.bytes).toBe(bytes);

    const engine = workerPdfEngine(() => new FakeWorker(() => false), 1);
    const own = onePage();
    const opened = await engine.openBytes(own, "one.pdf");
    expect([opened.pageCount, [...opened.bytes]]).toEqual([1, [...own]]);
    // A view into a larger buffer is copied as before: the rest of the buffer is not the file's.
    const view = new Uint8Array([...own, 0, 0]).subarray(0, own.length);
    expect((await engine.openBytes(view, "view.pdf")).bytes).toBe(view);
  });
});

describe("opening a file the page cannot work on", () => {
  const engine = inlinePdfEngine();

  it("counts the pages of a sound file", async () => {
    expect(await engine.countPages(onePage(), "one.pdf")).toBe(1);
  });

  // pdf-lib's own message where it names what it could not read; the file's name where it did not.
  const refusal = (name: string) => new RegExp(`^(Unable to load ${name.replace(".", "\\.")}\\.|Failed to parse PDF document .*)$`);

  it.each(hostilePdfs().map((file) => [file.why, file] as const))("fails for %s", async (_why, file) => {
    await expect(engine.countPages(file.bytes, file.name)).rejects.toThrow(refusal(file.name));
  });

  it("fails for a page tree that reaches one node twice", async () => {
    const shared = pdfOf([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    ]);
    await expect(engine.countPages(shared, "shared.pdf")).rejects.toThrow("Unable to load shared.pdf.");
  });

  it("keeps pdf-lib's own message for a file it can name the fault of", async () => {
    const encrypted = pdfOf(
      ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Filter /Standard /V 1 /R 2 >>"],
      "/Root 1 0 R /Encrypt 3 0 R",
    );
    await expect(engine.countPages(encrypted, "locked.pdf")).rejects.toThrow(/encrypt/i);
  });

  it("fails an Extract/Concat source and a Delete source alike", async () => {
    const truncated = onePage().slice(0, 300);
    const job = await engine.startConcat();
    await expect(job.add(truncated, "", "truncated.pdf")).rejects.toThrow(refusal("truncated.pdf"));
    job.close();
    await expect(engine.withoutPages(truncated, new Set([0]), "truncated.pdf")).rejects.toThrow(refusal("truncated.pdf"));
  });
});
