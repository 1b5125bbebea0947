import { Suspense, useEffect, useState } from "react";
import { lazyScreen } from "../ui/lazy";

const FieldMenuPopup = lazyScreen(() => import("./field_menu_popup"), "FieldMenuPopup");

type TextField = HTMLInputElement | HTMLTextAreaElement;
const TEXT_TYPES = new Set(["text", "search", "email", "url", "tel", "password", "number"]);

export function findTextField(target: EventTarget | null): TextField | null {
  const el = target instanceof Element ? target.closest("input, textarea") : null;
  if (el instanceof HTMLTextAreaElement) return el;
  if (el instanceof HTMLInputElement && TEXT_TYPES.has(el.type)) return el;
  return null;
}

export interface Anchor { x: number; y: number; field: TextField; start: number; end: number }

export function replaceSelection(f: TextField, text: string, start: number, end: number): void {
  let done = false;
  try { done = document.execCommand?.("insertText", false, text) ?? false; } catch { done = false; }
  if (done) return;
  f.setRangeText(text, start, end, "end");
  f.dispatchEvent(new Event("input", { bubbles: true }));
}

export async function writeClipboard(text: string): Promise<void> {
  try { await navigator.clipboard.writeText(text); } catch { document.execCommand?.("copy"); }
}

/** The context menu of text fields: cut, copy, paste through the program, select all. */
export function FieldMenu() {
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  useEffect(() => {
    const onMenu = (e: MouseEvent) => {
      if (e.defaultPrevented) return;
      const field = findTextField(e.target);
      if (!field) return;
      e.preventDefault();
      let x = e.clientX, y = e.clientY;
      if (!x && !y) {
        const r = field.getBoundingClientRect();
        x = r.left;
        y = r.bottom;
      }
      setAnchor({ x, y, field, start: field.selectionStart ?? 0, end: field.selectionEnd ?? 0 });
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);
  if (!anchor) return null;
  return <Suspense fallback={null}><FieldMenuPopup anchor={anchor} setAnchor={setAnchor} /></Suspense>;
}
