// The floor under the host's byte channel: a bare WebKitGTK page (bench/bare_window.c) fed by a
// plain loopback WebSocket server of Node's own, moving the same payload in 1 MiB messages each
// way, as the page's bridge does. The page runs a round whenever the benchmark asks for one.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";

const MESSAGE = 1024 * 1024;

const page = (size) => `<!DOCTYPE html><html><head><title>Floor</title></head><body><script>
const size = ${size};
const message = ${MESSAGE};
const base = "ws://" + location.host;
const source = new Uint8Array(size);
for (let i = 0; i < size; i += 4096) source[i] = i & 0xff;
function down() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const socket = new WebSocket(base + "/down");
    socket.binaryType = "arraybuffer";
    let bytes = null;
    let filled = 0;
    socket.onmessage = (event) => {
      if (bytes === null) { bytes = new Uint8Array(Number(event.data)); return; }
      bytes.set(new Uint8Array(event.data), filled);
      filled += event.data.byteLength;
      if (filled === bytes.length) { socket.close(); resolve(performance.now() - started); }
    };
    socket.onerror = () => reject("down failed");
  });
}
function up() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const socket = new WebSocket(base + "/up?length=" + size);
    let at = 0;
    const more = () => {
      while (at < size && socket.bufferedAmount <= 4 * message) {
        socket.send(source.subarray(at, Math.min(size, at + message)));
        at += message;
      }
      if (at < size) setTimeout(more, 2);
    };
    socket.onopen = more;
    socket.onmessage = () => { socket.close(); resolve(performance.now() - started); };
    socket.onerror = () => reject("up failed");
  });
}
(async () => {
  for (;;) {
    const asked = await (await fetch("/next")).text();
    if (asked === "stop") break;
    const result = { down: await down(), up: await up() };
    await fetch("/result", { method: "POST", body: JSON.stringify(result) });
  }
})();
</script></body></html>`;

// Server frames: unmasked, whole.
function frame(opcode, payload) {
  const length = payload.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, length]) : length <= 0xffff ? Buffer.from([0x80 | opcode, 126, length >> 8, length & 0xff]) : Buffer.alloc(10);
  if (length > 0xffff) {
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  return [head, payload];
}

// Counts the payload bytes of a client's masked frames, without unmasking or keeping them: the
// least a server can do, so that the floor is the web view's own speed.
function frameCounter(expected, onDone) {
  let pending = Buffer.alloc(0);
  let remaining = 0;
  let filled = 0;
  return (chunk) => {
    let data = pending.length > 0 ? Buffer.concat([pending, chunk]) : chunk;
    pending = Buffer.alloc(0);
    while (data.length > 0) {
      if (remaining === 0) {
        if (data.length < 2) break;
        let length = data[1] & 0x7f;
        let at = 2;
        if (length === 126) {
          if (data.length < 4) break;
          length = data.readUInt16BE(2);
          at = 4;
        } else if (length === 127) {
          if (data.length < 10) break;
          length = Number(data.readBigUInt64BE(2));
          at = 10;
        }
        if (data.length < at + 4) break;
        remaining = length;
        const opcode = data[0] & 0x0f;
        data = data.subarray(at + 4);
        if (opcode === 0x8) return;
        continue;
      }
      const take = Math.min(remaining, data.length);
      filled += take;
      remaining -= take;
      data = data.subarray(take);
      if (filled === expected) {
        onDone();
        filled = 0;
      }
    }
    if (data.length > 0) pending = Buffer.from(data);
  };
}

export async function startFloor(bareWindow, size) {
  const payload = Buffer.alloc(size, 0x5a);
  let asked = null;
  let answered = null;
  const server = createServer((request, response) => {
    if (request.url === "/") {
      response.writeHead(200, { "Content-Type": "text/html" }).end(page(size));
    } else if (request.url === "/next") {
      asked = (what) => response.end(what);
    } else if (request.url === "/result") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        response.end("ok");
        answered?.(JSON.parse(body));
      });
    } else {
      response.writeHead(404).end();
    }
  });
  server.on("upgrade", (request, socket) => {
    const accept = createHash("sha1").update(`${request.headers["sec-websocket-key"]}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.setNoDelay(true);
    if (request.url === "/down") {
      (async () => {
        for (const part of frame(0x1, Buffer.from(String(size)))) socket.write(part);
        for (let at = 0; at < size; at += MESSAGE) {
          const piece = payload.subarray(at, Math.min(size, at + MESSAGE));
          let flushed = true;
          for (const part of frame(0x2, piece)) flushed = socket.write(part);
          if (!flushed) await new Promise((done) => socket.once("drain", done));
        }
      })();
      socket.on("data", () => {});
    } else {
      socket.on("data", frameCounter(size, () => frame(0x1, Buffer.from("ok")).forEach((part) => socket.write(part))));
    }
    socket.on("error", () => {});
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const window = spawn(bareWindow, [`http://127.0.0.1:${server.address().port}/`], { stdio: "ignore" });
  const waitAsked = async () => {
    for (let waited = 0; asked === null; waited += 20) {
      if (waited > 30000) throw new Error("the floor's page did not start");
      await new Promise((done) => setTimeout(done, 20));
    }
  };
  return {
    pid: window.pid,
    // One round: 100 MiB down, then up; answers both times in ms, as the page measured them.
    async round() {
      await waitAsked();
      const result = new Promise((done) => (answered = done));
      const ask = asked;
      asked = null;
      ask("go");
      return result;
    },
    async stop() {
      await waitAsked().catch(() => {});
      asked?.("stop");
      window.kill();
      server.close();
    },
  };
}
