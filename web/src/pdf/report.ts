// What a pass over a document removed, by kind, so that tests can hold every removal to the rule
// that made it: a cut that no rule names shows up as "references", not as silence.
export type RemovedKind =
  | "pages"
  | "annotations"
  | "links"
  | "actions"
  | "fields"
  | "structure"
  | "destinations"
  | "beads"
  | "resources"
  | "references"
  | "objects";

export class Report {
  readonly removed = new Map<RemovedKind, number>();

  add(kind: RemovedKind, count = 1): void {
    if (count > 0) this.removed.set(kind, (this.removed.get(kind) ?? 0) + count);
  }

  count(kind: RemovedKind): number {
    return this.removed.get(kind) ?? 0;
  }
}
