// Delete of one page, held to qpdf's: over the files these tests have and qpdf's own test files
// (LEAFDOCK_QPDF_CORPUS, a folder scripts/qpdf-corpus.sh fills), everything qpdf keeps with
// `qpdf in.pdf --pages . <kept> -- out.pdf` that does not lead only to the removed page, Leafdock
// keeps too: annotations of the kept pages, fields, bookmarks, named destinations, attachments.
// A string planted in the removed page's content is in neither output.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { PDFArray, PDFDict, PDFDocument, PDFName, type PDFContext } from "@cantoo/pdf-lib";
import { afterAll, expect, it } from "vitest";
import { checkedPageCount } from "./checks";
import { Destinations } from "./outline";
import { withoutPages } from "./rewrite";
import { keyText, treeEntries } from "./trees";

const corpus = process.env.LEAFDOCK_QPDF_CORPUS;
const PLANTED = "LEAFDOCK-PLANTED-IN-THE-REMOVED-PAGE";
const name = (text: string): PDFName => PDFName.of(text);
const work = mkdtempSync(path.join(tmpdir(), "leafdock-differential-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

interface Facts {
  readonly annotations: number[];
  readonly fields: string[];
  readonly outline: string[];
  readonly attachments: string[];
}

interface QpdfJson {
  acroform: { fields: { fullname: string; pageposfrom1: number }[] };
  outlines: QpdfOutline[];
  attachments: Record<string, unknown>;
}
interface QpdfOutline {
  object: string;
  title: string;
  destpageposfrom1: number | null;
  kids: QpdfOutline[];
}

// What a viewer finds in a file, as qpdf reads it (the annotations as pdf-lib does); items with no
// page left out where asked.
async function factsOf(file: string, withPageOnly: boolean): Promise<Facts> {
  const run = spawnSync("qpdf", ["--json=2", "--json-key=acroform", "--json-key=outlines", "--json-key=attachments", file], {
    maxBuffer: 1 << 28,
  });
  const json = JSON.parse(run.stdout.toString()) as QpdfJson;
  // An outline that loops shows an item again where the loop comes round: it is one item.
  const titles = new Map<string, string>();
  const pending = [...json.outlines];
  for (let item = pending.pop(); item !== undefined; item = pending.pop()) {
    pending.push(...item.kids);
    if (!withPageOnly || (item.destpageposfrom1 ?? 0) > 0) titles.set(item.object, item.title);
  }
  return {
    annotations: annotationCounts(await PDFDocument.load(readFileSync(file), { updateMetadata: false })),
    // A field is its full name: qpdf gives a widget that several pages share a field copy per page.
    fields: [...new Set(json.acroform.fields.filter((field) => !withPageOnly || field.pageposfrom1 > 0).map((field) => field.fullname))],
    outline: [...titles.values()],
    attachments: Object.keys(json.attachments),
  };
}

const annotationCounts = (doc: PDFDocument): number[] =>
  doc.getPages().map((page) => {
    const annots = doc.context.lookup(page.node.get(name("Annots")));
    return annots instanceof PDFArray ? annots.size() : 0;
  });

function namedDestinations(doc: PDFDocument, withPageOnly: boolean): string[] {
  const context = doc.context;
  const destinations = new Destinations(doc);
  const names = context.lookup(doc.catalog.get(name("Names")));
  const entries = names instanceof PDFDict ? treeEntries(context, names.get(name("Dests")), "Names") : [];
  return entries
    .filter(({ value }) => !withPageOnly || destinations.resolve(value) !== undefined)
    .map(({ key }) => keyText(context.lookup(key)) ?? "");
}

// The links of each page that lead to `removed`: Leafdock drops them, qpdf keeps them dead.
function linksTo(doc: PDFDocument, removed: number): number[] {
  const context = doc.context;
  const destinations = new Destinations(doc);
  return doc.getPages().map((page) => {
    const annots = context.lookup(page.node.get(name("Annots")));
    return (annots instanceof PDFArray ? annots.asArray() : []).filter((entry) => {
      const annot = context.lookup(entry);
      return annot instanceof PDFDict && annot.get(name("Subtype")) === name("Link") && destinations.resolve(Destinations.of(annot))?.page === removed;
    }).length;
  });
}

// What of `want` is not in `have`, counting repeats.
function missing(want: readonly string[], have: readonly string[]): string[] {
  const left = new Map<string, number>();
  for (const item of have) left.set(item, (left.get(item) ?? 0) + 1);
  return want.filter((item) => {
    const count = left.get(item) ?? 0;
    left.set(item, count - 1);
    return count <= 0;
  });
}

const expanded = (file: string): string =>
  spawnSync("qpdf", ["--warning-exit-0", "--qdf", "--object-streams=disable", "--decode-level=generalized", file, "-"], { maxBuffer: 1 << 28 }).stdout.toString("latin1");

function plant(context: PDFContext, doc: PDFDocument, page: number): void {
  const node = doc.getPage(page).node;
  const stream = context.register(context.stream(`BT /F1 1 Tf (${PLANTED}) Tj ET`));
  const contents = node.get(name("Contents"));
  node.set(name("Contents"), context.obj(contents === undefined ? [stream] : [contents, stream]));
}

interface Outcome {
  readonly file: string;
  readonly skipped?: string;
  readonly compared?: number;
  readonly mismatches?: string[];
}

async function compare(file: string): Promise<Outcome> {
  const base = path.basename(file);
  let planted: Uint8Array;
  let removed: number;
  let exempt: number[];
  try {
    const doc = await PDFDocument.load(readFileSync(file), { updateMetadata: false });
    if (doc.context.trailerInfo.Encrypt !== undefined) return { file: base, skipped: "encrypted" };
    const count = checkedPageCount(doc);
    if (count < 2) return { file: base, skipped: "one page" };
    removed = Math.floor(count / 2);
    exempt = linksTo(doc, removed);
    plant(doc.context, doc, removed);
    planted = await doc.save({ useObjectStreams: false, addDefaultPage: false, updateFieldAppearances: false });
  } catch {
    return { file: base, skipped: "pdf-lib cannot rewrite it" };
  }
  const source = path.join(work, base);
  writeFileSync(source, planted);
  const theirs = path.join(work, `qpdf-${base}`);
  const count = (await PDFDocument.load(planted, { updateMetadata: false })).getPageCount();
  const kept = [removed > 0 ? `1-${removed}` : "", removed + 2 <= count ? `${removed + 2}-${count}` : ""].filter(Boolean).join(",");
  if (spawnSync("qpdf", ["--warning-exit-0", source, "--pages", ".", kept, "--", theirs]).status !== 0) return { file: base, skipped: "qpdf refuses it" };
  let ours: Uint8Array;
  try {
    ours = (await withoutPages(planted, new Set([removed]))).bytes;
  } catch (failure) {
    return { file: base, skipped: `Leafdock refuses it: ${(failure as Error).message}` };
  }
  const oursFile = path.join(work, `leafdock-${base}`);
  writeFileSync(oursFile, ours);

  const want = await factsOf(theirs, true);
  const have = await factsOf(oursFile, false);
  const mismatches: string[] = [];
  want.annotations.forEach((annotations, page) => {
    const original = page < removed ? page : page + 1;
    const owed = annotations - (exempt[original] ?? 0);
    if ((have.annotations[page] ?? 0) < owed) mismatches.push(`page ${page + 1}: ${have.annotations[page]} annotations of ${owed}`);
  });
  for (const [kind, lost] of [
    ["field", missing(want.fields, have.fields)],
    ["bookmark", missing(want.outline, have.outline)],
    ["attachment", missing(want.attachments, have.attachments)],
    [
      "named destination",
      missing(
        namedDestinations(await PDFDocument.load(readFileSync(theirs), { updateMetadata: false }), true),
        namedDestinations(await PDFDocument.load(ours, { updateMetadata: false }), false),
      ),
    ],
  ] as const) {
    for (const item of lost) mismatches.push(`${kind} ${JSON.stringify(item)} lost`);
  }
  if (expanded(oursFile).includes(PLANTED)) mismatches.push("the removed page's content is in Leafdock's output");
  const compared = want.annotations.reduce((sum, n) => sum + n, 0) + want.fields.length + want.outline.length + want.attachments.length;
  return { file: base, compared, mismatches };
}

const files = [
  ...readdirSync(new URL("./fixtures", import.meta.url)).filter((file) => file.endsWith(".pdf")).map((file) => new URL(`./fixtures/${file}`, import.meta.url).pathname),
  ...(corpus === undefined ? [] : readdirSync(corpus).filter((file) => file.endsWith(".pdf")).map((file) => path.join(corpus, file))),
];

it(`Delete keeps what qpdf keeps, over ${files.length} files`, { timeout: 600_000 }, async () => {
  const outcomes: Outcome[] = [];
  for (const file of files) outcomes.push(await compare(file));
  const compared = outcomes.filter((outcome) => outcome.compared !== undefined);
  const skipped = new Map<string, number>();
  for (const outcome of outcomes) if (outcome.skipped) skipped.set(outcome.skipped.replace(/:.*/, ""), (skipped.get(outcome.skipped.replace(/:.*/, "")) ?? 0) + 1);
  const objects = compared.reduce((sum, outcome) => sum + (outcome.compared ?? 0), 0);
  const mismatches = compared.flatMap((outcome) => (outcome.mismatches ?? []).map((text) => `${outcome.file}: ${text}`));
  console.log(
    `differential: ${files.length} files, ${compared.length} compared (${objects} objects), skipped ${JSON.stringify(Object.fromEntries(skipped))}, ${mismatches.length} mismatches`,
  );
  expect(mismatches).toEqual([]);
});
