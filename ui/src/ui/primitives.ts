import { useSyncExternalStore } from "react";

// The menu, dialog and tooltip primitives are not needed for the chat list to stand:
// they load at their first use, or when the window is idle after the list stands, so
// that a menu opens on its first click without waiting.
export type Primitives = typeof import("./primitives_impl");

let loaded: Primitives | null = null;
let pending: Promise<Primitives> | null = null;
const waiting = new Set<() => void>();

export function loadPrimitives(): Promise<Primitives> {
  pending ??= import("./primitives_impl").then((m) => {
    loaded = m;
    for (const f of [...waiting]) f();
    return m;
  }, (e: unknown) => { pending = null; throw e; });
  return pending;
}

/** Runs f once the window has nothing else to do (within a second). */
export function whenIdle(f: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(f, { timeout: 1000 });
  else setTimeout(f, 50);
}

/** Loads the primitives once the window has nothing else to do. */
export function loadPrimitivesWhenIdle(): void {
  if (loaded || pending) return;
  whenIdle(() => { loadPrimitives().catch(() => undefined); });
}

export function primitivesNow(): Primitives | null {
  return loaded;
}

function subscribe(f: () => void): () => void {
  waiting.add(f);
  return () => { waiting.delete(f); };
}

/** The primitives once loaded, else null; the caller draws again when they arrive. */
export function usePrimitives(): Primitives | null {
  return useSyncExternalStore(subscribe, primitivesNow, primitivesNow);
}
