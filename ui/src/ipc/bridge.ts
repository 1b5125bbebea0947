// The one place that knows how the page reaches the program. The window shell puts
// `window.__VY__` into every page of its own origin before the page's scripts:
//   invoke(cmd, args | bytes, { headers }?) -> Promise (rejects with the program's value)
//   listen(event, handler({ event, id, payload })) -> Promise<id>; unlisten(event, id)
//   listen(event, handler({ event, id, payloads }), { many: true }): the events of that
//     name that came in a row in one delivery, in one call
// Window operations are the shell's "plugin:window|..." and "plugin:webview|..." commands.

export type Unlisten = () => void;

export interface WindowBridge {
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  onResized(handler: () => void): Promise<Unlisten>;
  show(): Promise<unknown>;
  setBackgroundColor(rgba: [number, number, number, number]): Promise<unknown>;
  setZoom(factor: number): Promise<unknown>;
  setBadgeCount(count: number | null): Promise<unknown>;
  startDragging(): Promise<unknown>;
}

export interface VyBridge {
  invoke(command: string, args: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** The events that reach the page together, in one call and in their order. */
  listenMany(event: string, handler: (payloads: unknown[]) => void): Promise<Unlisten>;
  fileUrl(path: string, protocol: string): string;
  window: WindowBridge;
}

/** What the shell injects. */
export interface ShellApi {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(
    event: string, handler: (e: { event: string; id: number; payload?: unknown; payloads?: unknown[] }) => void,
    options?: { many?: boolean },
  ): Promise<number>;
  unlisten(event: string, id: number): Promise<unknown>;
}

declare global {
  interface Window { __VY__?: ShellApi }
}

/** The drag-area marker attribute (the page starts the move through the shell). */
export const DRAG_ATTRIBUTE = "data-vy-drag-region";

function fromShell(api: ShellApi): VyBridge {
  const win = (op: string, args: Record<string, unknown> = {}) => api.invoke(`plugin:window|${op}`, args);
  return {
    invoke: (command, args, options) => api.invoke(command, args, options),
    async listen(event, handler) {
      const id = await api.listen(event, (e) => handler(e?.payload));
      return () => { api.unlisten(event, id).catch(() => undefined); };
    },
    async listenMany(event, handler) {
      // A shell that hands over one event a call is taken as it is.
      const id = await api.listen(event, (e) => handler(Array.isArray(e?.payloads) ? e.payloads : [e?.payload]), { many: true });
      return () => { api.unlisten(event, id).catch(() => undefined); };
    },
    fileUrl: (path, protocol) => `${protocol}://localhost/${path.split("/").map(encodeURIComponent).join("/")}`,
    window: {
      minimize: () => win("minimize"),
      toggleMaximize: () => win("toggle_maximize"),
      close: () => win("close"),
      isMaximized: () => win("is_maximized").then((v) => v === true),
      // The page sees its own resize, which is the window's.
      async onResized(handler) {
        window.addEventListener("resize", handler);
        return () => window.removeEventListener("resize", handler);
      },
      show: () => win("show"),
      setBackgroundColor: (rgba) => win("set_background_color", { color: rgba }),
      setZoom: (factor) => api.invoke("plugin:webview|set_webview_zoom", { value: factor }),
      setBadgeCount: (count) => win("set_badge_count", count === null ? {} : { value: count }),
      startDragging: () => win("start_dragging"),
    },
  };
}

let cached: { api: ShellApi; bridge: VyBridge } | null = null;

/** The bridge when the page runs inside the program, none in a plain browser. */
export function bridge(): VyBridge | null {
  if (typeof window === "undefined") return null;
  const api = window.__VY__;
  if (!api || typeof api.invoke !== "function") return null;
  if (cached?.api !== api) cached = { api, bridge: fromShell(api) };
  return cached.bridge;
}

export function hasBridge(): boolean {
  return bridge() !== null;
}

/** Subscribes to the events of one name in the batches they reach the page in. */
export async function listenMany(event: string, handler: (payloads: unknown[]) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw new Error("no bridge");
  return await b.listenMany(event, handler);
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
