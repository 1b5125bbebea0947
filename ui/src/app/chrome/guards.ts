// Makes the web view behave like a desktop program: no reload, print or save keys,
// no history keys, no browser context menu outside text, no dragging images away.

function selectable(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  if (el.closest("input, textarea, [contenteditable='true']")) return true;
  const sel = document.getSelection();
  return !!sel && sel.toString() !== "" && !!el.closest("[data-selectable]");
}

export function contextMenuGuard(e: MouseEvent): void {
  if (!e.defaultPrevented && !selectable(e.target)) e.preventDefault();
}

export function keyGuard(e: KeyboardEvent): void {
  const k = (e.key ?? "").toLowerCase();
  const mod = e.ctrlKey || e.metaKey;
  if (k === "f5" || (mod && (k === "r" || k === "p" || k === "s" || k === "[" || k === "]"))) e.preventDefault();
}

export function dragGuard(e: DragEvent): void {
  const el = e.target instanceof Element ? e.target : null;
  if (el?.closest("img, a")) e.preventDefault();
}

export function installGuards(): void {
  document.addEventListener("contextmenu", contextMenuGuard);
  document.addEventListener("keydown", keyGuard, true);
  document.addEventListener("dragstart", dragGuard);
}

/** Focus that came from a pointer carries data-quiet-focus, so it shows no keyboard ring. */
export function trackQuietFocus(): void {
  let remembered: Element | null = null;
  document.addEventListener("pointerdown", (e) => {
    const el = e.target instanceof Element ? e.target : null;
    remembered = el?.closest("button, a, [tabindex]") ?? null;
  }, true);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Tab" || e.key.startsWith("Arrow")) {
      remembered = null;
      (document.activeElement as HTMLElement | null)?.removeAttribute("data-quiet-focus");
    }
  }, true);
  document.addEventListener("focusin", (e) => {
    const el = e.target as HTMLElement;
    if (remembered && el === remembered) {
      el.setAttribute("data-quiet-focus", "");
      el.addEventListener("focusout", () => el.removeAttribute("data-quiet-focus"), { once: true });
    }
  }, true);
}
