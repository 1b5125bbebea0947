// The composer's voice recorder. Inside the program the program captures the microphone
// itself (the web view's capture loses what a slow source hands over in one piece) and
// stages the samples: the recording then carries its staged `token`. In a browser the
// page's MediaRecorder records; where that takes none of the formats, the microphone's
// samples are captured instead and the program encodes them (Ogg Opus): the recording
// then carries them as "audio/L16" in `contentType`, which the staging passes on.
import { hasBridge } from "../../../ipc/bridge";
import { voiceApi } from "../../../ipc/api";

export type StartError = "denied" | "missing" | "failed";
export interface Recording {
  bytes: Uint8Array; durationMs: number; filename: string; contentType?: string;
  /** Set when the program captured and staged the note itself (`bytes` is then empty). */
  token?: string;
  /** Set while the program holds the captured samples unstaged (their staging failed, or
   *  the microphone went mid-note): `stage_held` stages them. */
  held?: boolean;
}
export interface RecorderState { recording: boolean; elapsed: number; levels: number[] }

export interface RecorderOptions {
  maxVoiceMs: number;
  voiceTypes: string[];
  onLimit: () => void;
  /** The program's microphone went mid-note (unplugged, or the sound server moved it). */
  onLost?: () => void;
  onChange?: (s: RecorderState) => void;
  deviceId?: string | null;
  /** The chosen microphone's label when it was chosen. */
  deviceLabel?: string | null;
  stopPlayer?: () => void;
  /** Whether the owning view still lives (checked once the microphone answers). */
  alive?: () => boolean;
}

interface Format { type: string | null; filename: string }

export function recording_formats(voiceTypes: string[]): Format[] {
  const list: Format[] = [];
  if (voiceTypes.includes("audio/mp4")) list.push({ type: "audio/mp4", filename: "voice.m4a" });
  list.push({ type: "audio/webm;codecs=opus", filename: "voice.webm" }, { type: "audio/ogg;codecs=opus", filename: "voice.ogg" }, { type: "audio/mp4", filename: "voice.m4a" });
  return list;
}

export function choose_format(voiceTypes: string[], supported: (type: string) => boolean): Format {
  return recording_formats(voiceTypes).find((f) => f.type !== null && supported(f.type)) ?? { type: null, filename: "voice.m4a" };
}

export function voice_filename(type: string): string {
  if (type.startsWith("audio/webm")) return "voice.webm";
  if (type.startsWith("audio/ogg")) return "voice.ogg";
  return "voice.m4a";
}

export function level_of(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (const b of bytes) { const v = (b - 128) / 128; sum += v * v; }
  return Math.min(1, 4 * Math.sqrt(sum / bytes.length));
}

/** The same level from float samples: the smaller of 1 and four times their RMS. */
export function sample_level(samples: Float32Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (const v of samples) sum += v * v;
  return Math.min(1, 4 * Math.sqrt(sum / samples.length));
}

function classify(e: unknown): StartError {
  const name = (e as { name?: string } | null)?.name ?? "";
  if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError") return "denied";
  if (name === "NotFoundError" || name === "OverconstrainedError" || name === "DevicesNotFoundError") return "missing";
  return "failed";
}

/** The rate samples are sent at: speech loses nothing there, and the longest note
 *  (15 minutes, 28.8 MB) stays well under the staging's cap. */
export const VOICE_RATE = 16000;
/** Opus's input rates below it, for a microphone slower than that. */
const LOWER_OPUS_RATES = [12000, 8000];

/** The microphone's samples brought down to an Opus rate as they come, each output
 *  sample the mean of the input it covers, kept as big-endian 16-bit PCM ("audio/L16"). */
export class L16Downsampler {
  readonly rate: number;
  private readonly step: number;
  private at = 0;
  private sum = 0;
  private count = 0;
  private pieces: Uint8Array[] = [];
  private total = 0;

  constructor(inputRate: number) {
    this.rate = inputRate >= VOICE_RATE ? VOICE_RATE : LOWER_OPUS_RATES.find((r) => r <= inputRate) ?? 8000;
    this.step = Math.max(1, inputRate / this.rate);
  }

  push(input: Float32Array): void {
    const out = new Uint8Array(2 * (Math.ceil((input.length + this.at) / this.step) + 1));
    const view = new DataView(out.buffer);
    let n = 0;
    for (let i = 0; i < input.length; i++) {
      this.sum += input[i];
      this.count++;
      this.at += 1;
      if (this.at >= this.step) {
        const v = Math.max(-1, Math.min(1, this.sum / this.count));
        view.setInt16(2 * n++, Math.round(v < 0 ? v * 32768 : v * 32767), false);
        this.at -= this.step;
        this.sum = 0;
        this.count = 0;
      }
    }
    if (n > 0) { this.pieces.push(out.subarray(0, 2 * n)); this.total += 2 * n; }
  }

  /** The samples so far as one body, at most `maxBytes` of them. */
  bytes(maxBytes = Infinity): Uint8Array {
    const length = Number.isFinite(maxBytes) ? Math.min(this.total, maxBytes - (maxBytes % 2)) : this.total;
    const whole = new Uint8Array(length);
    let at = 0;
    for (const p of this.pieces) {
      if (at >= length) break;
      const part = p.subarray(0, Math.min(p.length, length - at));
      whole.set(part, at);
      at += part.length;
    }
    return whole;
  }
}

/** The media recorder, or the sample capture where the platform's recorder takes no format. */
type Capture =
  | { kind: "recorder"; recorder: MediaRecorder; chunks: Blob[] }
  | { kind: "samples"; processor: ScriptProcessorNode; pcm: L16Downsampler }
  | { kind: "program"; poll: ReturnType<typeof setInterval>; stopping: boolean };

/** What the program's capture answers: started, or why not; none when the program has no capture. */
type ProgramStart = { ok: true } | { ok: false; error: StartError } | null;

function start_error(v: unknown): StartError {
  return v === "denied" || v === "missing" ? v : "failed";
}

/** The chosen microphone's label, which the program finds its source by (none for the
 *  default): as listed now, else as it was when chosen (a fresh page is shown no labels). */
async function device_label(deviceId: string | null | undefined, known: string | null | undefined): Promise<string | null> {
  if (!deviceId) return null;
  try {
    const all = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
    const listed = all.find((d) => d.kind === "audioinput" && d.deviceId === deviceId)?.label;
    if (listed) return listed;
  } catch { /* the label kept */ }
  return known || null;
}

/** Stops the program's capture, or stages the note it holds, as a recording carrying its
 *  token; none when it holds nothing ("file.empty"). Any other failure is thrown: the
 *  program then keeps the samples (`held`), for a later call to stage. */
export async function stage_held(maxMs: number): Promise<Recording | null> {
  let a: { token?: unknown; durationMs?: unknown } | null;
  try {
    a = (await voiceApi.stop(maxMs)) as typeof a;
  } catch (e) {
    if ((e as { code?: unknown } | null)?.code === "file.empty") return null;
    throw e;
  }
  if (typeof a?.token !== "string" || typeof a.durationMs !== "number") return null;
  // As long as the samples the program holds, which is what plays.
  return { bytes: new Uint8Array(0), durationMs: a.durationMs, filename: "voice.ogg", token: a.token };
}

interface Resources {
  stream: MediaStream | null; capture: Capture; startedAt: number; format: Format;
  audio: AudioContext | null; timer: ReturnType<typeof setInterval>; frame: number | null;
}

export class VoiceRecorder {
  state: RecorderState = { recording: false, elapsed: 0, levels: [] };
  private res: Resources | null = null;
  private starting = false;
  // The level of the latest captured samples (sample capture only).
  private sampleLevel = 0;
  // Bumped by cancel and release: a start that was waiting for the microphone sees it and stops.
  private epoch = 0;

  constructor(private opts: RecorderOptions) {}

  private set(s: Partial<RecorderState>) {
    this.state = { ...this.state, ...s };
    this.opts.onChange?.(this.state);
  }

  async start(): Promise<StartError | null> {
    if (this.res || this.starting) return null;
    if (hasBridge()) {
      const epoch = this.epoch;
      this.starting = true;
      try {
        const r = await this.start_in_program();
        if (r) return r.ok ? null : r.error;
      } finally {
        this.starting = false;
      }
      // Cancelled while the program was asked: the page's microphone is not opened either.
      if (epoch !== this.epoch) return null;
    }
    return await this.start_in_page();
  }

  /** The program's capture; none when this program offers none (the page's own then records). */
  private async start_in_program(): Promise<ProgramStart> {
    const epoch = this.epoch;
    this.opts.stopPlayer?.();
    const label = await device_label(this.opts.deviceId, this.opts.deviceLabel);
    let answer: unknown;
    try {
      answer = await voiceApi.start(label);
    } catch {
      return null;
    }
    const a = (answer ?? {}) as { rate?: unknown; error?: unknown };
    // A program that answers neither has no capture of its own.
    if (typeof a.rate !== "number") return typeof a.error === "string" ? { ok: false, error: start_error(a.error) } : null;
    // Cancelled while the program opened the microphone, or the view went away: keep it so.
    if (epoch !== this.epoch || (this.opts.alive && !this.opts.alive())) {
      voiceApi.cancel().catch(() => undefined);
      return { ok: true };
    }
    let asking = false;
    const capture: Extract<Capture, { kind: "program" }> = {
      kind: "program", stopping: false,
      poll: setInterval(() => {
        if (asking || this.res?.capture !== capture) return;
        asking = true;
        voiceApi.levels().then((l) => {
          const { level, lost } = (l ?? {}) as { level?: unknown; lost?: unknown };
          if (this.res?.capture !== capture) return;
          if (typeof level === "number") this.sampleLevel = level;
          if (lost === true && !capture.stopping) this.opts.onLost?.();
        }).catch(() => undefined).finally(() => { asking = false; });
      }, 80),
    };
    this.begin(null, capture, { type: null, filename: "voice.ogg" }, null, null);
    this.set({ recording: true, elapsed: 0 });
    return { ok: true };
  }

  private async start_in_page(): Promise<StartError | null> {
    const media = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
    const canRecord = typeof MediaRecorder !== "undefined" && recording_formats(this.opts.voiceTypes)
      .some((f) => f.type !== null && MediaRecorder.isTypeSupported(f.type));
    if (!media?.getUserMedia || (!canRecord && typeof AudioContext === "undefined")) return "failed";
    this.starting = true;
    const epoch = this.epoch;
    try {
      this.opts.stopPlayer?.();
      let stream: MediaStream;
      try {
        stream = await media.getUserMedia({
          audio: {
            echoCancellation: true, noiseSuppression: true, autoGainControl: true,
            ...(this.opts.deviceId ? { deviceId: { ideal: this.opts.deviceId } } : {}),
          },
        });
      } catch (e) {
        return classify(e);
      }
      // Cancelled while the permission prompt was open, or the view went away: keep it so.
      if (epoch !== this.epoch || (this.opts.alive && !this.opts.alive())) {
        stream.getTracks().forEach((t) => t.stop());
        return null;
      }
      let audio: AudioContext | null = null;
      let analyser: AnalyserNode | null = null;
      let capture: Capture;
      let format: Format;
      if (canRecord) {
        format = choose_format(this.opts.voiceTypes, (t) => MediaRecorder.isTypeSupported(t));
        let recorder: MediaRecorder;
        try {
          recorder = format.type ? new MediaRecorder(stream, { mimeType: format.type }) : new MediaRecorder(stream);
        } catch {
          stream.getTracks().forEach((t) => t.stop());
          return "failed";
        }
        const chunks: Blob[] = [];
        recorder.ondataavailable = (ev) => { if (ev.data && ev.data.size > 0) chunks.push(ev.data); };
        capture = { kind: "recorder", recorder, chunks };
      } else {
        format = { type: null, filename: "voice.ogg" };
        try {
          // At the device's own rate: the samples are brought down here, as they come.
          audio = new AudioContext();
          const processor = audio.createScriptProcessor(4096, 1, 1);
          const pcm = new L16Downsampler(audio.sampleRate);
          processor.onaudioprocess = (ev) => {
            if (this.res?.capture !== capture) return;
            const samples = ev.inputBuffer.getChannelData(0);
            pcm.push(samples);
            this.sampleLevel = sample_level(samples.subarray(Math.max(0, samples.length - 512)));
          };
          audio.createMediaStreamSource(stream).connect(processor);
          // A processor runs only while connected onwards; its output stays silent.
          processor.connect(audio.destination);
          capture = { kind: "samples", processor, pcm };
          // Made after the microphone's prompt, the context may start suspended: it
          // would hand the processor silence.
          await audio.resume();
        } catch {
          audio?.close().catch(() => undefined);
          stream.getTracks().forEach((t) => t.stop());
          return "failed";
        }
        if (epoch !== this.epoch) {
          audio.close().catch(() => undefined);
          stream.getTracks().forEach((t) => t.stop());
          return null;
        }
      }
      // Captured samples give the meter its level: this web view hands an analyser on a
      // microphone little but silence.
      if (capture.kind === "recorder") {
        try {
          audio = new AudioContext();
          analyser = audio.createAnalyser();
          analyser.fftSize = 512;
          audio.createMediaStreamSource(stream).connect(analyser);
        } catch {
          audio?.close().catch(() => undefined);
          audio = null;
          analyser = null;
        }
      }
      this.begin(stream, capture, format, audio, analyser);
      if (capture.kind === "recorder") {
        try {
          capture.recorder.start(1000);
        } catch {
          // WebKitGTK builds without a recording backend refuse here.
          this.release();
          return "failed";
        }
      }
      this.set({ recording: true, elapsed: 0 });
      return null;
    } finally {
      this.starting = false;
    }
  }

  /** The running time, the limit and the meter, for whichever capture records. */
  private begin(stream: MediaStream | null, capture: Capture, format: Format, audio: AudioContext | null, analyser: AnalyserNode | null) {
    const startedAt = performance.now();
    const timer = setInterval(() => {
      const elapsed = Math.round(performance.now() - startedAt);
      this.set({ elapsed });
      if (elapsed >= this.opts.maxVoiceMs) this.opts.onLimit();
    }, 200);
    this.res = { stream, capture, startedAt, format, audio, timer, frame: null };
    if (analyser || capture.kind !== "recorder") {
      const buf = new Uint8Array(analyser?.fftSize ?? 0);
      let last = 0;
      this.sampleLevel = 0;
      const tick = (t: number) => {
        if (!this.res) return;
        if (t - last >= 80) {
          last = t;
          let level = this.sampleLevel;
          if (analyser) { analyser.getByteTimeDomainData(buf); level = level_of(buf); }
          this.set({ levels: [...this.state.levels, level].slice(-48) });
        }
        this.res.frame = requestAnimationFrame(tick);
      };
      this.res.frame = requestAnimationFrame(tick);
    }
  }

  async stop(): Promise<Recording | null> {
    const r = this.res;
    if (!r) return null;
    const durationMs = Math.min(Math.round(performance.now() - r.startedAt), this.opts.maxVoiceMs);
    const c = r.capture;
    if (c.kind === "program") {
      // The program keeps what it captured until it answers: nothing is cancelled meanwhile.
      c.stopping = true;
      this.release();
      return await stage_held(durationMs);
    }
    if (c.kind === "samples") {
      this.release();
      // What the limit allows, not what the last buffer ran past it.
      const bytes = c.pcm.bytes(2 * Math.ceil((c.pcm.rate * durationMs) / 1000));
      return { bytes, durationMs, filename: "voice.ogg", contentType: `audio/L16;rate=${c.pcm.rate};channels=1` };
    }
    await new Promise<void>((done) => {
      if (c.recorder.state === "inactive") { done(); return; }
      c.recorder.addEventListener("stop", () => done(), { once: true });
      c.recorder.stop();
    });
    const type = c.recorder.mimeType || r.format.type || "audio/mp4";
    this.release();
    const bytes = new Uint8Array(await new Blob(c.chunks, { type }).arrayBuffer());
    return { bytes, durationMs, filename: voice_filename(type) };
  }

  cancel(): void {
    this.epoch++;
    const c = this.res?.capture;
    if (c?.kind === "recorder" && c.recorder.state !== "inactive") {
      try { c.recorder.stop(); } catch { /* already stopping */ }
    }
    this.release();
  }

  /** Also run when the owning view goes away. */
  release(): void {
    this.epoch++;
    const r = this.res;
    this.res = null;
    if (r) {
      clearInterval(r.timer);
      if (r.frame !== null) cancelAnimationFrame(r.frame);
      if (r.capture.kind === "samples") {
        r.capture.processor.onaudioprocess = null;
        r.capture.processor.disconnect();
      }
      if (r.capture.kind === "program") {
        clearInterval(r.capture.poll);
        if (!r.capture.stopping) voiceApi.cancel().catch(() => undefined);
      }
      r.stream?.getTracks().forEach((t) => t.stop());
      r.audio?.close().catch(() => undefined);
    }
    this.set({ recording: false, elapsed: 0, levels: [] });
  }
}
