/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The host serves every page file from its own origin; the page refers to them only by absolute
// paths under /_next/static/, so the names below are part of the contract with the host.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    assetsDir: "_next/static",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "_next/static/chunks/[name]-[hash].js",
        chunkFileNames: "_next/static/chunks/[name]-[hash].js",
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "_next/static/css/[name]-[hash][extname]"
            : "_next/static/media/[name]-[hash][extname]",
      },
    },
  },
  // The PDF worker is a module of its own beside the page's chunks, served from the same origin.
  worker: {
    format: "es",
    rollupOptions: {
      output: {
        entryFileNames: "_next/static/chunks/[name]-[hash].js",
        chunkFileNames: "_next/static/chunks/[name]-[hash].js",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "scripts/**/*.test.mjs", "eslint-rooms.test.mjs"],
    setupFiles: ["src/test-setup.ts"],
  },
});
