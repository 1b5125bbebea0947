// Selecting messages by holding one or dragging over several, with the list scrolling
// when the pointer nears its top or bottom edge; a click toggles once a selection is on.
import { useMemo, useRef, type MouseEvent, type PointerEvent, type RefObject } from "react";
import type { Row } from "../../chat";
import { dragSelection, messageSelectionState } from "../store/message_selection";

const HOLD_MS = 450, MOVE_TOLERANCE = 6, EDGE_ZONE = 56, EDGE_SPEED = 18;

function interactive(el: Element | null): boolean {
  return !!el?.closest("button, a, input, textarea, select, audio, video, [role='slider'], [contenteditable='true']");
}

interface Drag { start: string; x: number; y: number; timer: number; active: boolean; base: ReadonlySet<string>; swallow: boolean; raf: number; y2: number }

export function useDragSelect({ c, box, rows, selected }: {
  c: string; box: RefObject<HTMLDivElement | null>; rows: Row[]; selected: ReadonlySet<string> | null;
}) {
  const drag = useRef<Drag | null>(null);
  const order = useMemo(() => rows.flatMap((r) => (r.kind === "message" && !r.message.deleted_at ? [r.message.id] : [])), [rows]);
  const nearestAt = (y: number): string | null => {
    const els = box.current?.querySelectorAll<HTMLElement>("[data-row-message]") ?? [];
    let best: string | null = null, dist = Infinity;
    els.forEach((el) => {
      const r = el.getBoundingClientRect();
      const d = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
      if (d < dist) { dist = d; best = el.dataset.rowMessage ?? null; }
    });
    return best;
  };
  const applyDrag = (y: number) => {
    const d = drag.current;
    if (!d?.active) return;
    const to = nearestAt(y);
    if (to) messageSelectionState.now().set(c, dragSelection(d.base, order, d.start, to));
    window.getSelection()?.removeAllRanges();
  };
  const edgeScroll = () => {
    const d = drag.current, el = box.current;
    if (!d?.active || !el) return;
    const r = el.getBoundingClientRect();
    const fromTop = d.y2 - r.top, fromBottom = r.bottom - d.y2;
    let v = 0;
    if (fromTop < EDGE_ZONE) v = -EDGE_SPEED * (1 - Math.max(0, fromTop) / EDGE_ZONE);
    else if (fromBottom < EDGE_ZONE) v = EDGE_SPEED * (1 - Math.max(0, fromBottom) / EDGE_ZONE);
    if (v) { el.scrollTop += v; applyDrag(d.y2); }
    d.raf = requestAnimationFrame(edgeScroll);
  };
  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || e.pointerType === "touch") return;
    const rowEl = (e.target as Element).closest<HTMLElement>("[data-row-message]");
    const id = rowEl?.dataset.rowMessage;
    if (!id || !order.includes(id)) return;
    if (!selected?.size && interactive(e.target as Element)) return;
    const base = selected ?? new Set<string>();
    const d = { start: id, x: e.clientX, y: e.clientY, y2: e.clientY, active: false, base, swallow: false, raf: 0, timer: 0 };
    d.timer = window.setTimeout(() => { d.active = true; d.swallow = true; applyDrag(d.y2); d.raf = requestAnimationFrame(edgeScroll); }, HOLD_MS);
    drag.current = d;
  };
  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    d.y2 = e.clientY;
    if (!d.active) {
      if (Math.hypot(e.clientX - d.x, e.clientY - d.y) > MOVE_TOLERANCE) clearTimeout(d.timer);
      const over = nearestAt(e.clientY);
      if (over && over !== d.start && Math.abs(e.clientY - d.y) > MOVE_TOLERANCE) {
        clearTimeout(d.timer);
        d.active = true;
        d.swallow = true;
        d.raf = requestAnimationFrame(edgeScroll);
      }
    }
    if (d.active) applyDrag(e.clientY);
  };
  const endDrag = () => {
    const d = drag.current;
    if (!d) return;
    clearTimeout(d.timer);
    cancelAnimationFrame(d.raf);
    if (!d.swallow) drag.current = null;
  };
  const onClickCapture = (e: MouseEvent) => {
    const d = drag.current;
    if (d?.swallow) { e.stopPropagation(); e.preventDefault(); drag.current = null; return; }
    drag.current = null;
    if (!selected?.size) return;
    const id = (e.target as Element).closest<HTMLElement>("[data-row-message]")?.dataset.rowMessage;
    if (id) { e.stopPropagation(); e.preventDefault(); messageSelectionState.now().toggle(c, id); }
  };
  return { onPointerDown, onPointerMove, onPointerUp: endDrag, onPointerCancel: endDrag, onClickCapture };
}
