// A local update server for the window's update tests: HTTPS with a certificate authority made for
// this run, packages signed by the real minisign tool, and the environment that points a test
// build's updater at them.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const serverScript = fileURLToPath(new URL("../../update/update_server.py", import.meta.url));
const quiet = { stdio: ["ignore", "ignore", "pipe"] };

function makeCertificates(folder) {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  const openssl = (...args) => execFileSync("openssl", args, { cwd: folder, ...quiet });
  openssl("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=leafdock-e2e-ca");
  openssl("req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  writeFileSync(join(folder, "ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
    "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf");
}

// The words of the host's target keys for Node's names of machines.
const unameArch = { x64: "x86_64", arm64: "aarch64", ia32: "i686" };

const base64Of = (path) => readFileSync(path).toString("base64");

export class UpdateServer {
  static async start(folder) {
    makeCertificates(folder);
    const files = join(folder, "files");
    mkdirSync(files);
    execFileSync("minisign", ["-G", "-W", "-p", join(folder, "key.pub"), "-s", join(folder, "key.sec")], quiet);
    // Standard input stays open: the server ends when it closes, with this process at the latest.
    const child = spawn("python3", [serverScript, join(folder, "server.pem"), join(folder, "server.key"), files], {
      stdio: ["pipe", "pipe", "ignore"],
    });
    const [firstLine] = await createInterface({ input: child.stdout })[Symbol.asyncIterator]().next().then((line) => [line.value]);
    const [port] = firstLine.split(" ").map(Number);
    return new UpdateServer(folder, files, port, child);
  }

  constructor(folder, files, port, child) {
    this.folder = folder;
    this.files = files;
    this.port = port;
    this.child = child;
  }

  url(path) {
    return `https://127.0.0.1:${this.port}${path}`;
  }

  // What a test build reads to ask this server, trust it and check its packages.
  environment() {
    return {
      LEAFDOCK_TEST_UPDATE_ENDPOINT: this.url("/files/latest.json"),
      LEAFDOCK_TEST_UPDATE_CA: join(this.folder, "ca.pem"),
      LEAFDOCK_TEST_UPDATE_PUBKEY: base64Of(join(this.folder, "key.pub")),
    };
  }

  // Serves `bytes` as the package of `version`, signed with the server's key unless `signature`
  // (Base64 of a signature file) is given.
  offer(version, name, bytes, { signature } = {}) {
    const path = join(this.files, name);
    writeFileSync(path, bytes);
    execFileSync("minisign", ["-S", "-s", join(this.folder, "key.sec"), "-m", path, "-x", `${path}.minisig`], quiet);
    const manifest = {
      version,
      platforms: { [`linux-${unameArch[process.arch] ?? process.arch}`]: { url: this.url(`/files/${name}`), signature: signature ?? base64Of(`${path}.minisig`) } },
    };
    writeFileSync(join(this.files, "latest.json"), JSON.stringify(manifest));
  }

  // Base64 of a signature file made for `bytes` by a key of its own, not the server's.
  signatureByAnotherKey(bytes) {
    const other = join(this.folder, "other");
    mkdirSync(other, { recursive: true });
    execFileSync("minisign", ["-G", "-W", "-f", "-p", join(other, "key.pub"), "-s", join(other, "key.sec")], quiet);
    writeFileSync(join(other, "package"), bytes);
    execFileSync("minisign", ["-S", "-s", join(other, "key.sec"), "-m", join(other, "package")], quiet);
    return base64Of(join(other, "package.minisig"));
  }

  stop() {
    this.child.stdin.end();
  }
}

// A ZIP holding `bytes` as its one entry `name`, made by Python's zipfile.
export function zipOf(folder, name, bytes) {
  const source = join(folder, `zip-source-${name}`);
  const target = join(folder, `${name}.zip`);
  writeFileSync(source, bytes);
  execFileSync("python3", ["-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z: z.write(sys.argv[2], sys.argv[3])", target, source, name]);
  return readFileSync(target);
}
