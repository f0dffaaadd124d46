// Reading and driving the workspace page of a running host through its WebDriver session.
import assert from "node:assert/strict";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export class Pane {
  constructor(session) {
    this.session = session;
  }

  run(script, args = []) {
    return this.session.execute(script, args);
  }

  async click(css) {
    return this.session.click(await this.session.find(css));
  }

  // Real key events into the element, as WebDriver's send keys types them.
  async typeInto(css, text) {
    return this.session.call("POST", `/element/${await this.session.find(css)}/value`, { text });
  }

  async replaceText(css, text) {
    await this.run("document.querySelector(arguments[0]).select()", [css]);
    await this.typeInto(css, text === "" ? "\uE003" : text);
  }

  // What the pane shows, read in one go.
  read() {
    return this.run(`
      const text = (css) => document.querySelector(css)?.textContent ?? null;
      return {
        rows: [...document.querySelectorAll(".file-list li")].map((li) => li.querySelector("strong").textContent),
        captions: [...document.querySelectorAll(".file-list li small")].map((small) => small.textContent),
        fields: [...document.querySelectorAll(".file-list li .page-input")].map((field) => field.value),
        active: text(".file-list li.is-active strong"),
        error: text(".file-error"),
        folder: text(".folder-status"),
        matches: text(".file-tools span"),
        more: text(".load-more-files"),
        preview: text(".content-pane h1"),
        previewSize: text(".preview-header span"),
        frame: document.querySelector("iframe.pdf-preview")?.title ?? null,
        dialog: [...document.querySelectorAll(".delete-preview-list li")].map((li) => li.textContent),
      };`);
  }

  async until(what, check, timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    let seen;
    while (Date.now() < deadline) {
      seen = await this.read();
      if (check(seen)) return seen;
      await sleep(50);
    }
    assert.fail(`${what}; the pane shows ${JSON.stringify(seen)}`);
  }

  async clearList() {
    if (await this.run("return !!document.querySelector('.clear-files')")) {
      await this.click(".clear-files");
    }
    await this.until("the list is empty", (seen) => seen.rows.length === 0 && seen.error === null);
  }

  // The screen point of an element's centre; the window sits at the screen's origin.
  screenPoint(css) {
    return this.run(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return [Math.round(window.screenX + box.x + box.width / 2), Math.round(window.screenY + box.y + box.height / 2)];`,
      [css],
    );
  }
}
