// Reordering a vertical list by dragging: starts after 5 px of vertical travel, the
// dragged item follows the pointer and the others slide to open its new place.
import { prefersReducedMotion } from "../../../ui/motion";
import { currentZoom } from "../../../theme/look";
import { DRAG_THRESHOLD_PX, dropIndex, moveItem } from "./rules";

const SLIDE = "transform 160ms cubic-bezier(0.2, 0.8, 0.2, 1)";

/** Call from an item's pointerdown; `onDrop` gets the new order of ids when it changed.
 * `list` is the list whose children are the items, or the items themselves (the pinned
 * rows at the head of a longer list). */
export function startDrag(e: PointerEvent, list: HTMLElement | HTMLElement[], ids: string[], from: number, onDrop: (ids: string[]) => void): void {
  if (e.button !== 0 || ids.length < 2 || from < 0) return;
  const items = Array.isArray(list) ? list : [...list.children] as HTMLElement[];
  if (items.length !== ids.length) return;
  const y0 = e.clientY;
  const zoom = currentZoom();
  let active = false;
  let to = from;
  const heights = items.map((el) => el.getBoundingClientRect().height);
  const gap = items.length > 1 ? Math.max(0, items[1].getBoundingClientRect().top - items[0].getBoundingClientRect().bottom) : 0;
  const slide = prefersReducedMotion() ? "none" : SLIDE;
  // the item stays inside the list: from the first item's top to the last one's bottom
  const boxes = items.map((el) => el.getBoundingClientRect());
  const least = boxes[0].top - boxes[from].top, most = boxes[boxes.length - 1].bottom - boxes[from].bottom;
  const move = (ev: PointerEvent) => {
    const dy = Math.min(most, Math.max(least, ev.clientY - y0));
    if (!active && Math.abs(dy / zoom) < DRAG_THRESHOLD_PX) return;
    active = true;
    to = dropIndex(from, dy, zoom, heights, gap);
    const shift = heights[from] + gap;
    items.forEach((el, i) => {
      if (i === from) {
        el.style.transition = "none";
        el.style.transform = `translateY(${dy / zoom}px) scale(1.02)`;
        el.style.zIndex = "2";
        return;
      }
      el.style.transition = slide;
      const off = from < to && i > from && i <= to ? -shift : from > to && i < from && i >= to ? shift : 0;
      el.style.transform = off ? `translateY(${off}px)` : "";
    });
  };
  const end = (ev: Event) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
    items.forEach((el) => { el.style.transition = slide; el.style.transform = ""; el.style.zIndex = ""; });
    if (!active) return;
    // the click that ends a drag is not a press on the item
    const swallow = (c: Event) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
    if (ev.type === "pointerup" && to !== from) onDrop(moveItem(ids, from, to));
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
}
