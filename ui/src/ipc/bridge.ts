// The one place that knows how the page reaches the program. The window shell
// injects `window.__VY_BRIDGE__` (below); without it, a bare WebKit message handler
// named "vy" (with reply) serves the commands and `window.__vyEvent(name, payload)`
// delivers events. Tests in a browser install a scripted bridge of the same shape.

export type Unlisten = () => void;

export interface WindowBridge {
  minimize(): Promise<void> | void;
  toggleMaximize(): Promise<void> | void;
  close(): Promise<void> | void;
  isMaximized(): Promise<boolean> | boolean;
  onResized(handler: () => void): Promise<Unlisten> | Unlisten;
  show(): Promise<void> | void;
  setBackgroundColor(rgba: [number, number, number, number]): Promise<void> | void;
  setZoom(factor: number): Promise<void> | void;
  setBadgeCount?(count: number | null): Promise<void> | void;
  startDragging?(): Promise<void> | void;
}

export interface VyBridge {
  invoke(command: string, args: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> | Unlisten;
  fileUrl?(path: string, protocol: string): string;
  window?: WindowBridge;
  /** true when the shell runs the drag areas itself */
  handlesDrag?: boolean;
}

interface WebKitHandler { postMessage(message: unknown): Promise<unknown> | undefined }

declare global {
  interface Window {
    __VY_BRIDGE__?: VyBridge;
    __vyEvent?: (name: string, payload: unknown) => void;
    webkit?: { messageHandlers?: Record<string, WebKitHandler | undefined> };
  }
}

/** The drag-area marker attribute the shell looks for. */
export const DRAG_ATTRIBUTE = "data-vy-drag-region";

const listeners = new Map<string, Set<(payload: unknown) => void>>();

function messageHandlerBridge(handler: WebKitHandler): VyBridge {
  window.__vyEvent = (name, payload) => {
    for (const h of [...(listeners.get(name) ?? [])]) {
      try { h(payload); } catch (e) { console.error(e); }
    }
  };
  const win = (op: string, args: unknown = {}) => call(`window|${op}`, args);
  const call = async (command: string, args: unknown, headers?: Record<string, string>) => {
    const reply = handler.postMessage({ command, args, headers: headers ?? null });
    return await reply;
  };
  return {
    invoke: (command, args, options) => call(command, args, options?.headers),
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const h = handler;
      set.add(h);
      return () => { set!.delete(h); };
    },
    fileUrl: (p, protocol) => `${protocol}://localhost/${p.split("/").map(encodeURIComponent).join("/")}`,
    window: {
      minimize: () => win("minimize").then(() => undefined),
      toggleMaximize: () => win("toggle_maximize").then(() => undefined),
      close: () => win("close").then(() => undefined),
      isMaximized: () => win("is_maximized").then((v) => v === true),
      onResized: (h) => listenRaw("window|resized", h),
      show: () => win("show").then(() => undefined),
      setBackgroundColor: (rgba) => win("set_background_color", { rgba }).then(() => undefined),
      setZoom: (factor) => win("set_zoom", { factor }).then(() => undefined),
      setBadgeCount: (count) => win("set_badge_count", { count }).then(() => undefined),
      startDragging: () => win("start_dragging").then(() => undefined),
    },
  };
  function listenRaw(event: string, h: () => void): Unlisten {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(h);
    return () => { set!.delete(h); };
  }
}

/** The bridge when the page runs inside the program, none in a plain browser. */
export function bridge(): VyBridge | null {
  if (typeof window === "undefined") return null;
  if (window.__VY_BRIDGE__) return window.__VY_BRIDGE__;
  const handler = window.webkit?.messageHandlers?.vy;
  if (handler) {
    window.__VY_BRIDGE__ = messageHandlerBridge(handler);
    return window.__VY_BRIDGE__;
  }
  return null;
}

export function hasBridge(): boolean {
  return bridge() !== null;
}

/** Subscribes to a program event; resolves to the removal function. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw new Error("no bridge");
  return await b.listen(event, handler);
}

export function currentWindow(): WindowBridge | null {
  return bridge()?.window ?? null;
}
