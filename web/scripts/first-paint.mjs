// Shapes index.html so that the window paints the prerendered page as soon as the HTML is in:
// the stylesheet is inlined (a separate request would hold the first paint back), and the page
// script is started only after that paint (evaluating it first would hold the paint back too).
// Until the script has run, the prerendered markup is what the user sees; a click that comes
// before the page is hydrated is replayed by React once it is.

const stylesheetLink = /<link rel="stylesheet"[^>]*href="([^"]+)"[^>]*>/g;
const moduleScript = /<script type="module"[^>]*src="([^"]+)"[^>]*><\/script>/g;

// A rendering step without a frame (a window that is not shown yet) must not keep the page from
// ever starting: the timer starts it anyway.
/** @param {string} src */
function loader(src) {
  const url = JSON.stringify(src);
  return (
    `<script type="module">` +
    `let started = false;` +
    `const start = () => { if (!started) { started = true; import(${url}); } };` +
    `requestAnimationFrame(() => setTimeout(start));` +
    `setTimeout(start, 1000);` +
    `</script>`
  );
}

// `readText(path)` gives the text of a built file by its absolute URL path. Answers the new
// HTML and the paths of the stylesheets now inlined.
/**
 * @param {string} html
 * @param {(path: string) => string} readText
 * @returns {{ html: string, inlined: string[] }}
 */
export function prepareForFirstPaint(html, readText) {
  /** @type {string[]} */
  const inlined = [];
  let result = html.replace(stylesheetLink, (_, /** @type {string} */ href) => {
    const css = readText(href);
    if (/<\/style/i.test(css)) {
      throw new Error(`${href} cannot be inlined: it contains "</style"`);
    }
    inlined.push(href);
    return `<style>${css}</style>`;
  });
  const scripts = [...result.matchAll(moduleScript)];
  if (scripts.length !== 1) {
    throw new Error(`index.html should load exactly one module script, not ${scripts.length}`);
  }
  result = result.replace(moduleScript, (_, /** @type {string} */ src) => loader(src));
  return { html: result, inlined };
}
