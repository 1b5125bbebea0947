import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Unmounted after each test, so no effect's timer outlives the test's document.
const roots: Root[] = [];
afterEach(() => {
  for (const r of roots.splice(0)) {
    // A test that emptied the document itself leaves portals React can no longer remove.
    try { act(() => r.unmount()); } catch { /* already gone with the document */ }
  }
});

/** Renders into a fresh element in the document. */
export function render(node: React.ReactNode): HTMLElement {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  roots.push(root);
  act(() => root.render(node));
  return host;
}
