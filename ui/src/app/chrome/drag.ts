// Page side of the window's drag areas: a left press on a drag area starts the
// shell's window move, a double press toggles maximise.
import { currentWindow, DRAG_ATTRIBUTE } from "../../ipc/bridge";

const INTERACTIVE = "button, a, input, select, textarea, label, summary, [contenteditable=''], [contenteditable='true'], [role=button], [role=link], [role=menuitem], [role=tab], [role=checkbox], [role=radio], [role=switch], [role=option]";

/** Whether a press on `target` starts moving the window. */
export function isDragTarget(target: Element | null): boolean {
  if (!target) return false;
  const own = target.getAttribute(DRAG_ATTRIBUTE);
  if (own === "false") return false;
  if (own !== null) return true;
  const tabbable = target.getAttribute("tabindex");
  if (target.matches(INTERACTIVE) || (tabbable !== null && tabbable !== "-1")) return false;
  for (let el = target.parentElement; el; el = el.parentElement) {
    const v = el.getAttribute(DRAG_ATTRIBUTE);
    if (v === "false") return false;
    if (v === "deep") return true;
    const t = el.getAttribute("tabindex");
    if (el.matches(INTERACTIVE) || (t !== null && t !== "-1")) return false;
  }
  return false;
}

export function installDragRegions(): void {
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const w = currentWindow();
    if (!w || !isDragTarget(e.target instanceof Element ? e.target : null)) return;
    try {
      if (e.detail === 2) Promise.resolve(w.toggleMaximize()).catch(() => undefined);
      else if (e.detail === 1) Promise.resolve(w.startDragging()).catch(() => undefined);
    } catch { /* the window stays where it is */ }
  });
}
