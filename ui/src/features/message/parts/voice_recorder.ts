// The composer's voice recorder over the page's microphone and MediaRecorder.

export type StartError = "denied" | "missing" | "failed";
export interface Recording { bytes: Uint8Array; durationMs: number; filename: string }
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

interface Resources {
  stream: MediaStream; recorder: MediaRecorder; chunks: Blob[]; startedAt: number; format: Format;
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
    if (!media?.getUserMedia || typeof MediaRecorder === "undefined") return "failed";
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
      const format = choose_format(this.opts.voiceTypes, (t) => MediaRecorder.isTypeSupported(t));
      let recorder: MediaRecorder;
      try {
        recorder = format.type ? new MediaRecorder(stream, { mimeType: format.type }) : new MediaRecorder(stream);
      } catch {
        stream.getTracks().forEach((t) => t.stop());
        return "failed";
      }
      const chunks: Blob[] = [];
      recorder.ondataavailable = (ev) => { if (ev.data && ev.data.size > 0) chunks.push(ev.data); };
      let audio: AudioContext | null = null;
      let analyser: AnalyserNode | null = null;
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
      const startedAt = performance.now();
      const timer = setInterval(() => {
        const elapsed = Math.round(performance.now() - startedAt);
        this.set({ elapsed });
        if (elapsed >= this.opts.maxVoiceMs) this.opts.onLimit();
      }, 200);
      this.res = { stream, recorder, chunks, startedAt, format, audio, timer, frame: null };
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
      try {
        recorder.start(1000);
      } catch {
        // WebKitGTK builds without a recording backend refuse here.
        this.release();
        return "failed";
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
    await new Promise<void>((done) => {
      if (r.recorder.state === "inactive") { done(); return; }
      r.recorder.addEventListener("stop", () => done(), { once: true });
      r.recorder.stop();
    });
    const type = r.recorder.mimeType || r.format.type || "audio/mp4";
    this.release();
    const bytes = new Uint8Array(await new Blob(r.chunks, { type }).arrayBuffer());
    return { bytes, durationMs, filename: voice_filename(type) };
  }

  cancel(): void {
    this.epoch++;
    const r = this.res;
    if (r && r.recorder.state !== "inactive") {
      try { r.recorder.stop(); } catch { /* already stopping */ }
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
      r.stream.getTracks().forEach((t) => t.stop());
      r.audio?.close().catch(() => undefined);
    }
    this.set({ recording: false, elapsed: 0, levels: [] });
  }
}
