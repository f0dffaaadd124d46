// The update section of the settings card, read as the user sees it: one "class: text" line per
// element, or null while the card is closed.
import assert from "node:assert/strict";

export const updateSection = (pane) =>
  pane.run(`
    const part = document.querySelector(".update-section");
    return part ? [...part.children].map((element) => element.className + ": " + element.textContent) : null;`);

// The section once `check` accepts it; fails after 30 s with what it showed last.
export async function sectionUntil(pane, what, check) {
  const deadline = Date.now() + 30000;
  let seen;
  while (Date.now() < deadline) {
    seen = await updateSection(pane);
    if (check(seen)) return seen;
    await new Promise((done) => setTimeout(done, 50));
  }
  assert.fail(`${what}; the section shows ${JSON.stringify(seen)}`);
}
