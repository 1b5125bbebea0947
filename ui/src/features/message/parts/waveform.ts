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

/** The waveform's rate: 40 bars need no more, and a note's samples stay small. */
const DECODE_RATE = 8000;
/** The longest voice note the service takes (its usual limit). */
export const LONGEST_NOTE_MS = 900_000;
/** A real length this much over the declared one is not the note it claims to be. */
const LENGTH_SLACK_MS = 1500;

async function decodeFirstChannel(bytes: ArrayBuffer): Promise<Float32Array> {
  const Offline = window.OfflineAudioContext;
  if (Offline) {
    const audio = await new Offline(1, 1, DECODE_RATE).decodeAudioData(bytes);
    return audio.getChannelData(0);
  }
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

/** The length of one Opus packet in 48 kHz samples from its table-of-contents byte
 *  (and, for code 3, its frame count), or null when it is not a valid packet. */
export function opus_packet_samples(toc: number, second: number | null): number | null {
  const config = toc >> 3;
  // Frame sizes in 48 kHz samples: SILK 10/20/40/60 ms, hybrid 10/20 ms, CELT 2.5/5/10/20 ms.
  const frame = config < 12 ? [480, 960, 1920, 2880][config & 3]
    : config < 16 ? [480, 960][config & 1]
    : [120, 240, 480, 960][config & 3];
  const code = toc & 3;
  let frames: number;
  if (code === 0) frames = 1;
  else if (code !== 3) frames = 2;
  else {
    if (second === null) return null;
    frames = second & 0x3f;
    if (frames === 0) return null;
  }
  const samples = frames * frame;
  // No packet holds more than 120 ms.
  return samples > 5760 ? null : samples;
}

/** The length of an Ogg Opus stream in milliseconds: the larger of what its pages say
 *  (the last granule position less the pre-skip), which the sender writes, and what its
 *  packets hold, which a decoder produces. Null when the bytes are not Ogg at all, and
 *  "invalid" when they are Ogg but not one whole Opus stream. */
export function ogg_opus_length_ms(bytes: Uint8Array): number | null | "invalid" {
  const magic = (at: number) => bytes[at] === 0x4f && bytes[at + 1] === 0x67 && bytes[at + 2] === 0x67 && bytes[at + 3] === 0x53;
  if (bytes.length < 4 || !magic(0)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  let serial: number | null = null;
  let preSkip: number | null = null;
  let granule = -1;
  // Packets across pages: the count so far, the one being read, its first two bytes.
  let packets = 0;
  let packetBytes = 0;
  let toc = -1;
  let second = -1;
  let samples = 0;
  while (at < bytes.length) {
    if (at + 27 > bytes.length || !magic(at) || bytes[at + 4] !== 0) return "invalid";
    const segments = bytes[at + 26];
    if (at + 27 + segments > bytes.length) return "invalid";
    let body = 0;
    for (let i = 0; i < segments; i++) body += bytes[at + 27 + i];
    const start = at + 27 + segments;
    if (start + body > bytes.length) return "invalid";
    const pageSerial = view.getUint32(at + 14, true);
    if (serial === null) {
      serial = pageSerial;
      // The first packet: "OpusHead", version, channels, then the pre-skip.
      const head = String.fromCharCode(...bytes.subarray(start, start + 8));
      if (head !== "OpusHead" || body < 19) return "invalid";
      preSkip = view.getUint16(start + 10, true);
    } else if (pageSerial !== serial) {
      return "invalid";
    }
    const low = view.getUint32(at + 6, true);
    const high = view.getInt32(at + 10, true);
    // -1: no packet ends on this page.
    if (!(low === 0xffffffff && high === -1)) {
      if (high < 0 || high >= 0x200000) return "invalid";
      granule = Math.max(granule, high * 0x100000000 + low);
    }
    let from = start;
    for (let i = 0; i < segments; i++) {
      const lace = bytes[at + 27 + i];
      if (lace > 0) {
        if (packetBytes === 0) toc = bytes[from];
        if (packetBytes <= 1 && packetBytes + lace >= 2) second = bytes[from + 1 - packetBytes];
        packetBytes += lace;
      }
      from += lace;
      if (lace === 255) continue;
      // A packet ends here; the first two are the headers.
      if (packets >= 2 && packetBytes > 0) {
        const n = opus_packet_samples(toc, packetBytes >= 2 ? second : null);
        if (n === null) return "invalid";
        samples += n;
      }
      packets++;
      packetBytes = 0;
    }
    at = start + body;
  }
  if (preSkip === null || granule < 0) return "invalid";
  const pages = Math.round(((granule - preSkip) * 1000) / 48000);
  const held = Math.round(((samples - preSkip) * 1000) / 48000);
  return Math.max(0, pages, held);
}

const refused = new Set<string>();
/** Whether a note was refused: its real length is over what it declares or the longest
 *  note, or it is not the stream it claims to be. */
export function waveform_refused(key: string): boolean {
  return refused.has(key);
}

export interface WaveformBounds { declaredMs: number; limitMs: number; contentType?: string | null }

/** Whether the content type names Ogg (or Opus) for the note. */
const claimsOgg = (type: string | null | undefined) => /^\s*(audio|application)\/(ogg|opus)\b/i.test(type ?? "");

/** Whether the bytes are worth decoding for a waveform: "refuse" for a note that is not
 *  what it declares, "skip" for one in another format (its length cannot be read before
 *  decoding, so it is never decoded here), else "decode". */
export function waveform_plan(bytes: Uint8Array, bounds: WaveformBounds): "decode" | "skip" | "refuse" {
  const longest = Math.min(bounds.limitMs, bounds.declaredMs > 0 ? bounds.declaredMs : bounds.limitMs);
  if (bounds.declaredMs > bounds.limitMs + LENGTH_SLACK_MS) return "refuse";
  const length = ogg_opus_length_ms(bytes);
  if (length === "invalid") return "refuse";
  if (length === null) return claimsOgg(bounds.contentType) ? "refuse" : "skip";
  return length <= longest + LENGTH_SLACK_MS ? "decode" : "refuse";
}

/** The cached waveform, or one computed from the file at `url`; null while not available
 *  (and for a refused note, which `waveform_refused` then names). */
export async function load_waveform(key: string, url: string, enabled: boolean, decode: Decode = decodeFirstChannel,
  bounds: WaveformBounds = { declaredMs: 0, limitMs: LONGEST_NOTE_MS }): Promise<number[] | null> {
  const hit = cached_waveform(key);
  if (hit) return hit;
  if (!enabled || refused.has(key)) return null;
  try {
    const reply = await fetch(url);
    if (!reply.ok) return null;
    const bytes = await reply.arrayBuffer();
    const plan = waveform_plan(new Uint8Array(bytes), bounds);
    if (plan === "refuse") { refused.add(key); return null; }
    if (plan === "skip") return null;
    const bars = compute_waveform(await decode(bytes));
    remember_waveform(key, bars);
    return bars;
  } catch {
    return null;
  }
}
