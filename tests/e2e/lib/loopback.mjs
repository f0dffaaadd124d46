// Talks to the host's loopback byte channel from outside, as any local process could: raw TCP,
// no browser, no key.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { connect } from "node:net";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The TCP ports that process `pid` listens on at 127.0.0.1.
export function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, "utf8").split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    // local address 0100007F:PORT, state 0A (listening), inode in field 9
    if (fields.length > 9 && fields[3] === "0A" && fields[1].startsWith("0100007F:") && inodes.has(fields[9])) {
      ports.push(parseInt(fields[1].split(":")[1], 16));
    }
  }
  return ports;
}

// The resident memory of process `pid`, in bytes.
export function residentBytes(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(match[1]) * 1024;
}

// The number of descriptors process `pid` has open.
export const openDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// A raw connection that records what it receives and when the other side ended it.
export class RawClient {
  static open(port) {
    return new Promise((resolve, reject) => {
      const socket = connect({ port, host: "127.0.0.1" });
      const client = new RawClient(socket);
      socket.once("connect", () => resolve(client));
      socket.once("error", reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.received = Buffer.alloc(0);
    this.endedAt = null;
    this.ended = new Promise((done) => {
      const end = () => {
        this.endedAt ??= Date.now();
        done();
      };
      socket.on("data", (chunk) => {
        this.received = Buffer.concat([this.received, chunk]);
      });
      socket.on("end", end);
      socket.on("close", end);
      socket.on("error", end);
    });
  }

  // The status line of the answer, once it has arrived, or null.
  get statusLine() {
    const text = this.received.toString("latin1");
    const end = text.indexOf("\r\n");
    return end < 0 ? null : text.slice(0, end);
  }

  write(text) {
    return new Promise((done) => this.socket.write(text, () => done()));
  }

  // Resolves true when the host ended the connection within `ms`.
  async endsWithin(ms) {
    return Promise.race([this.ended.then(() => true), sleep(ms).then(() => false)]);
  }

  // Resolves true once an answer's status line arrived within `ms`.
  async answersWithin(ms) {
    for (let waited = 0; waited < ms; waited += 10) {
      if (this.statusLine !== null) return true;
      if (this.endedAt !== null) return this.statusLine !== null;
      await sleep(10);
    }
    return this.statusLine !== null;
  }

  close() {
    this.socket.destroy();
  }
}

// A WebSocket opening handshake as a browser sends it.
export function upgradeRequest(target, { origin = "leafdock://localhost", extra = "" } = {}) {
  return (
    `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n` +
    (origin === null ? "" : `Origin: ${origin}\r\n`) +
    `${extra}\r\n`
  );
}

// The port of the host's byte channel: the one of its listening ports that answers a WebSocket
// handshake over HTTP.
export async function byteChannelPort(pid) {
  for (const port of listeningPorts(pid)) {
    const client = await RawClient.open(port).catch(() => null);
    if (client === null) continue;
    await client.write(upgradeRequest("/__bridge/parcels/probe?key=probe"));
    const answered = await client.answersWithin(2000);
    client.close();
    if (answered && client.statusLine.startsWith("HTTP/1.1 ")) return port;
  }
  throw new Error(`process ${pid} has no byte channel`);
}

// A client's binary WebSocket frame: masked, as a browser sends it.
export function clientFrame(payload, { opcode = 0x2, final = true } = {}) {
  const mask = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  const length = payload.length;
  const head =
    length < 126
      ? Buffer.from([(final ? 0x80 : 0) | opcode, 0x80 | length])
      : length <= 0xffff
        ? Buffer.from([(final ? 0x80 : 0) | opcode, 0x80 | 126, length >> 8, length & 0xff])
        : Buffer.concat([Buffer.from([(final ? 0x80 : 0) | opcode, 0x80 | 127]), bigEndian64(length)]);
  const body = Buffer.alloc(length);
  for (let i = 0; i < length; i++) body[i] = payload[i] ^ mask[i & 3];
  return Buffer.concat([head, mask, body]);
}

function bigEndian64(value) {
  const bytes = Buffer.alloc(8);
  bytes.writeBigUInt64BE(BigInt(value));
  return bytes;
}

// The files that process `pid` holds open without a name: uploads waiting on disk.
export function unnamedFiles(pid) {
  const found = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith("/") && !target.startsWith("/memfd:") && target.endsWith(" (deleted)")) found.push(target);
    } catch {
      // closed meanwhile
    }
  }
  return found;
}
