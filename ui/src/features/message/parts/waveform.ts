export function compute_waveform(samples: ArrayLike<number>, bars = 40): number[] {
  const out = new Array<number>(bars).fill(0);
  if (samples.length === 0) return out;
  const size = Math.max(1, Math.floor(samples.length / bars));
  let max = 0;
  for (let k = 0; k < bars; k++) {
    const from = k * size;
    const to = Math.min(samples.length, from + size);
    if (from >= to) continue;
    let sum = 0;
    for (let i = from; i < to; i++) sum += samples[i] * samples[i];
    out[k] = Math.sqrt(sum / (to - from));
    if (out[k] > max) max = out[k];
  }
  if (max <= 0) return out.fill(0);
  return out.map((v) => v / max);
}

const CACHE_LIMIT = 200;
const cache = new Map<string, number[]>();

export function cached_waveform(key: string): number[] | null {
  return cache.get(key) ?? null;
}

export function remember_waveform(key: string, bars: number[]): void {
  if (!cache.has(key) && cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  cache.set(key, bars);
}

export function forget_waveforms(): void {
  cache.clear();
}

type Decode = (bytes: ArrayBuffer) => Promise<Float32Array>;

async function decodeFirstChannel(bytes: ArrayBuffer): Promise<Float32Array> {
  const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Ctx) throw new Error("no audio decoder");
  const ctx = new Ctx();
  try {
    const audio = await ctx.decodeAudioData(bytes);
    return audio.getChannelData(0);
  } finally {
    ctx.close().catch(() => undefined);
  }
}

/** The cached waveform, or one computed from the file at `url`; null while not available. */
export async function load_waveform(key: string, url: string, enabled: boolean, decode: Decode = decodeFirstChannel): Promise<number[] | null> {
  const hit = cached_waveform(key);
  if (hit) return hit;
  if (!enabled) return null;
  try {
    const reply = await fetch(url);
    if (!reply.ok) return null;
    const bars = compute_waveform(await decode(await reply.arrayBuffer()));
    remember_waveform(key, bars);
    return bars;
  } catch {
    return null;
  }
}
