import { createElement, lazy, useState, type ComponentType, type ComponentProps } from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any props
type AnyComponent = ComponentType<any>;

export type LazyScreen<C extends AnyComponent> = ComponentType<ComponentProps<C>> & {
  /** Starts loading the module; resolves once it is there. */
  preload(): Promise<void>;
  /** True once the module is there: a new instance then renders without suspending. */
  loaded(): boolean;
};

/**
 * A component of a module that loads on first use (a chunk of its own in the build).
 * Once preloaded, new instances render at once instead of suspending for a frame, so
 * keys typed right after opening reach it.
 */
export function lazyScreen<M extends Record<K, AnyComponent>, K extends keyof M>(
  load: () => Promise<M>, name: K,
): LazyScreen<M[K]> {
  let loaded: M[K] | null = null;
  let pending: Promise<void> | null = null;
  const preload = () => (pending ??= load().then((m) => { loaded = m[name]; }, (e) => { pending = null; throw e; }));
  const Suspending = lazy(async () => { await preload(); return { default: loaded as M[K] }; });
  function Screen(props: ComponentProps<M[K]>) {
    // Decided once an instance, so it never remounts when the module arrives.
    const [direct] = useState(() => loaded);
    return createElement(direct ?? Suspending, props);
  }
  return Object.assign(Screen, { preload, loaded: () => loaded !== null });
}
