import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Driver, startHost } from "./lib/host.mjs";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

let driver;
let host;
before(async () => {
  driver = await Driver.start();
  host = await startHost(driver);
});
after(async () => {
  await host?.stop();
  driver?.stop();
});

const present = (selectors) =>
  host.session.execute(
    "return arguments[0].map((selector) => document.querySelector(selector) !== null)",
    [selectors],
  );

const texts = (selector) =>
  host.session.execute(
    "return [...document.querySelectorAll(arguments[0])].map((element) => element.textContent)",
    [selector],
  );

async function click(selector) {
  await host.session.click(await host.session.find(selector));
  await sleep(100);
}

describe("the workspace page", () => {
  test("is shipped as the static render of its initial state", async () => {
    const shipped = await host.session.executeAsync(
      `const done = arguments[0];
       fetch("/index.html").then((response) => response.text()).then(done, (error) => done(String(error)));`,
    );
    for (const fragment of ['<main class="shell">', "No PDF selected", "No PDF files added yet.", "Extract/Concat"]) {
      assert.ok(shipped.includes(fragment), fragment);
    }
  });

  test("starts with the preview, the drop zone, the empty list and the two actions", async () => {
    assert.deepEqual(
      await host.session.execute("return [document.title, document.documentElement.lang]"),
      ["Leafdock", "en"],
    );
    assert.deepEqual(await texts(".content-pane .preview-empty > *"), ["Preview", "No PDF selected"]);
    assert.deepEqual(await texts(".drop-zone span"), ["Drop PDF files here"]);
    assert.deepEqual(await texts(".drop-actions button"), ["Browse", "Select folder", "Refresh"]);
    assert.deepEqual(await texts(".file-list li"), []);
    assert.deepEqual(await texts(".empty-state"), ["No PDF files added yet."]);
    assert.deepEqual(await texts(".action-bar button"), ["Delete", "Extract/Concat"]);
    const absent = [".file-search", ".select-all", ".folder-status", ".file-error", ".settings-card", ".modal-backdrop"];
    assert.deepEqual(await present(absent), absent.map(() => false));
    assert.equal(
      await host.session.execute("return document.querySelector('.settings-btn').getAttribute('aria-label')"),
      "Settings",
    );
  });

  test("is styled by its stylesheet", async () => {
    const styles = await host.session.execute(`
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      const button = document.querySelector(".settings-btn").getBoundingClientRect();
      return {
        body: style("body").backgroundColor,
        columns: style(".workspace").gridTemplateColumns.split(" ").length,
        rightColumn: document.querySelector(".right-column").getBoundingClientRect().width,
        settings: [button.width, button.height],
        extract: style(".action-bar button:last-child").backgroundColor,
        dropBorder: style(".drop-zone").borderTopStyle,
      };`);
    assert.deepEqual(styles, {
      body: "rgb(246, 247, 248)",
      columns: 2,
      rightColumn: 360,
      settings: [34, 34],
      extract: "rgb(24, 24, 27)",
      dropBorder: "dashed",
    });
  });

  test("opens the settings card from its button; a press outside the settings row closes it", async () => {
    const cardOpen = async () => (await present([".settings-card"]))[0];
    await click(".settings-btn");
    assert.equal(await cardOpen(), true);
    assert.deepEqual(await texts(".settings-card .eyebrow"), ["Settings"]);
    assert.deepEqual(await texts(".update-section button"), ["Check for updates"]);
    await click(".settings-card .eyebrow");
    assert.equal(await cardOpen(), true, "a press inside the card keeps it");
    await click(".empty-state");
    assert.equal(await cardOpen(), false, "a press in the file pane closes it");
    await click(".settings-btn");
    await click(".settings-btn");
    assert.equal(await cardOpen(), false, "the button closes it again");
  });
});

describe("the host's scheme", () => {
  test("answers by name, falls back to the workspace page, and names the content type", async () => {
    const answers = await host.session.executeAsync(`
      const done = arguments[0];
      const script = document.querySelector("script[type=module]").textContent.split('import("')[1].split('"')[0];
      const ask = (path) => fetch(path).then(async (response) => [
        path === script + "?v=2" ? "script?v=2" : path,
        response.status,
        response.headers.get("content-type"),
        response.headers.get("access-control-allow-origin"),
        (await response.text()).startsWith("<!DOCTYPE html>"),
      ]);
      Promise.all(["/", "/index", "/no/such/file.js", "/index.html/", script + "?v=2"].map(ask)).then(done, (e) => done(String(e)));`);
    assert.deepEqual(answers, [
      ["/", 200, "text/html", "leafdock://localhost", true],
      ["/index", 200, "text/html", "leafdock://localhost", true],
      ["/no/such/file.js", 200, "text/html", "leafdock://localhost", true],
      ["/index.html/", 200, "text/html", "leafdock://localhost", true],
      ["script?v=2", 200, "text/javascript", "leafdock://localhost", false],
    ]);
  });

  test("shows the not-found page only when it is asked for by name", async () => {
    await host.session.navigate("leafdock://localhost/404");
    const page = await host.session.execute(
      "return [document.title, document.body.innerText.replace(/\\s+/g, ' ').trim(), !!document.querySelector('.shell')]",
    );
    assert.deepEqual(page, ["404: This page could not be found.", "404 This page could not be found.", false]);
    await host.session.navigate("leafdock://localhost/index.html");
  });
});
