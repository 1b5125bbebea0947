// Theme and look settings: kept in local storage, applied as root attributes and as
// the web view's zoom, with the native window's background following the theme.
import { create } from "zustand";
import { currentWindow, hasBridge } from "../ipc/bridge";
import { modHeld } from "../ui/keys";

export type ThemePref = "light" | "dark" | "system";
export const LOOK_SIZES = [0.9, 1, 1.12, 1.25] as const;
export interface Look {
  size: number;
  density: "compact" | "comfortable";
  contrast: "more" | "normal" | "system";
  gifs: "on" | "off" | "system";
  motion: "reduced" | "full" | "system";
}
export const DEFAULT_LOOK: Look = { size: 1, density: "comfortable", contrast: "system", gifs: "system", motion: "system" };

function readKey(key: string): string | null {
  try { return localStorage.getItem(key); } catch { return null; }
}
function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key); else localStorage.setItem(key, value);
  } catch {
    // the setting still applies for this run
  }
}

function media(q: string): boolean {
  return typeof matchMedia === "function" && matchMedia(q).matches;
}

export function readThemePref(): ThemePref {
  const v = readKey("vy.theme");
  return v === "light" || v === "dark" ? v : "system";
}

export function readLook(): Look {
  const raw = readKey("vy.look");
  if (!raw) return { ...DEFAULT_LOOK };
  let v: Partial<Record<keyof Look, unknown>>;
  try { v = JSON.parse(raw) ?? {}; } catch { return { ...DEFAULT_LOOK }; }
  if (typeof v !== "object") return { ...DEFAULT_LOOK };
  const pick = <K extends keyof Look>(k: K, allowed: readonly Look[K][]): Look[K] =>
    allowed.includes(v[k] as Look[K]) ? (v[k] as Look[K]) : DEFAULT_LOOK[k];
  return {
    size: pick("size", LOOK_SIZES as unknown as number[]),
    density: pick("density", ["compact", "comfortable"]),
    contrast: pick("contrast", ["more", "normal", "system"]),
    gifs: pick("gifs", ["on", "off", "system"]),
    motion: pick("motion", ["reduced", "full", "system"]),
  };
}

let lastBackground = "";
let zoom = 1;

export function currentZoom(): number {
  return zoom;
}

export function syncWindowBackground(): void {
  if (!document.body || !hasBridge()) return;
  const probe = document.createElement("div");
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.style.background = "var(--surface)";
  document.body.appendChild(probe);
  const colour = getComputedStyle(probe).backgroundColor;
  probe.remove();
  const nums = colour.match(/[\d.]+/g);
  if (!nums || nums.length < 3) return;
  const rgba: [number, number, number, number] = [Number(nums[0]), Number(nums[1]), Number(nums[2]), 255];
  const text = rgba.join(",");
  if (text === lastBackground) return;
  lastBackground = text;
  const forget = () => { if (lastBackground === text) lastBackground = ""; };
  try {
    Promise.resolve(currentWindow()?.setBackgroundColor(rgba)).catch(forget);
  } catch {
    forget();
  }
}

export function applyTheme(pref: ThemePref): void {
  const dark = pref === "dark" || (pref === "system" && media("(prefers-color-scheme: dark)"));
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
  syncWindowBackground();
}

export function applyLook(look: Look): void {
  const root = document.documentElement;
  if (look.density === "compact") root.setAttribute("data-density", "compact"); else root.removeAttribute("data-density");
  const more = look.contrast === "more" || (look.contrast === "system" && media("(prefers-contrast: more)"));
  if (more) root.setAttribute("data-contrast", "more"); else root.removeAttribute("data-contrast");
  const reduced = look.motion === "reduced" || (look.motion === "system" && media("(prefers-reduced-motion: reduce)"));
  root.setAttribute("data-motion", reduced ? "reduced" : "full");
  root.style.setProperty("--zoom", String(look.size));
  syncWindowBackground();
  if (look.size !== zoom) {
    zoom = look.size;
    try {
      Promise.resolve(currentWindow()?.setZoom(look.size)).catch(() => undefined);
    } catch {
      // the zoom stays as it was
    }
  }
}

export function autoplayGifs(): boolean {
  const g = lookStore.getState().gifs;
  return g === "on" || (g === "system" && !media("(prefers-reduced-motion: reduce)"));
}

interface ThemeState { pref: ThemePref; setPref(pref: ThemePref): void }
export const themeStore = create<ThemeState>((set) => ({
  pref: readThemePref(),
  setPref(pref) {
    writeKey("vy.theme", pref === "system" ? null : pref);
    applyTheme(pref);
    set({ pref });
  },
}));

interface LookState extends Look {
  setSize(size: number): void;
  setDensity(v: Look["density"]): void;
  setContrast(v: Look["contrast"]): void;
  setGifs(v: Look["gifs"]): void;
  setMotion(v: Look["motion"]): void;
  step(delta: number): void;
}

function lookOf(s: Look): Look {
  return { size: s.size, density: s.density, contrast: s.contrast, gifs: s.gifs, motion: s.motion };
}

export const lookStore = create<LookState>((set, get) => {
  const change = (patch: Partial<Look>) => {
    const next = { ...lookOf(get()), ...patch };
    const isDefault = (Object.keys(DEFAULT_LOOK) as (keyof Look)[]).every((k) => next[k] === DEFAULT_LOOK[k]);
    writeKey("vy.look", isDefault ? null : JSON.stringify(next));
    applyLook(next);
    set(next);
  };
  return {
    ...readLook(),
    setSize: (size) => change({ size }),
    setDensity: (density) => change({ density }),
    setContrast: (contrast) => change({ contrast }),
    setGifs: (gifs) => change({ gifs }),
    setMotion: (motion) => change({ motion }),
    step(delta) {
      const i = LOOK_SIZES.indexOf(get().size as (typeof LOOK_SIZES)[number]);
      const j = i + (delta > 0 ? 1 : -1);
      if (i < 0 || j < 0 || j >= LOOK_SIZES.length) return;
      change({ size: LOOK_SIZES[j] });
    },
  };
});

function onMedia(q: string, fn: () => void): void {
  if (typeof matchMedia !== "function") return;
  matchMedia(q).addEventListener?.("change", fn);
}

export function startTheme(): void {
  applyTheme(themeStore.getState().pref);
  onMedia("(prefers-color-scheme: dark)", () => {
    if (themeStore.getState().pref === "system") applyTheme("system");
  });
}

export function zoomKeyHandler(e: KeyboardEvent): void {
  if (!modHeld(e) || e.altKey) return;
  const s = lookStore.getState();
  if (e.code === "Equal" || e.code === "NumpadAdd" || e.key === "+" || e.key === "=") s.step(+1);
  else if (e.code === "Minus" || e.code === "NumpadSubtract" || e.key === "-") s.step(-1);
  else if ((e.code === "Digit0" || e.code === "Numpad0") && !e.shiftKey) s.setSize(1);
  else return;
  e.preventDefault();
}

export function startLook(): void {
  applyLook(lookOf(lookStore.getState()));
  window.addEventListener("keydown", zoomKeyHandler);
  const again = () => applyLook(lookOf(lookStore.getState()));
  onMedia("(prefers-contrast: more)", again);
  onMedia("(prefers-reduced-motion: reduce)", again);
}

