// Figures as the benchmarks print them: each line as it is measured, then one table of all.
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
export const ms = (value) => `${value.toFixed(value < 100 ? 1 : 0)} ms`;
export const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

const rows = [];

// `met` undefined: a figure without a goal of its own.
export function report(figure, measured, goal = "(diagnostic)", met = undefined) {
  rows.push([figure, measured, goal, met === undefined ? "-" : met ? "met" : "MISSED"]);
  console.log(`${figure}: ${measured}`);
}

export function printTable() {
  const header = ["figure", "measured", "goal", "result"];
  const widths = header.map((_, column) => Math.max(...[header, ...rows].map((row) => row[column].length)));
  for (const row of [header, ...rows]) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join(" | "));
}
