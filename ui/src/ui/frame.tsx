import { useEffect, useState } from "react";
import { currentWindow, DRAG_ATTRIBUTE } from "../ipc/bridge";
import { accountApi } from "../ipc/api";
import { useTranslator } from "../i18n/i18n";
import { isApplePlatform } from "./keys";

export type FrameKind = "mac" | "win" | null;

declare global {
  interface Window { __VY_FRAME__?: FrameKind; __VY_TITLEBAR__?: boolean }
}

/** Whether the page draws its own title bar ("mac") and caption buttons too ("win"). */
export function frameKind(): FrameKind {
  if (typeof window === "undefined") return null;
  if ("__VY_FRAME__" in window && window.__VY_FRAME__ !== undefined) return window.__VY_FRAME__ ?? null;
  if ("__VY_TITLEBAR__" in window && window.__VY_TITLEBAR__ !== undefined) return window.__VY_TITLEBAR__ ? "mac" : null;
  if (isApplePlatform()) return "mac";
  const ua = navigator.userAgent ?? "";
  // The program's main window is frameless on Windows and Linux alike.
  if (ua.includes("Windows") || ua.includes("Linux")) return "win";
  return null;
}

export const isMacFrame = () => frameKind() === "mac";

/** How far a pop-up keeps from the window's edges: below the caption strip at the top. */
export function popupPadding(): { top: number; left: number; right: number; bottom: number } {
  return { top: frameKind() === "mac" ? 44 : frameKind() ? 40 : 8, left: 8, right: 8, bottom: 8 };
}

/** Told on the window by the program as the window closes or the program quits, however
 * that is asked for (this close button, the window manager's, a signal), so that what is
 * unsaved (a draft typed a moment ago) goes first; the program waits for it. */
export const CLOSING_EVENT = "vy-closing";

export function dragRegion(): Record<string, string> {
  return frameKind() ? { [DRAG_ATTRIBUTE]: "deep" } : {};
}

export function TitleBar() {
  const t = useTranslator();
  if (!frameKind()) return null;
  return (
    <div className="titlebar" aria-hidden="true" {...{ [DRAG_ATTRIBUTE]: "" }}>
      <span className="titlebar-name" {...{ [DRAG_ATTRIBUTE]: "" }}>{t("appName")}</span>
    </div>
  );
}

function swallow(fn: () => unknown): void {
  try {
    Promise.resolve(fn()).catch(() => undefined);
  } catch {
    // the button just has no effect
  }
}

export function CaptionButtons() {
  const t = useTranslator();
  const [maximised, setMaximised] = useState(false);
  const kind = frameKind();
  useEffect(() => {
    if (kind !== "win") return;
    let gone = false;
    let unlisten: (() => void) | null = null;
    const read = () => {
      try {
        Promise.resolve(currentWindow()?.isMaximized())
          .then((m) => { if (!gone && typeof m === "boolean") setMaximised(m); })
          .catch(() => undefined);
      } catch { /* keeps its last value */ }
    };
    read();
    try {
      Promise.resolve(currentWindow()?.onResized(read)).then((u) => {
        if (!u) return;
        if (gone) u(); else unlisten = u;
      }).catch(() => undefined);
    } catch { /* no resize events */ }
    return () => { gone = true; unlisten?.(); };
  }, [kind]);
  if (kind !== "win") return null;
  const w = () => currentWindow();
  const maxLabel = t(maximised ? "window.restore" : "window.maximize");
  return (
    <div className="caption" role="group" aria-label={t("window.controls")}>
      <button type="button" className="caption-btn" aria-label={t("window.minimize")} title={t("window.minimize")} onClick={() => swallow(() => w()?.minimize())}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M0 5.5h10" stroke="currentColor" strokeWidth="1" fill="none" shapeRendering="crispEdges" /></svg>
      </button>
      <button type="button" className="caption-btn" aria-label={maxLabel} title={maxLabel} onClick={() => swallow(() => w()?.toggleMaximize())}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d={maximised ? "M2.5 2.5V.5h7v7h-2M.5 2.5h7v7h-7z" : "M.5.5h9v9h-9z"} stroke="currentColor" strokeWidth="1" fill="none" shapeRendering="crispEdges" />
        </svg>
      </button>
      <button type="button" className="caption-btn caption-close" aria-label={t("window.close")} title={t("window.close")} onClick={() => swallow(() => w()?.close())}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M.5.5l9 9M9.5.5l-9 9" stroke="currentColor" strokeWidth="1" fill="none" shapeRendering="geometricPrecision" /></svg>
      </button>
    </div>
  );
}

export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    accountApi.appInfo().then((info) => { if (!gone && info?.version) setVersion(info.version); }).catch(() => undefined);
    return () => { gone = true; };
  }, []);
  return version;
}
