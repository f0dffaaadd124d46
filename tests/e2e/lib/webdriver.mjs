// A minimal WebDriver client for WebKitWebDriver: plain HTTP, just the calls the tests use.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Driver {
  static async start() {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "inherit"] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    for (let attempt = 0; attempt < 100; attempt++) {
      try {
        await driver.request("GET", "/status");
        return driver;
      } catch {
        await sleep(100);
      }
    }
    child.kill();
    throw new Error("WebKitWebDriver did not start");
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  async request(method, path, body, signal = undefined) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
    const reply = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
      error.webdriver = reply.value?.error;
      throw error;
    }
    return reply.value;
  }

  // WebKitWebDriver waits on a browser that ended at its start as long as on one starting slowly:
  // a host that has not answered within a minute has failed.
  async newSession(binary, args) {
    const capabilities = { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } };
    try {
      const value = await this.request("POST", "/session", { capabilities }, AbortSignal.timeout(60_000));
      return new Session(this, value.sessionId);
    } catch (error) {
      if (error.name === "TimeoutError") throw new Error(`${binary} did not start a session within a minute`);
      throw error;
    }
  }

  stop() {
    this.child.kill();
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs `script` (a function body; its last argument is the callback) in the page.
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }

  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  url() {
    return this.call("GET", "/url");
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }

  async find(css) {
    const element = await this.call("POST", "/element", { using: "css selector", value: css });
    return Object.values(element)[0];
  }

  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }

  async screenshotPng() {
    await sleep(500);
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  closeWindow() {
    return this.call("DELETE", "/window");
  }

  async delete() {
    try {
      await this.call("DELETE", "");
    } catch {
      // The browser may already be gone, which is what some tests wait for.
    }
  }
}
