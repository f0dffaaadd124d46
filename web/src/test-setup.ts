// Node 18, which Debian 12 ships, has File only in node:buffer; the page's code expects the global.
import { File as NodeFile } from "node:buffer";

if (typeof globalThis.File === "undefined") {
  globalThis.File = NodeFile as unknown as typeof File;
}
