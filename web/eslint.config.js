import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { rooms } from "./eslint-rooms.js";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    extends: [js.configs.recommended, ...tseslint.configs.strict],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
  },
  {
    files: ["src/**/*.{ts,tsx,js,mjs}"],
    plugins: { rooms },
    rules: { "rooms/one-way": "error" },
  },
  {
    files: ["scripts/**", "vite.config.ts", "eslint.config.js", "eslint-rooms.js", "eslint-rooms.test.mjs"],
    languageOptions: { globals: { ...globals.node } },
  },
);
