import { useCallback, useEffect, useMemo, useRef, useState } from "react";

// A window over a long list whose rows come in a few kinds of one height each (the chat
// list: chat rows and section heads). Only the rows in view and a few on each side are
// drawn, in the page's own flow between two spacers, so a row that is a pixel off never
// overlaps its neighbour. Nothing is read from the layout while drawing: each kind's
// height comes from one drawn row of it, and the box's height and the offset of what
// stands above the list from resize observers, which report after the layout the
// browser does anyway.

// What the last list measured: one drawn anew (another filter, after a sign-in) starts from it.
let lastViewPx = 0;
const lastSizes = new Map<string, readonly number[]>();

/** The first row that ends below y, given the rows' starts and the list's end. */
function firstAt(offsets: Float64Array, y: number): number {
  let lo = 0, hi = offsets.length - 1;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (offsets[mid + 1] <= y) lo = mid + 1; else hi = mid; }
  return lo;
}

export interface RowWindow {
  start: number;
  end: number;
  /** The spacers' heights above and below the drawn rows. */
  before: number;
  after: number;
  /** A ref for a drawn row of the given kind: the first one drawn gives that kind's height. */
  measure(kind: number): (el: HTMLElement | null) => void;
  /** A ref for what stands between the scroll box's top and the list. */
  lead(el: HTMLElement | null): void;
  /** The ref of the scroll box; it may come and go with the list. */
  box(el: HTMLElement | null): void;
}

/** `kindOf(i)` is the kind of row i, an index into `estimates` (each kind's height until one is drawn). */
export function useRowWindow(count: number, kindOf: (i: number) => number, estimates: readonly number[], overscan: number): RowWindow {
  const remembered = estimates.join();
  const [sizes, setSizes] = useState<readonly number[]>(() => lastSizes.get(remembered) ?? estimates);
  // the box's height is held apart: a box that grows draws more rows, one that shrinks
  // keeps the rows it has until the next scroll
  const [view, setView] = useState(() => ({ top: 0, height: lastViewPx || (typeof window === "undefined" ? 800 : window.innerHeight) }));
  const [leadPx, setLeadPx] = useState(0);
  useEffect(() => { lastSizes.set(remembered, sizes); }, [remembered, sizes]);

  // offsets[i] is where row i starts; offsets[count] the list's height
  const offsets = useMemo(() => {
    const o = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) o[i + 1] = o[i] + sizes[kindOf(i)];
    return o;
  }, [count, kindOf, sizes]);

  const top = Math.max(0, view.top - leadPx);
  const start = Math.max(0, firstAt(offsets, top) - overscan);
  const end = Math.min(count, firstAt(offsets, top + view.height) + 1 + overscan);

  // the scroll position only changes the window when it crosses a row
  const windowNow = useRef({ start, end });
  windowNow.current = { start, end };
  const geometry = useRef({ offsets, leadPx, height: view.height });
  geometry.current.offsets = offsets;
  geometry.current.leadPx = leadPx;
  // the box's listeners, set up as it comes (with the list, after the list's ghost) and
  // ended as it goes
  const detach = useRef<(() => void) | null>(null);
  const box = useCallback((el: HTMLElement | null) => {
    detach.current?.();
    detach.current = null;
    if (!el) return;
    const onScroll = () => {
      const y = el.scrollTop;
      const g = geometry.current;
      const t = Math.max(0, y - g.leadPx);
      const s = Math.max(0, firstAt(g.offsets, t) - overscan);
      const e = Math.min(g.offsets.length - 1, firstAt(g.offsets, t + g.height) + 1 + overscan);
      if (s !== windowNow.current.start || e !== windowNow.current.end) setView({ top: y, height: g.height });
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver((entries) => {
      const h = entries[entries.length - 1].contentRect.height;
      if (h > 0) lastViewPx = h;
      const g = geometry.current;
      const t = Math.max(0, el.scrollTop - g.leadPx);
      const e = Math.min(g.offsets.length - 1, firstAt(g.offsets, t + h) + 1 + overscan);
      g.height = h;
      if (e > windowNow.current.end) setView((v) => ({ ...v, height: h }));
    });
    ro?.observe(el);
    detach.current = () => { el.removeEventListener("scroll", onScroll); ro?.disconnect(); };
  }, [overscan]);

  // one observer for the measured rows and the lead; each element tells which it is
  const observer = useRef<ResizeObserver | null>(null);
  const watched = useRef(new Map<number, HTMLElement>());
  const observe = useCallback((key: number, el: HTMLElement | null) => {
    if (typeof ResizeObserver === "undefined") return;
    const ro = (observer.current ??= new ResizeObserver((entries) => {
      for (const entry of entries) {
        const k = [...watched.current].find(([, el]) => el === entry.target)?.[0];
        if (k === undefined) continue;
        const h = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
        if (k < 0) setLeadPx((v) => (v === h ? v : h));
        else if (h > 0) setSizes((s) => (s[k] === h ? s : s.map((x, i) => (i === k ? h : x))));
      }
    }));
    const had = watched.current.get(key);
    if (had === el) return;
    if (had) { ro.unobserve(had); watched.current.delete(key); }
    if (el) { watched.current.set(key, el); ro.observe(el); }
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);

  const refs = useRef(new Map<number, (el: HTMLElement | null) => void>());
  const measure = useCallback((kind: number) => {
    let fn = refs.current.get(kind);
    if (!fn) { fn = (el) => observe(kind, el); refs.current.set(kind, fn); }
    return fn;
  }, [observe]);
  const lead = useCallback((el: HTMLElement | null) => observe(-1, el), [observe]);

  return { start, end, before: offsets[start], after: offsets[count] - offsets[end], measure, lead, box };
}
