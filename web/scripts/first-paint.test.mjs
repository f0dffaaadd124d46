import { describe, expect, it } from "vitest";
import { prepareForFirstPaint } from "./first-paint.mjs";

const built = [
  "<head>",
  '<script type="module" crossorigin src="/_next/static/chunks/index-A1.js"></script>',
  '<link rel="stylesheet" crossorigin href="/_next/static/css/index-B2.css">',
  "</head><body><main>prerendered</main></body>",
].join("");
/** @type {Record<string, string>} */
const files = { "/_next/static/css/index-B2.css": ".shell{color:red}" };

describe("prepareForFirstPaint", () => {
  it("inlines the stylesheet and starts the script after the first paint", () => {
    const { html, inlined } = prepareForFirstPaint(built, (path) => files[path] ?? "");
    expect(inlined).toEqual(["/_next/static/css/index-B2.css"]);
    expect(html).toContain("<style>.shell{color:red}</style>");
    expect(html).not.toContain("<link");
    expect(html).not.toMatch(/<script[^>]*src=/);
    expect(html).toContain('requestAnimationFrame(() => setTimeout(start))');
    expect(html).toContain('import("/_next/static/chunks/index-A1.js")');
    expect(html).toContain("<main>prerendered</main>");
  });

  it("refuses what it cannot shape safely", () => {
    expect(() => prepareForFirstPaint(built, () => "a{}</style><script>")).toThrow(/cannot be inlined/);
    expect(() => prepareForFirstPaint("<head></head>", () => "")).toThrow(/exactly one module script/);
  });
});
