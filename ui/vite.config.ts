/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The program serves dist/ from its embedded assets under a strict content-security
// policy with script hashes: no inline script, no module-preload polyfill snippet.
// package.json's "sideEffects" names the only modules whose loading does something by
// itself (stylesheets, the entry, the dictionaries, the features' indexes, which may
// bring a stylesheet): the rest is left out of a chunk that uses none of it, so that a
// feature's index, which also names its screens, does not pull them into the start.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2021",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    // The bundle is embedded in the program and read from memory, never over a network:
    // the size of a chunk costs no download, so the size note is only noise.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // A feature's lazily loaded screens are named after the feature, so that what a
        // start fetches can be read off the file names.
        chunkFileNames: (chunk) => {
          const lazy = /\/features\/([a-z_]+)\/lazy\.tsx?$/.exec(chunk.facadeModuleId ?? "");
          return `assets/${lazy ? lazy[1] : "[name]"}-[hash].js`;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.ts", "tests/unit/**/*.test.tsx", "src/features/**/*.test.ts", "src/features/**/*.test.tsx"],
    setupFiles: ["tests/unit/primitives_setup.ts"],
    // The bounds only end a test that would hang: on a loaded machine a test that loads
    // a chunk (the Arabic emoji names, say) took over vitest's own 5 s.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
