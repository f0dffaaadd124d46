import { expect, it } from "vitest";
import { checkArguments } from "./updater";

it.each([
  [{}, {}],
  [{ headers: { "X-Channel": "beta" }, timeout: 500 }, { headers: [["X-Channel", "beta"]], timeout: 500 }],
  [{ headers: [["A", "1"]] as [string, string][] }, { headers: [["A", "1"]] }],
])("check arguments %o", (options, args) => {
  expect(checkArguments(options)).toEqual(args);
});
