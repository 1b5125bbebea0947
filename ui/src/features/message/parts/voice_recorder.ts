// The composer's voice recorder over the page's microphone and MediaRecorder. Where the
// web view's recorder takes none of the formats (WebKitGTK on Linux), the microphone's
// samples are captured instead and the program encodes them (Ogg Opus): the recording
// then carries them as "audio/L16" in `contentType`, which the staging passes on.

export type StartError = "denied" | "missing" | "failed";
export interface Recording { bytes: Uint8Array; durationMs: number; filename: string; contentType?: string }
export interface RecorderState { recording: boolean; elapsed: number; levels: number[] }

export interface RecorderOptions {
  maxVoiceMs: number;
  voiceTypes: string[];
  onLimit: () => void;
  onChange?: (s: RecorderState) => void;
  deviceId?: string | null;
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

function classify(e: unknown): StartError {
  const name = (e as { name?: string } | null)?.name ?? "";
  if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError") return "denied";
  if (name === "NotFoundError" || name === "OverconstrainedError" || name === "DevicesNotFoundError") return "missing";
  return "failed";
}

/** Opus's input rates; other context rates are brought to 48 kHz. */
const OPUS_RATES = [48000, 24000, 16000, 12000, 8000];
export const PCM_RATE = 48000;

/** The captured samples as big-endian 16-bit PCM ("audio/L16") at an Opus rate. */
export function l16_bytes(chunks: Float32Array[], rate: number): { bytes: Uint8Array; rate: number } {
  let length = 0;
  for (const c of chunks) length += c.length;
  let samples = new Float32Array(length);
  let at = 0;
  for (const c of chunks) { samples.set(c, at); at += c.length; }
  let out = rate;
  if (!OPUS_RATES.includes(rate) && rate > 0 && length > 0) {
    out = PCM_RATE;
    const n = Math.floor((length * out) / rate);
    const resampled = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const x = (i * rate) / out;
      const k = Math.floor(x);
      const f = x - k;
      resampled[i] = samples[k] * (1 - f) + (samples[Math.min(k + 1, length - 1)] ?? 0) * f;
    }
    samples = resampled;
  }
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    view.setInt16(i * 2, Math.round(v < 0 ? v * 32768 : v * 32767), false);
  }
  return { bytes, rate: out };
}

/** The media recorder, or the sample capture where the platform's recorder takes no format. */
type Capture =
  | { kind: "recorder"; recorder: MediaRecorder; chunks: Blob[] }
  | { kind: "samples"; processor: ScriptProcessorNode; chunks: Float32Array[]; rate: number };

interface Resources {
  stream: MediaStream; capture: Capture; startedAt: number; format: Format;
  audio: AudioContext | null; timer: ReturnType<typeof setInterval>; frame: number | null;
}

export class VoiceRecorder {
  state: RecorderState = { recording: false, elapsed: 0, levels: [] };
  private res: Resources | null = null;
  private starting = false;
  // Bumped by cancel and release: a start that was waiting for the microphone sees it and stops.
  private epoch = 0;

  constructor(private opts: RecorderOptions) {}

  private set(s: Partial<RecorderState>) {
    this.state = { ...this.state, ...s };
    this.opts.onChange?.(this.state);
  }

  async start(): Promise<StartError | null> {
    if (this.res || this.starting) return null;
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
          try { audio = new AudioContext({ sampleRate: PCM_RATE }); } catch { audio = new AudioContext(); }
          const processor = audio.createScriptProcessor(4096, 1, 1);
          const chunks: Float32Array[] = [];
          processor.onaudioprocess = (ev) => {
            if (this.res?.capture === capture) chunks.push(new Float32Array(ev.inputBuffer.getChannelData(0)));
          };
          audio.createMediaStreamSource(stream).connect(processor);
          // A processor runs only while connected onwards; its output stays silent.
          processor.connect(audio.destination);
          capture = { kind: "samples", processor, chunks, rate: audio.sampleRate };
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
      try {
        audio = audio ?? new AudioContext();
        analyser = audio.createAnalyser();
        analyser.fftSize = 512;
        audio.createMediaStreamSource(stream).connect(analyser);
      } catch {
        if (capture.kind === "recorder") {
          audio?.close().catch(() => undefined);
          audio = null;
        }
        analyser = null;
      }
      const startedAt = performance.now();
      const timer = setInterval(() => {
        const elapsed = Math.round(performance.now() - startedAt);
        this.set({ elapsed });
        if (elapsed >= this.opts.maxVoiceMs) this.opts.onLimit();
      }, 200);
      this.res = { stream, capture, startedAt, format, audio, timer, frame: null };
      if (analyser) {
        const buf = new Uint8Array(analyser.fftSize);
        let last = 0;
        const tick = (t: number) => {
          if (!this.res) return;
          if (t - last >= 80) {
            last = t;
            analyser.getByteTimeDomainData(buf);
            this.set({ levels: [...this.state.levels, level_of(buf)].slice(-48) });
          }
          this.res.frame = requestAnimationFrame(tick);
        };
        this.res.frame = requestAnimationFrame(tick);
      }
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

  async stop(): Promise<Recording | null> {
    const r = this.res;
    if (!r) return null;
    const durationMs = Math.min(Math.round(performance.now() - r.startedAt), this.opts.maxVoiceMs);
    const c = r.capture;
    if (c.kind === "samples") {
      this.release();
      // What the limit allows, not what the last buffer ran past it.
      const pcm = l16_bytes(c.chunks, c.rate);
      const keep = Math.min(pcm.bytes.length, 2 * Math.ceil((pcm.rate * durationMs) / 1000));
      return {
        bytes: pcm.bytes.subarray(0, keep), durationMs, filename: "voice.ogg",
        contentType: `audio/L16;rate=${pcm.rate};channels=1`,
      };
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
      r.stream.getTracks().forEach((t) => t.stop());
      r.audio?.close().catch(() => undefined);
    }
    this.set({ recording: false, elapsed: 0, levels: [] });
  }
}
