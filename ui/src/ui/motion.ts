import { useEffect, useRef, useState } from "react";

export const DURATION = { 1: 100, 2: 140, 3: 200, 4: 260, switch: 120 } as const;
export const EASE_ENTER = "cubic-bezier(0.2, 0.8, 0.2, 1)";
export const EASE_LEAVE = "cubic-bezier(0.4, 0, 1, 1)";
export const EASE_STANDARD = "cubic-bezier(0.4, 0, 0.2, 1)";
export const SEND_CURVES = [[0.23, 1, 0.32, 1], [0.1992, 0.0106, 0.2792, 0.9103]] as const;

export interface Spring { stiffness: number; damping: number; fallback: string; fallbackMs: number }
export const SPRINGS = {
  gentle: { stiffness: 380, damping: 38, fallback: EASE_ENTER, fallbackMs: 260 },
  snappy: { stiffness: 620, damping: 40, fallback: EASE_ENTER, fallbackMs: 200 },
  pop: { stiffness: 520, damping: 22, fallback: "cubic-bezier(0.34, 1.56, 0.64, 1)", fallbackMs: 300 },
} satisfies Record<string, Spring>;
export type SpringName = keyof typeof SPRINGS;

function trim3(v: number): string {
  return String(Math.round(v * 1000) / 1000);
}

/** Samples a damped spring into a linear() easing and its settle duration. */
export function springEasing(spring: { stiffness: number; damping: number }, points = 32): { easing: string; duration: number; samples: number[] } {
  const dt = 0.001;
  let x = 0, v = 0, settle = 0;
  const rec: number[] = [];
  for (let t = 0; t < 2; t += dt) {
    const a = spring.stiffness * (1 - x) - spring.damping * v;
    v += a * dt;
    x += v * dt;
    rec.push(x);
    if (Math.abs(1 - x) < 0.001 && Math.abs(v) < 0.01) settle += dt; else settle = 0;
    if (settle > 0.016) break;
  }
  const values = ["0"];
  for (let i = 1; i < points; i++) values.push(trim3(rec[Math.round((i / points) * (rec.length - 1))]));
  values.push("1");
  return { easing: `linear(${values.join(", ")})`, duration: rec.length, samples: rec };
}

let linearSupported: boolean | null = null;
const computed: Partial<Record<SpringName, { easing: string; duration: number }>> = {};

export function easingFor(name: SpringName): { easing: string; duration: number } {
  if (linearSupported === null) {
    linearSupported = typeof CSS !== "undefined" && !!CSS.supports?.("transition-timing-function", "linear(0, 1)");
  }
  const s = SPRINGS[name];
  if (!linearSupported) return { easing: s.fallback, duration: s.fallbackMs };
  return (computed[name] ??= (({ easing, duration }) => ({ easing, duration }))(springEasing(s)));
}

export function prefersReducedMotion(): boolean {
  const m = document.documentElement.getAttribute("data-motion");
  if (m) return m === "reduced";
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function canAnimate(): boolean {
  return !prefersReducedMotion() && typeof Element !== "undefined" && typeof Element.prototype.animate === "function";
}

export function motionScale(): number {
  try {
    const v = Number(localStorage.getItem("vy.motionScale"));
    return v > 0 && v <= 50 ? v : 1;
  } catch {
    return 1;
  }
}

export function flipList(container: HTMLElement | null, previous: Map<string, number>, duration = 200): Map<string, number> {
  if (!container) return new Map();
  const now = new Map<string, number>();
  const els = new Map<string, HTMLElement>();
  container.querySelectorAll<HTMLElement>("[data-flip]").forEach((el) => {
    const k = el.getAttribute("data-flip")!;
    now.set(k, el.getBoundingClientRect().top);
    els.set(k, el);
  });
  const both = [...now.keys()].filter((k) => previous.has(k));
  const animate = previous.size > 0 && canAnimate() && both.length >= Math.min(now.size, previous.size) - 1;
  if (animate) {
    for (const k of both) {
      const dy = previous.get(k)! - now.get(k)!;
      if (Math.abs(dy) < 1) continue;
      els.get(k)!.animate([{ transform: `translateY(${dy}px)` }, { transform: "none" }], { duration, easing: EASE_ENTER });
    }
  }
  return now;
}

export function animateClosing(element: HTMLElement | null, keyframes: Keyframe[]): void {
  if (!element || !element.isConnected || typeof element.animate !== "function") return;
  const reduced = prefersReducedMotion();
  const clone = element.cloneNode(true) as HTMLElement;
  clone.setAttribute("aria-hidden", "true");
  clone.removeAttribute("id");
  clone.querySelectorAll("[id]").forEach((el) => el.removeAttribute("id"));
  clone.inert = true;
  clone.style.pointerEvents = "none";
  document.body.appendChild(clone);
  const anim = clone.animate(reduced ? [{ opacity: 1 }, { opacity: 0 }] : keyframes, {
    duration: reduced ? 100 : 140, easing: EASE_LEAVE, fill: "forwards",
  });
  const done = () => clone.remove();
  anim.onfinish = done;
  anim.oncancel = done;
}

/** Keeps content mounted `ms` after `open` turns false (at once with reduced motion); true while leaving. */
export function useKeepMounted(open: boolean, ms: number): { mounted: boolean; leaving: boolean } {
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) { setMounted(true); return; }
    if (prefersReducedMotion()) { setMounted(false); return; }
    const id = setTimeout(() => setMounted(false), ms);
    return () => clearTimeout(id);
  }, [open, ms]);
  return { mounted: open || mounted, leaving: !open && mounted };
}

/** Refs for a popup and its backdrop that fade out when their owner unmounts while open. */
export function useClosingAnimation(open: boolean) {
  const popup = useRef<HTMLDivElement | null>(null);
  const backdrop = useRef<HTMLDivElement | null>(null);
  const lastOpen = useRef(open);
  lastOpen.current = open;
  useEffect(() => () => {
    if (!lastOpen.current) return;
    animateClosing(backdrop.current, [{ opacity: 1 }, { opacity: 0 }]);
    animateClosing(popup.current, [{ opacity: 1, transform: "scale(1)" }, { opacity: 0, transform: "scale(0.97)" }]);
  }, []);
  return { popup, backdrop };
}
