/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The program serves dist/ from its embedded assets under a strict content-security
// policy with script hashes: no inline script, no module-preload polyfill snippet.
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
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.ts", "tests/unit/**/*.test.tsx", "src/features/**/*.test.ts", "src/features/**/*.test.tsx"],
  },
});
