// The text field a menu was asked over, and the edits and copies its menu makes.
export type TextField = HTMLInputElement | HTMLTextAreaElement;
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
