// The page's rooms and the one direction their imports go, as the host's build keeps its own:
//
//   App.tsx, main.tsx ──► components ──► workspace ──► pdf
//          └──────────────────────────────────┘   └──► host
//
// A room uses itself and the rooms to its right; `pdf` and `host` use neither each other nor
// anything of the page above them, and neither draws with React. An import is judged by the file
// it resolves to, so a path that climbs out of a room and back into another is caught too.
import path from "node:path";

const TOP = "(top)";

// What each room may import from the page's own files.
/** @type {Record<string, readonly string[]>} */
const ROOM_USES = {
  [TOP]: [TOP, "components", "workspace"],
  components: ["components", "workspace"],
  workspace: ["workspace", "pdf", "host"],
  pdf: ["pdf"],
  host: ["host"],
};

// Packages a room keeps out, and why.
const DRAWS_NOTHING = "it draws nothing, and runs where there is no DOM";
/** @type {Record<string, Readonly<Record<string, string>>>} */
const ROOM_REFUSES = {
  pdf: { react: DRAWS_NOTHING, "react-dom": DRAWS_NOTHING },
  host: {
    react: DRAWS_NOTHING,
    "react-dom": DRAWS_NOTHING,
    "@cantoo/pdf-lib": "it carries bytes to and from the host; reading them is the engine's",
  },
};

/**
 * The room of a file under src/, or undefined for a file outside it.
 * @param {string} source
 * @param {string} file
 */
function roomOf(source, file) {
  const inside = path.relative(source, file);
  if (inside.startsWith("..") || path.isAbsolute(inside)) {
    return undefined;
  }
  const [first, ...rest] = inside.split(path.sep);
  return rest.length === 0 ? TOP : first;
}

const packageOf = (/** @type {string} */ specifier) =>
  specifier.split("/").slice(0, specifier.startsWith("@") ? 2 : 1).join("/");

/** @type {import("eslint").Rule.RuleModule} */
const oneWay = {
  meta: {
    type: "problem",
    docs: { description: "keeps the page's imports going one way between its rooms" },
    schema: [],
    messages: {
      wrongWay: "{{from}} may not import {{to}} ({{specifier}}): imports go App → components → workspace → pdf, host.",
      unknownRoom: "{{room}} is no room of the page: add it to the rooms in eslint-rooms.js.",
      refusedPackage: "{{from}} may not import {{name}}: {{why}}.",
    },
  },
  create(context) {
    const source = path.join(context.cwd, "src");
    const from = roomOf(source, context.filename);
    if (from === undefined) {
      return {};
    }
    const uses = ROOM_USES[from];
    if (uses === undefined) {
      return {
        Program(node) {
          context.report({ node, messageId: "unknownRoom", data: { room: from } });
        },
      };
    }
    /**
     * @param {import("estree").Node} node
     * @param {unknown} specifier
     */
    const check = (node, specifier) => {
      if (typeof specifier !== "string") {
        return;
      }
      if (!specifier.startsWith(".")) {
        const name = packageOf(specifier);
        const why = ROOM_REFUSES[from]?.[name];
        if (why !== undefined) {
          context.report({ node, messageId: "refusedPackage", data: { from, name, why } });
        }
        return;
      }
      const to = roomOf(source, path.resolve(path.dirname(context.filename), specifier));
      if (to === undefined || !uses.includes(to)) {
        context.report({ node, messageId: "wrongWay", data: { from, to: to ?? "a file outside src/", specifier } });
      }
    };
    return {
      ImportDeclaration: (node) => check(node.source, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node.source, node.source.value),
      ExportAllDeclaration: (node) => check(node.source, node.source.value),
      ImportExpression: (node) => check(node.source, node.source.type === "Literal" ? node.source.value : undefined),
      // new URL("../pdf/worker.ts", import.meta.url): how a worker's module is named.
      NewExpression(node) {
        const [first, second] = node.arguments;
        if (
          node.callee.type === "Identifier" &&
          node.callee.name === "URL" &&
          first?.type === "Literal" &&
          second?.type === "MemberExpression" &&
          second.object.type === "MetaProperty"
        ) {
          check(first, first.value);
        }
      },
    };
  },
};

export const rooms = { rules: { "one-way": oneWay } };
