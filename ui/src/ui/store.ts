// How a feature lets the rest of the window reach its store: a render picks the part it
// follows, an action reads the state as it is now, the shell follows changes. Writing the
// state stays inside the feature, through the store's own actions.
import type { StoreApi, UseBoundStore } from "zustand";

export interface StoreFace<S> {
  /** The part of the state a render shows; the render follows it. */
  use<T>(pick: (s: S) => T): T;
  /** The state as it is now, with its actions. */
  now(): S;
  /** Calls `fn` with each new state and the one before; returns the unsubscribe. */
  follow(fn: (s: S, prev: S) => void): () => void;
}

export function storeFace<S>(store: UseBoundStore<StoreApi<S>>): StoreFace<S> {
  return { use: (pick) => store(pick), now: () => store.getState(), follow: (fn) => store.subscribe(fn) };
}
