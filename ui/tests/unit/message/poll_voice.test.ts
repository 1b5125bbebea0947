import { describe, expect, it, vi } from "vitest";
import { until } from "../until";
import { next_poll_choices, poll_counts, poll_problem } from "../../../src/features/message/parts/poll";
import { compute_waveform, load_waveform, cached_waveform, forget_waveforms, ogg_opus_length_ms, opus_packet_samples, waveform_plan, waveform_refused } from "../../../src/features/message/parts/waveform";
import { choose_format, L16Downsampler, level_of, voice_filename, VoiceRecorder } from "../../../src/features/message/parts/voice_recorder";
import { is_strict_base64, is_web_address, jpeg_data_url } from "../../../src/features/message/parts/safe";
import { ME, poll } from "./fixture";

describe("poll", () => {
  it("single choice: pressing my choice withdraws, another moves the vote", () => {
    const p = poll({ my_choices: [1], voters: 3, options: [{ text: "A", voters: ["a"] }, { text: "B", voters: [ME, "b"] }, { text: "C", voters: [] }] });
    const withdraw = next_poll_choices(p, p.my_choices, 1);
    expect(withdraw).toEqual([]);
    expect(poll_counts(p, withdraw)).toEqual({ chosen: [], total: 2, counts: [1, 1, 0] });
    const move = next_poll_choices(p, p.my_choices, 2);
    expect(move).toEqual([2]);
    expect(poll_counts(p, move)).toEqual({ chosen: [2], total: 3, counts: [1, 1, 1] });
  });

  it("multiple choice adds in order", () => {
    expect(next_poll_choices(poll({ multi: true, my_choices: [2] }), [2], 0)).toEqual([0, 2]);
    expect(next_poll_choices(poll({ multi: true }), [0, 2], 2)).toEqual([0]);
  });

  it("a first vote counts at once", () => {
    expect(poll_counts(poll(), [1])).toEqual({ chosen: [1], total: 1, counts: [0, 1, 0] });
  });

  it("counts never go below zero when the record disagrees with itself", () => {
    // my_choices names an option whose voter list is already empty, and no one is counted.
    const p = poll({ my_choices: [0], voters: 0 });
    expect(poll_counts(p, [])).toEqual({ chosen: [], total: 0, counts: [0, 0, 0] });
    expect(poll_counts(p, null).counts.every((n) => n >= 0)).toBe(true);
  });

  it.each([
    ["repeat ignoring case and spaces", "Q?", ["Yes", "yes ", "No"], "repeat"],
    ["one option", "Q?", ["Only", " "], "count"],
    ["thirteen options", "Q?", Array.from({ length: 13 }, (_, i) => `o${i}`), "count"],
    ["a question of spaces", "   ", ["a", "b"], "question"],
    ["a question of 301 code points", "😀".repeat(301), ["a", "b"], "question"],
    ["fine", "Q?", ["a", "", "b"], null],
  ])("poll problem: %s", (_n, q, o, want) => {
    expect(poll_problem(q, o)).toBe(want);
  });
});

describe("waveform", () => {
  it("100 samples: buckets of two, the last twenty unused", () => {
    const s = Array.from({ length: 100 }, (_, i) => (i >= 80 ? 1 : i < 2 ? 0.5 : 0));
    const w = compute_waveform(s);
    expect(w[0]).toBe(1);
    expect(w.slice(1).every((v) => v === 0)).toBe(true);
  });

  it("10 samples fill ten bars; silence is flat", () => {
    const w = compute_waveform([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1]);
    expect(w.slice(0, 10).every((v) => v > 0)).toBe(true);
    expect(w.slice(10).every((v) => v === 0)).toBe(true);
    expect(compute_waveform(new Float32Array(500))).toEqual(new Array(40).fill(0));
    expect(compute_waveform([])).toEqual(new Array(40).fill(0));
  });

  it("the 201st waveform evicts the first; a failed load leaves nothing", async () => {
    forget_waveforms();
    const decode = async () => new Float32Array([0.5, 1]);
    vi.stubGlobal("fetch", vi.fn(async (url: string) => (url.includes("bad") ? new Response("", { status: 404 }) : new Response(oggOpus(1).slice().buffer))));
    expect(await load_waveform("k0", "u", false, decode)).toBeNull();
    for (let i = 0; i <= 200; i++) await load_waveform(`k${i}`, "u", true, decode);
    expect(cached_waveform("k0")).toBeNull();
    expect(cached_waveform("k1")).not.toBeNull();
    expect(await load_waveform("x", "bad", true, decode)).toBeNull();
    expect(cached_waveform("x")).toBeNull();
    vi.unstubAllGlobals();
  });
});

// One Ogg page of whole packets (checksums are not read).
function oggPage(serial: number, granule: number, packets: Uint8Array[]): Uint8Array {
  const lacing: number[] = [];
  for (const p of packets) {
    let n = p.length;
    while (n >= 255) { lacing.push(255); n -= 255; }
    lacing.push(n);
  }
  const body = packets.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(27 + lacing.length + body);
  const view = new DataView(out.buffer);
  out.set([0x4f, 0x67, 0x67, 0x53], 0);
  if (granule < 0) { view.setUint32(6, 0xffffffff, true); view.setInt32(10, -1, true); }
  else { view.setUint32(6, granule % 0x100000000, true); view.setUint32(10, Math.floor(granule / 0x100000000), true); }
  view.setUint32(14, serial, true);
  out[26] = lacing.length;
  out.set(lacing, 27);
  let at = 27 + lacing.length;
  for (const p of packets) { out.set(p, at); at += p.length; }
  return out;
}
function opusHead(preSkip = 312): Uint8Array {
  const h = new Uint8Array(19);
  h.set(Array.from("OpusHead", (c) => c.charCodeAt(0)));
  h[8] = 1; h[9] = 1;
  new DataView(h.buffer).setUint16(10, preSkip, true);
  return h;
}
function oggOpus(seconds: number, { serial2 = false } = {}): Uint8Array {
  const pages = [oggPage(7, 0, [opusHead()]), oggPage(7, 0, [new TextEncoder().encode("OpusTags")]),
    oggPage(7, -1, [new Uint8Array(300)]), oggPage(serial2 ? 8 : 7, 312 + 48000 * seconds, [new Uint8Array(40)])];
  const out = new Uint8Array(pages.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pages) { out.set(p, at); at += p.length; }
  return out;
}

function join(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}
// A note of real packets (120 ms each: six 20 ms frames) whose last page claims `claimedMs`.
function packedOpus(heldMs: number, claimedMs: number): Uint8Array {
  const packet = new Uint8Array([0x0b, 6, 0, 0]);
  const perPage = 200;
  const page = oggPage(7, -1, new Array(perPage).fill(packet));
  const pages = [oggPage(7, 0, [opusHead()]), oggPage(7, 0, [new TextEncoder().encode("OpusTags")])];
  const count = Math.ceil(heldMs / 120);
  for (let n = Math.floor(count / perPage); n > 0; n--) pages.push(page);
  if (count % perPage) pages.push(oggPage(7, -1, new Array(count % perPage).fill(packet)));
  pages.push(oggPage(7, 312 + 48 * claimedMs, []));
  return join(pages);
}
// A FLAC stream of that size (its marker and silence).
function flac(size: number): Uint8Array {
  const out = new Uint8Array(size);
  out.set([0x66, 0x4c, 0x61, 0x43], 0);
  return out;
}

describe("voice waveform bounds", () => {
  it("reads an Ogg Opus note's real length from its pages", () => {
    expect(ogg_opus_length_ms(oggOpus(10))).toBe(10_000);
    expect(ogg_opus_length_ms(oggOpus(3600))).toBe(3_600_000);
    expect(ogg_opus_length_ms(new Uint8Array([1, 2, 3]))).toBeNull();
    expect(ogg_opus_length_ms(oggOpus(10, { serial2: true }))).toBe("invalid");
    expect(ogg_opus_length_ms(oggOpus(10).subarray(0, 60))).toBe("invalid");
    const notOpus = oggOpus(10);
    notOpus[27 + 1] = 0x78;  // "OxusHead"
    expect(ogg_opus_length_ms(notOpus)).toBe("invalid");
  });

  const limit = 900_000;
  it.each([
    ["a note as long as it says", oggOpus(10), 10_000, "decode", "audio/ogg"],
    ["a note that says nothing of its length, within the limit", oggOpus(60), 0, "decode", "audio/ogg"],
    ["an hour that says two seconds", oggOpus(3600), 2_000, "refuse", "audio/ogg"],
    ["an hour that says nothing", oggOpus(3600), 0, "refuse", "audio/ogg"],
    ["an hour that says an hour, over the limit", oggOpus(3600), 3_600_000, "refuse", "audio/ogg"],
    ["two streams", oggOpus(10, { serial2: true }), 10_000, "refuse", "audio/ogg"],
    ["eight hours of packets whose pages claim ten seconds", packedOpus(8 * 3600_000, 10_000), 10_000, "refuse", "audio/ogg"],
    ["ten seconds of packets, pages that agree", packedOpus(10_000, 10_000), 10_000, "decode", "audio/ogg"],
    ["a FLAC sent as audio/ogg, 100 KB", flac(100_000), 10_000, "refuse", "audio/ogg"],
    ["a FLAC sent as audio/ogg, 1 MiB", flac(1 << 20), 10_000, "refuse", "audio/ogg; codecs=opus"],
    ["another format, small, never decoded unread", new Uint8Array(1000), 10_000, "skip", "audio/mp4"],
    ["another format, 1 MiB, never decoded unread", new Uint8Array(1 << 20), 10_000, "skip", "audio/webm"],
  ])("%s: %s", (_n, bytes, declaredMs, plan, contentType) => {
    expect(waveform_plan(bytes as Uint8Array, { declaredMs: declaredMs as number, limitMs: limit, contentType })).toBe(plan);
  });

  it.each([
    [0x08, null, 960], [0x00, null, 480], [0x0b, 6, 5760], [0x1b, 6, null], [0x0b, 0, null], [0x0b, null, null],
    [0xf9, null, 1920], [0x81, null, 240], [0x63, 3, 1440], [0x63, null, null],
  ])("an Opus packet of TOC %i (%s) holds %s samples", (toc, second, samples) => {
    expect(opus_packet_samples(toc, second)).toBe(samples);
  });

  // Any Ogg Opus stream, whatever its pages say: what the plan lets be decoded holds no
  // more than the declared length (or the limit) and the slack, counted from its packets.
  it("never lets a decode run past the declared length, whatever the pages claim", () => {
    let seed = 12345;
    const rand = (n: number) => { seed = (seed * 1103515245 + 12345) % 0x80000000; return seed % n; };
    for (let round = 0; round < 400; round++) {
      const packets: Uint8Array[] = [];
      let held = 0;
      const count = rand(300);
      for (let i = 0; i < count; i++) {
        const toc = rand(256);
        const p = new Uint8Array(1 + rand(300));
        p[0] = toc;
        if (p.length > 1) p[1] = rand(64);
        const n = opus_packet_samples(toc, p.length > 1 ? p[1] : null);
        if (n === null) continue;
        held += n;
        packets.push(p);
      }
      const claimed = rand(2) ? held : rand(48000 * 60);
      const pages = [oggPage(7, 0, [opusHead(312)]), oggPage(7, 0, [new TextEncoder().encode("OpusTags")])];
      for (let i = 0; i < packets.length; i += 1 + rand(60)) pages.push(oggPage(7, -1, packets.slice(i, i + 1 + rand(60))));
      pages.push(oggPage(7, claimed, []));
      const bytes = join(pages);
      const declaredMs = rand(3) ? rand(120_000) : 0;
      const limitMs = 60_000;
      const plan = waveform_plan(bytes, { declaredMs, limitMs, contentType: "audio/ogg" });
      const heldMs = ((held - 312) * 1000) / 48000;
      if (plan === "decode") expect(heldMs).toBeLessThanOrEqual(Math.min(limitMs, declaredMs || limitMs) + 1500);
      // A cut stream, or one with a byte changed, still gets an answer, never an exception.
      const cut = bytes.slice(0, rand(bytes.length + 1));
      if (cut.length > 30) cut[rand(cut.length)] ^= 1 << rand(8);
      expect(["decode", "skip", "refuse"]).toContain(waveform_plan(cut, { declaredMs, limitMs, contentType: "audio/ogg" }));
    }
  });

  it("a refused note is never decoded, and says so", async () => {
    forget_waveforms();
    const decode = vi.fn(async () => new Float32Array([0.5, 1]));
    vi.stubGlobal("fetch", vi.fn(async () => new Response(oggOpus(3600).slice().buffer)));
    expect(await load_waveform("long", "u", true, decode, { declaredMs: 2_000, limitMs: limit })).toBeNull();
    expect(decode).not.toHaveBeenCalled();
    expect(waveform_refused("long")).toBe(true);
    expect(await load_waveform("fine", "u", true, decode, { declaredMs: 3_600_000, limitMs: 4_000_000 })).not.toBeNull();
    expect(waveform_refused("fine")).toBe(false);
    vi.unstubAllGlobals();
  });
});

describe("voice recorder", () => {
  it.each([
    ["webm when the service lacks mp4", ["audio/webm", "audio/ogg"], ["audio/mp4", "audio/webm;codecs=opus"], "audio/webm;codecs=opus", "voice.webm"],
    ["mp4 first when the service takes it", ["audio/mp4"], ["audio/mp4", "audio/webm;codecs=opus"], "audio/mp4", "voice.m4a"],
    ["ogg where only ogg records", [], ["audio/ogg;codecs=opus"], "audio/ogg;codecs=opus", "voice.ogg"],
    ["the recorder's own choice", [], [], null, "voice.m4a"],
  ])("format: %s", (_n, voiceTypes, supported, type, filename) => {
    expect(choose_format(voiceTypes, (t) => (supported as string[]).includes(t))).toEqual({ type, filename });
  });

  it("file names by the recorded type; levels", () => {
    expect([voice_filename("audio/webm;codecs=opus"), voice_filename("audio/ogg"), voice_filename("audio/aac")]).toEqual(["voice.webm", "voice.ogg", "voice.m4a"]);
    expect(level_of(new Uint8Array([128, 128]))).toBe(0);
    expect(level_of(new Uint8Array([0, 255]))).toBe(1);
  });

  function fakeMedia(getUserMedia: () => Promise<unknown>) {
    class Rec {
      static isTypeSupported = (t: string) => t === "audio/webm;codecs=opus";
      state = "inactive"; mimeType = "audio/webm;codecs=opus"; ondataavailable: ((e: { data: Blob }) => void) | null = null;
      private stops: (() => void)[] = [];
      start() { this.state = "recording"; }
      stop() { this.state = "inactive"; this.ondataavailable?.({ data: new Blob([new Uint8Array([1, 2, 3])]) }); this.stops.forEach((f) => f()); }
      addEventListener(_: string, f: () => void) { this.stops.push(f); }
    }
    vi.stubGlobal("MediaRecorder", Rec);
    vi.stubGlobal("navigator", { mediaDevices: { getUserMedia } });
  }
  const track = () => ({ stop: vi.fn() });

  it.each([
    ["NotAllowedError", "denied"], ["SecurityError", "denied"], ["NotFoundError", "missing"], ["OverconstrainedError", "missing"], ["AbortError", "failed"],
  ])("a refused microphone (%s) gives %s", async (name, want) => {
    fakeMedia(async () => { throw Object.assign(new Error(name), { name }); });
    const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
    expect(await r.start()).toBe(want);
    expect(r.state.recording).toBe(false);
    vi.unstubAllGlobals();
  });

  it("no media recorder: failed", async () => {
    vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: async () => ({}) } });
    vi.stubGlobal("MediaRecorder", undefined);
    expect(await new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined }).start()).toBe("failed");
    vi.unstubAllGlobals();
  });

  it("a recorder that refuses to start gives failed and releases the microphone", async () => {
    const t = track();
    fakeMedia(async () => ({ getTracks: () => [t] }));
    (MediaRecorder as unknown as { prototype: { start(): void } }).prototype.start = () => { throw new DOMException("unsupported", "NotSupportedError"); };
    const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
    expect(await r.start()).toBe("failed");
    expect(t.stop).toHaveBeenCalled();
    expect(r.state.recording).toBe(false);
    expect(await r.stop()).toBeNull();
    vi.unstubAllGlobals();
  });

  it("a cancel while the permission prompt is open keeps recording from starting", async () => {
    const t = track();
    let answer!: (s: unknown) => void;
    fakeMedia(() => new Promise((r) => { answer = r; }));
    const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
    const started = r.start();
    r.cancel();
    answer({ getTracks: () => [t] });
    expect(await started).toBeNull();
    expect(r.state.recording).toBe(false);
    expect(t.stop).toHaveBeenCalled();
    expect(await r.stop()).toBeNull();
    vi.unstubAllGlobals();
  });

  it("a second start is ignored; the limit stops it; the duration never exceeds the limit", async () => {
    vi.useFakeTimers();
    const t = track();
    fakeMedia(async () => ({ getTracks: () => [t] }));
    let limit = 0;
    const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => { limit++; } });
    expect(await r.start()).toBeNull();
    expect(await r.start()).toBeNull();
    expect(r.state.recording).toBe(true);
    vi.advanceTimersByTime(1400);
    expect(limit).toBeGreaterThan(0);
    const rec = await r.stop();
    expect(rec).toMatchObject({ durationMs: 1000, filename: "voice.webm" });
    expect(rec!.bytes).toEqual(new Uint8Array([1, 2, 3]));
    expect(t.stop).toHaveBeenCalled();
    expect(r.state).toEqual({ recording: false, elapsed: 0, levels: [] });
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it.each([
    [48000, 16000, 3 * 16000], [44100, 16000, 16000 * 2.75625], [16000, 16000, 16000], [11025, 8000, 11025], [8000, 8000, 8000],
  ])("samples at %i Hz come down to %i Hz as big-endian L16, piece by piece", (input, rate, perSecond) => {
    const d = new L16Downsampler(input);
    expect(d.rate).toBe(rate);
    // One second of a quarter-level tone in uneven pieces.
    const second = new Float32Array(input).fill(0.25);
    for (let at = 0; at < input; at += 4096) d.push(second.subarray(at, Math.min(input, at + 4096)));
    const bytes = d.bytes();
    expect(Math.abs(bytes.length / 2 - rate)).toBeLessThanOrEqual(1);
    expect(new DataView(bytes.buffer).getInt16(2 * Math.floor(rate / 2), false)).toBe(Math.round(0.25 * 32767));
    expect(perSecond / rate).toBeGreaterThanOrEqual(1);
    expect(d.bytes(7).length).toBe(6);
  });

  it("keeps the sign and the ends of the sample range", () => {
    const d = new L16Downsampler(16000);
    d.push(new Float32Array([0, 0.5, -1, 2]));
    expect(Array.from(d.bytes())).toEqual([0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x7f, 0xff]);
    expect(new L16Downsampler(44100).bytes().length).toBe(0);
  });

  it("where the recorder takes no format, the microphone's samples are captured for the program to encode", async () => {
    vi.useFakeTimers();
    const t = track();
    fakeMedia(async () => ({ getTracks: () => [t] }));
    (MediaRecorder as unknown as { isTypeSupported: (t: string) => boolean }).isTypeSupported = () => false;
    const processors: { onaudioprocess: ((e: unknown) => void) | null; disconnect: () => void; connect: () => void }[] = [];
    let closed = 0;
    class Ctx {
      sampleRate: number;
      destination = {};
      constructor(o?: { sampleRate?: number }) { this.sampleRate = o?.sampleRate ?? 44100; }
      createScriptProcessor() {
        const p = { onaudioprocess: null, disconnect: vi.fn(), connect: vi.fn() };
        processors.push(p);
        return p;
      }
      createMediaStreamSource() { return { connect: vi.fn() }; }
      createAnalyser() { return { fftSize: 0, getByteTimeDomainData: vi.fn() }; }
      resumed = false;
      resume() { this.resumed = true; return Promise.resolve(); }
      close() { closed++; return Promise.resolve(); }
    }
    vi.stubGlobal("AudioContext", Ctx);
    let frame: ((t: number) => void) | null = null;
    vi.stubGlobal("requestAnimationFrame", (f: (t: number) => void) => { frame = f; return 1; });
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
    expect(await r.start()).toBeNull();
    expect(r.state.recording).toBe(true);
    const p = processors[0];
    const buffer = (n: number, v = 0.5) => ({ inputBuffer: { getChannelData: () => new Float32Array(n).fill(v) } });
    // The meter follows the captured samples themselves (no analyser is asked).
    p.onaudioprocess?.(buffer(4096, 0.1));
    (frame as ((t: number) => void) | null)?.(100);
    expect(r.state.levels.at(-1)).toBeCloseTo(0.4, 5);
    for (let k = 0; k < 15; k++) p.onaudioprocess?.(buffer(4096));
    (frame as ((t: number) => void) | null)?.(200);
    expect(r.state.levels.at(-1)).toBe(1);
    vi.advanceTimersByTime(1400);
    const rec = await r.stop();
    // The limit's second at 16 kHz, though 15 buffers of 44.1 kHz ran past it.
    expect(rec).toMatchObject({ durationMs: 1000, filename: "voice.ogg", contentType: "audio/L16;rate=16000;channels=1" });
    expect(rec!.bytes.length).toBe(2 * 16000);
    expect(p.disconnect).toHaveBeenCalled();
    expect(p.onaudioprocess).toBeNull();
    expect(t.stop).toHaveBeenCalled();
    expect(closed).toBe(1);
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  describe("inside the program", () => {
    type Answer = (args: unknown) => unknown;
    function program(answers: Record<string, Answer>) {
      const calls: [string, unknown][] = [];
      window.__VY__ = {
        invoke: async (cmd: string, args?: unknown) => {
          calls.push([cmd, args]);
          const a = answers[cmd];
          if (!a) throw { code: "client.unknown_command" };
          return a(args);
        },
        listen: async () => 1, unlisten: async () => undefined,
      };
      return calls;
    }
    const names = (calls: [string, unknown][]) => calls.map(([c]) => c);
    const done = () => { delete window.__VY__; vi.useRealTimers(); vi.unstubAllGlobals(); };

    it("the program captures: the meter shows its level, stop hands over the staged note, the player stops", async () => {
      vi.useFakeTimers();
      const getUserMedia = vi.fn();
      vi.stubGlobal("navigator", { mediaDevices: { getUserMedia, enumerateDevices: async () => [{ kind: "audioinput", deviceId: "d1", label: "Desk mic" }] } });
      let frame: ((t: number) => void) | null = null;
      vi.stubGlobal("requestAnimationFrame", (f: (t: number) => void) => { frame = f; return 1; });
      vi.stubGlobal("cancelAnimationFrame", () => undefined);
      const calls = program({
        voice_capture_start: () => ({ rate: 16000 }),
        voice_capture_levels: () => ({ recording: true, level: 0.7 }),
        voice_capture_stop: () => ({ token: "tok-1", durationMs: 1180 }),
        voice_capture_cancel: () => null,
      });
      const stopPlayer = vi.fn();
      const r = new VoiceRecorder({ maxVoiceMs: 5000, voiceTypes: [], onLimit: () => undefined, deviceId: "d1", stopPlayer });
      expect(await r.start()).toBeNull();
      expect(r.state.recording).toBe(true);
      expect(stopPlayer).toHaveBeenCalled();
      expect(getUserMedia).not.toHaveBeenCalled();
      // The chosen microphone goes by its label, which the program finds its source by.
      expect(calls[0]).toEqual(["voice_capture_start", { deviceLabel: "Desk mic" }]);
      await vi.advanceTimersByTimeAsync(1200);
      (frame as ((t: number) => void) | null)?.(100);
      expect(r.state.levels.at(-1)).toBe(0.7);
      const rec = await r.stop();
      expect(rec).toEqual({ bytes: new Uint8Array(0), durationMs: 1180, filename: "voice.ogg", token: "tok-1" });
      // The page's length goes as the most the program keeps; nothing was cancelled.
      const stop = calls.find(([c]) => c === "voice_capture_stop")!;
      expect((stop[1] as { maxMs: number }).maxMs).toBeGreaterThanOrEqual(1200);
      expect(names(calls)).not.toContain("voice_capture_cancel");
      expect(r.state).toEqual({ recording: false, elapsed: 0, levels: [] });
      done();
    });

    it.each([["file.empty", null], ["file.too_many_staged", "file.too_many_staged"], ["voice.microphone_lost", "voice.microphone_lost"]])(
      "a program stop refused with %s: a note too short gives none, any other reason is thrown for the page to show", async (code, thrown) => {
        vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn() } });
        vi.stubGlobal("requestAnimationFrame", () => 1);
        vi.stubGlobal("cancelAnimationFrame", () => undefined);
        program({ voice_capture_start: () => ({ rate: 16000 }), voice_capture_stop: () => { throw { code }; } });
        const r = new VoiceRecorder({ maxVoiceMs: 5000, voiceTypes: [], onLimit: () => undefined });
        expect(await r.start()).toBeNull();
        const stopped = r.stop();
        if (thrown) await expect(stopped).rejects.toMatchObject({ code: thrown });
        else expect(await stopped).toBeNull();
        done();
      });

    it("a microphone the program lost mid-note ends the note once, through onLost", async () => {
      vi.useFakeTimers();
      vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn() } });
      vi.stubGlobal("requestAnimationFrame", () => 1);
      vi.stubGlobal("cancelAnimationFrame", () => undefined);
      let lost = false;
      program({
        voice_capture_start: () => ({ rate: 16000 }),
        voice_capture_levels: () => ({ recording: true, level: 0.5, lost }),
        voice_capture_stop: () => { throw { code: "voice.microphone_lost" }; },
      });
      const onLost = vi.fn();
      const r = new VoiceRecorder({ maxVoiceMs: 5000, voiceTypes: [], onLimit: () => undefined, onLost });
      expect(await r.start()).toBeNull();
      await vi.advanceTimersByTimeAsync(400);
      expect(onLost).not.toHaveBeenCalled();
      lost = true;
      await vi.advanceTimersByTimeAsync(100);
      expect(onLost).toHaveBeenCalledTimes(1);
      await expect(r.stop()).rejects.toMatchObject({ code: "voice.microphone_lost" });
      await vi.advanceTimersByTimeAsync(400);
      expect(onLost).toHaveBeenCalledTimes(1);
      done();
    });

    it.each([
      ["Desk mic", "Old name", "Desk mic"], ["", "Desk mic", "Desk mic"], ["", null, null], ["Desk mic", null, "Desk mic"],
    ])("the chosen microphone listed as %j, kept as %j, goes to the program as %j", async (listed, kept, want) => {
      vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn(), enumerateDevices: async () => [{ kind: "audioinput", deviceId: "d1", label: listed }] } });
      vi.stubGlobal("requestAnimationFrame", () => 1);
      vi.stubGlobal("cancelAnimationFrame", () => undefined);
      const calls = program({ voice_capture_start: () => ({ rate: 16000 }), voice_capture_cancel: () => null });
      const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined, deviceId: "d1", deviceLabel: kept });
      expect(await r.start()).toBeNull();
      expect(calls[0]).toEqual(["voice_capture_start", { deviceLabel: want }]);
      r.cancel();
      done();
    });

    it.each([["denied", "denied"], ["missing", "missing"], ["failed", "failed"], ["odd", "failed"]])(
      "a microphone the program cannot open (%s) gives %s", async (error, want) => {
        vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn() } });
        program({ voice_capture_start: () => ({ error }) });
        const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
        expect(await r.start()).toBe(want);
        expect(r.state.recording).toBe(false);
        done();
      });

    it("cancel tells the program, also when it comes while the program opens the microphone", async () => {
      vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn() } });
      vi.stubGlobal("requestAnimationFrame", () => 1);
      vi.stubGlobal("cancelAnimationFrame", () => undefined);
      let open!: () => void;
      const calls = program({
        voice_capture_start: () => new Promise((r) => { open = () => r({ rate: 16000 }); }),
        voice_capture_cancel: () => null,
      });
      const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
      const started = r.start();
      await until(() => expect(names(calls)).toContain("voice_capture_start"));
      r.cancel();
      open();
      expect(await started).toBeNull();
      expect(r.state.recording).toBe(false);
      expect(names(calls)).toEqual(["voice_capture_start", "voice_capture_cancel"]);
      // A running capture too.
      calls.length = 0;
      const again = r.start();
      await until(() => expect(names(calls)).toContain("voice_capture_start"));
      open();
      expect(await again).toBeNull();
      expect(r.state.recording).toBe(true);
      r.cancel();
      expect(names(calls)).toEqual(["voice_capture_start", "voice_capture_cancel"]);
      expect(await r.stop()).toBeNull();
      done();
    });

    it.each([["refuses the command", {}], ["answers nothing", { voice_capture_start: () => null }]])(
      "a program that %s leaves the recording to the page", async (_, answers: Record<string, Answer>) => {
      const t = track();
      const getUserMedia = vi.fn(async () => ({ getTracks: () => [t] }));
      fakeMedia(getUserMedia);
      program(answers);
      const r = new VoiceRecorder({ maxVoiceMs: 1000, voiceTypes: [], onLimit: () => undefined });
      expect(await r.start()).toBeNull();
      expect(getUserMedia).toHaveBeenCalled();
      expect(r.state.recording).toBe(true);
      r.cancel();
      // Cancelled before the program answered that it has none: nothing records.
      let refuse!: () => void;
      window.__VY__!.invoke = () => new Promise((_, no) => { refuse = () => no({ code: "client.unknown_command" }); });
      getUserMedia.mockClear();
      const started = r.start();
      await until(() => expect(refuse).toBeTypeOf("function"));
      r.cancel();
      refuse();
      expect(await started).toBeNull();
      expect(getUserMedia).not.toHaveBeenCalled();
      expect(r.state.recording).toBe(false);
      done();
    });
  });
});

describe("outside addresses", () => {
  it.each([
    ["https://a.test/x", true], ["http://a.test", true], ["javascript:alert(1)", false], ["file:///etc/passwd", false],
    ["vy-file://localhost/a/1", false], ["HTTPS://A.TEST", true], ["not a url", false],
  ])("%s opens: %s", (url, ok) => {
    expect(is_web_address(url)).toBe(ok);
  });

  it.each([
    ["/9j/4AAQ", true], ["QQ==", true], ["QR==", false], ["QUI=", true], ["QUJ=", false], ["QQ=", false],
    ["QQ==\n", false], ["Q\"Q=", false], ["", false], ["QUJD\" onerror=\"x", false],
  ])("strict base64 %j: %s", (text, ok) => {
    expect(is_strict_base64(text)).toBe(ok);
  });

  it("data addresses only from strict base64", () => {
    expect(jpeg_data_url("QUJD")).toBe("data:image/jpeg;base64,QUJD");
    expect(jpeg_data_url("QUJD);background:url(x")).toBeNull();
    expect(jpeg_data_url(null)).toBeNull();
  });
});
