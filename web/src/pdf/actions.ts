// Actions are data: a step and the steps after it (/Next, one action or an array of them). A GoTo
// whose destination leads to a page left behind is taken out of its chain, and the steps after it
// take its place; every other step stays as it was.
import { PDFArray, PDFDict, type PDFContext, type PDFObject } from "@cantoo/pdf-lib";
import { UnreadablePdfError } from "./checks";
import { name } from "./outline";
import type { Report } from "./report";

// Far longer than any chain a producer writes; a longer one is refused rather than walked for good.
const MAX_CHAIN = 1000;

export type LeadsAway = (destination: PDFObject | undefined) => boolean;

const isGoTo = (context: PDFContext, step: PDFDict): boolean => context.lookup(step.get(name("S"))) === name("GoTo");

export class ActionChains {
  // Each step is filtered once, however many chains share it.
  private readonly filtered = new Map<PDFDict, readonly PDFObject[]>();
  private readonly walking = new Set<PDFDict>();

  constructor(
    private readonly context: PDFContext,
    private readonly leadsAway: LeadsAway,
    private readonly report: Report,
  ) {}

  // The action `value` without its steps that lead away, as one action; undefined when none is left.
  action(value: PDFObject | undefined): PDFObject | undefined {
    const rest = this.steps(value, 0);
    const [first, ...others] = rest;
    if (first === undefined) return undefined;
    if (others.length > 0) {
      // The head was taken out and its /Next was an array: its first step leads, the others follow it.
      const head = this.context.lookup(first);
      if (head instanceof PDFDict) {
        const after = head.get(name("Next"));
        head.set(name("Next"), this.context.obj([...(after === undefined ? [] : [after]), ...others]));
      }
    }
    return first;
  }

  private steps(value: PDFObject | undefined, depth: number): PDFObject[] {
    if (value === undefined) return [];
    const object = this.context.lookup(value);
    if (object instanceof PDFArray) return object.asArray().flatMap((step) => this.steps(step, depth));
    if (!(object instanceof PDFDict)) return [value];
    const known = this.filtered.get(object);
    if (known !== undefined) return [...known];
    // A chain that comes round to a step being filtered is left as it is from there.
    if (this.walking.has(object)) return [value];
    if (depth > MAX_CHAIN) throw new UnreadablePdfError("An action chain does not end.");
    this.walking.add(object);
    const next = this.steps(object.get(name("Next")), depth + 1);
    this.walking.delete(object);
    let kept: PDFObject[] = [value];
    if (isGoTo(this.context, object) && this.leadsAway(object.get(name("D")))) {
      this.report.add("actions");
      kept = next;
    } else if (next.length === 0) object.delete(name("Next"));
    else object.set(name("Next"), next.length === 1 ? (next[0] as PDFObject) : this.context.obj(next));
    this.filtered.set(object, kept);
    return [...kept];
  }
}
