// Page-range expressions of a row's page field: "2-4,7", "3:", ":" and the like.

const SINGLE = /^(\d+)$/;
const CLOSED = /^(\d+)\s*-\s*(\d+)$/;
const COLON = /^(\d*)\s*:\s*(\d*)$/;

// A page number as typed: its value, and its digits without leading zeros for messages, which
// stay exact even for numbers too long for a double.
interface PageNumber {
  readonly value: number;
  readonly text: string;
}

function readNumber(digits: string): PageNumber {
  const text = digits.replace(/^0+(?=\d)/, "");
  return { value: Number.parseInt(text, 10), text };
}

const known = (value: number): PageNumber => ({ value, text: String(value) });

function checkPage(page: PageNumber, pageCount: number): void {
  if (page.value < 1 || page.value > pageCount) {
    throw new Error(`Page ${page.text} is outside 1-${pageCount}.`);
  }
}

function rangeOf(start: PageNumber, end: PageNumber, pageCount: number): number[] {
  checkPage(start, pageCount);
  checkPage(end, pageCount);
  if (start.value > end.value) {
    throw new Error(`Invalid page range: ${start.text}-${end.text}`);
  }
  const pages: number[] = [];
  for (let page = start.value; page <= end.value; page++) {
    pages.push(page);
  }
  return pages;
}

function pagesOf(part: string, pageCount: number): number[] {
  const single = SINGLE.exec(part);
  if (single) {
    const page = readNumber(single[1] ?? "");
    checkPage(page, pageCount);
    return [page.value];
  }
  const closed = CLOSED.exec(part);
  if (closed) {
    return rangeOf(readNumber(closed[1] ?? ""), readNumber(closed[2] ?? ""), pageCount);
  }
  const colon = COLON.exec(part);
  if (colon) {
    const [, startDigits = "", endDigits = ""] = colon;
    const start = startDigits === "" ? known(1) : readNumber(startDigits);
    const end = endDigits === "" ? known(pageCount) : readNumber(endDigits);
    return rangeOf(start, end, pageCount);
  }
  throw new Error(`Invalid page range: ${part}`);
}

// The zero-based indices the text names, in the order first named; throws an Error whose
// message is meant for the error line.
export function parsePageRanges(text: string, pageCount: number): number[] {
  const trimmed = text.trim();
  const expression = trimmed === "" ? `1-${pageCount}` : trimmed;
  const named = new Set<number>();
  for (const rawPart of expression.split(",")) {
    const part = rawPart.trim();
    if (part === "") {
      continue;
    }
    for (const page of pagesOf(part, pageCount)) {
      named.add(page);
    }
  }
  if (named.size === 0) {
    throw new Error("Enter at least one page.");
  }
  return [...named].map((page) => page - 1);
}
