// Fails when a locked package declares it cannot run on the Node.js that stock Debian 12 and
// Ubuntu 24.04 ship, so that an upgrade which drops it is caught before a distribution build is.
//
//   node scripts/check-engines.mjs
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import semver from "semver";

// Ubuntu 24.04 stays on 18.19 while Debian 12's point releases moved on to 18.20, so the older
// one is what every package has to accept.
const oldestNode = "18.19.0";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const lock = JSON.parse(readFileSync(path.join(root, "package-lock.json"), "utf8"));
if (lock.lockfileVersion < 2 || typeof lock.packages !== "object") {
  throw new Error("package-lock.json has no `packages` map; regenerate it with npm 7 or later");
}

/** @param {unknown} engines */
function nodeRange(engines) {
  if (engines && typeof engines === "object" && !Array.isArray(engines)) {
    const node = /** @type {Record<string, unknown>} */ (engines).node;
    return typeof node === "string" ? node : undefined;
  }
  // Some old manifests list engines as strings such as "node >= 0.8"; npm keeps them as they are.
  if (Array.isArray(engines)) {
    const entry = engines.find((item) => typeof item === "string" && /^node\b/.test(item.trim()));
    return entry === undefined ? undefined : entry.trim().slice("node".length).trim();
  }
  return undefined;
}

let checked = 0;
const offenders = [];
for (const [location, entry] of Object.entries(lock.packages)) {
  const range = nodeRange(entry.engines);
  if (range === undefined) continue;
  checked += 1;
  if (!semver.satisfies(oldestNode, range)) {
    const name = location === "" ? (lock.name ?? "(root)") : location.replace(/^.*node_modules\//, "");
    const where = location === "" || location === `node_modules/${name}` ? "" : ` (${location})`;
    const unreadable = semver.validRange(range) === null ? ", which semver cannot read" : "";
    offenders.push(`  ${name}@${entry.version ?? "?"}${where}: engines.node "${range}"${unreadable}`);
  }
}

if (offenders.length > 0) {
  console.error(`${offenders.length} of ${checked} locked packages do not admit Node.js ${oldestNode}:`);
  console.error(offenders.join("\n"));
  process.exit(1);
}
console.log(`All ${checked} locked packages that declare engines.node admit Node.js ${oldestNode}.`);
