// Lottie data for the player: checked and cleaned (no external files, no fonts from
// paths, no expressions), fetched once per address, and the player loaded lazily.

type Json = unknown;
type Obj = Record<string, Json>;

const isObject = (v: Json): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const MAX_DEPTH = 64;

/** The cleaned animation, or null when the value is no Lottie animation. */
export function sanitizeLottie(value: Json): Obj | null {
  if (!isObject(value) || !Array.isArray(value.layers)) return null;
  if (Array.isArray(value.assets)) {
    value.assets = value.assets.filter((a) => {
      if (!isObject(a)) return false;
      if (typeof a.p !== "string") return true;  // precomposed layers and the like
      if (!a.p.startsWith("data:image/")) return false;
      a.u = "";
      a.e = 1;
      return true;
    });
  }
  if (isObject(value.fonts) && Array.isArray(value.fonts.list)) {
    for (const f of value.fonts.list) if (isObject(f)) delete f.fPath;
  }
  // Expressions live in text fields named x; walked without recursion.
  const stack: [Json, number][] = [[value, 0]];
  while (stack.length) {
    const [node, depth] = stack.pop()!;
    if (depth > MAX_DEPTH) continue;
    if (Array.isArray(node)) {
      for (const item of node) if (typeof item === "object" && item !== null) stack.push([item, depth + 1]);
    } else if (isObject(node)) {
      if (typeof node.x === "string") delete node.x;
      for (const key of Object.keys(node)) {
        const child = node[key];
        if (typeof child === "object" && child !== null) stack.push([child, depth + 1]);
      }
    }
  }
  return value;
}

const CACHE_SIZE = 64;
const cache = new Map<string, Promise<Obj>>();

/** The cleaned Lottie JSON of the address; every caller gets its own copy. */
export async function loadLottieData(url: string): Promise<Obj> {
  let load = cache.get(url);
  if (!load) {
    load = (async () => {
      const reply = await fetch(url);
      if (!reply.ok) throw new Error(String(reply.status));
      const clean = sanitizeLottie(await reply.json());
      if (!clean) throw new Error("not lottie");
      return clean;
    })();
    cache.set(url, load);
    load.catch(() => { if (cache.get(url) === load) cache.delete(url); });
    if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  }
  return structuredClone(await load);
}

export interface LottieAnimation {
  play(): void;
  pause(): void;
  goToAndStop(frame: number, isFrame?: boolean): void;
  destroy(): void;
  addEventListener(name: string, f: () => void): void;
}
export interface LottiePlayer {
  loadAnimation(options: {
    container: Element; renderer: "svg"; loop: boolean; autoplay: boolean; animationData: unknown;
    rendererSettings?: { preserveAspectRatio?: string; progressiveLoad?: boolean };
  }): LottieAnimation;
}

let player: Promise<LottiePlayer> | null = null;
/** The player, fetched from the embedded assets when the first Lottie sticker shows. */
export function loadLottiePlayer(): Promise<LottiePlayer> {
  if (!player) {
    // The light build has no expression engine: nothing in a file can run as code.
    player = import("lottie-web/build/player/lottie_light").then((m) => m.default as unknown as LottiePlayer);
    player.catch(() => { player = null; });
  }
  return player;
}

export function resetLottieCache() { cache.clear(); }
