// The pictures of a sticker clip's first round, taken from its video element at the size
// they are shown, and the player that draws the later rounds from them. On the desktop's
// web view a playing video decodes and colour-converts every full-size picture again in
// each round (some 20 % of a core for one 512 x 512 clip); drawn from the kept pictures
// a round costs a small canvas's paint per picture.

export interface ClipFrame { t: number; image: ImageBitmap }
export interface Clip { duration: number; frames: ClipFrame[] }

/** Seconds between two pictures taken: at least one a picture of a clip of 30 a second. */
export const TAKE_STEP = 1 / 40;
/** A round is whole when its pictures start and end this close to the clip's ends. */
const EDGE = 0.12;
/** The most a clip's pictures may hold; a longer or larger one keeps playing as a video. */
export const CLIP_BYTES = 24 * 1024 * 1024;

/** The most the kept pictures of all views together may hold; a view past it keeps its video. */
export const ALL_CLIPS_BYTES = 128 * 1024 * 1024;
let keptBytes = 0;

function clipBytes(frames: ClipFrame[]): number {
  return frames.reduce((n, f) => n + f.image.width * f.image.height * 4, 0);
}

export function releaseClip(clip: Clip | null) {
  if (!clip) return;
  keptBytes = Math.max(0, keptBytes - clipBytes(clip.frames));
  for (const f of clip.frames) f.image.close();
}

/** The picture of time t (seconds into the clip): the last one taken at or before it. */
export function frameAt(clip: Clip, t: number): number {
  const f = clip.frames;
  let lo = 0, hi = f.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (f[mid].t <= t) lo = mid; else hi = mid - 1;
  }
  return lo;
}

/** Takes the pictures of one round of a playing video; a round seen only in part is taken again from its start. */
export class ClipTaker {
  private taken: Promise<ClipFrame | null>[] = [];
  private first = -1;
  private last = -1;
  private bytes = 0;
  private raf = 0;
  private stopped = false;
  private tooLarge = false;
  private readonly video: HTMLVideoElement;

  constructor(video: HTMLVideoElement) {
    this.video = video;
  }

  static possible(): boolean {
    return typeof createImageBitmap === "function" && typeof requestAnimationFrame === "function";
  }

  /** Takes a picture at each frame the page draws while the video plays (from its `playing` to its `pause`). */
  start() {
    cancelAnimationFrame(this.raf);
    this.stopped = false;
    const tick = () => {
      if (this.stopped) return;
      this.take();
      this.raf = requestAnimationFrame(tick);
    };
    this.raf = requestAnimationFrame(tick);
  }

  stop() {
    this.stopped = true;
    cancelAnimationFrame(this.raf);
  }

  /** Stops and lets go of what the round in progress has taken. */
  dispose() {
    this.stop();
    this.reset();
  }

  private size(): [number, number] | null {
    const v = this.video;
    const box = v.getBoundingClientRect();
    const side = Math.round(Math.max(box.width, box.height) * (window.devicePixelRatio || 1));
    if (!side || !v.videoWidth || !v.videoHeight) return null;
    const scale = Math.min(1, side / Math.max(v.videoWidth, v.videoHeight));
    return [Math.max(1, Math.round(v.videoWidth * scale)), Math.max(1, Math.round(v.videoHeight * scale))];
  }

  private reset() {
    for (const p of this.taken) void p.then((f) => f?.image.close());
    this.taken = [];
    this.first = this.last = -1;
    this.bytes = 0;
  }

  private take() {
    const v = this.video;
    if (this.tooLarge || v.paused || v.seeking || v.readyState < 2) return;
    const t = v.currentTime;
    if (t < this.last) this.reset();  // a new round
    if (this.taken.length && t < this.last + TAKE_STEP) return;
    const size = this.size();
    if (!size) return;
    this.bytes += size[0] * size[1] * 4;
    if (this.bytes > CLIP_BYTES) {
      this.tooLarge = true;
      this.reset();
      return;
    }
    if (this.first < 0) this.first = t;
    this.last = t;
    this.taken.push(createImageBitmap(v, { resizeWidth: size[0], resizeHeight: size[1], resizeQuality: "medium" })
      .then((image) => ({ t, image }), () => null));
  }

  /** At the video's end: the round's pictures when it was seen whole, else none (and the taking starts over). */
  async ended(): Promise<Clip | null> {
    const duration = this.video.duration;
    const whole = !this.tooLarge && Number.isFinite(duration) && this.first >= 0 && this.first <= EDGE
      && duration - this.last <= EDGE;
    const taken = this.taken;
    this.taken = [];
    this.first = this.last = -1;
    this.bytes = 0;
    const frames = await Promise.all(taken);
    const bytes = whole && !frames.some((f) => !f) ? clipBytes(frames as ClipFrame[]) : 0;
    if (!bytes || keptBytes + bytes > ALL_CLIPS_BYTES) {
      for (const f of frames) f?.image.close();
      return null;
    }
    keptBytes += bytes;
    return { duration, frames: frames as ClipFrame[] };
  }
}

/** Draws the kept rounds on a canvas, from where it last stopped; the canvas carries the time of the picture it shows, as a video would (currentTime). */
export class ClipPlayer {
  private raf = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private start = 0;
  private at = 0;
  private shown = -1;
  private readonly clip: Clip;
  private readonly canvas: HTMLCanvasElement & { currentTime?: number };

  constructor(clip: Clip, canvas: HTMLCanvasElement) {
    this.clip = clip;
    this.canvas = canvas;
    const first = clip.frames[0].image;
    canvas.width = first.width;
    canvas.height = first.height;
    this.draw(0);
  }

  private draw(t: number) {
    const k = frameAt(this.clip, t);
    if (k === this.shown) return;
    this.canvas.currentTime = this.clip.frames[k].t;
    const ctx = this.canvas.getContext("2d");
    if (!ctx) return;
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.drawImage(this.clip.frames[k].image, 0, 0);
    this.shown = k;
  }

  // Woken for the next picture's time only, not at every page frame: a page frame asked
  // for costs its rendering update even when no picture changes.
  play() {
    this.stop();
    this.start = performance.now() - this.at * 1000;
    const tick = (now: number) => {
      this.at = ((now - this.start) / 1000) % this.clip.duration;
      this.draw(this.at);
      const f = this.clip.frames;
      const next = this.shown + 1 < f.length ? f[this.shown + 1].t : this.clip.duration;
      this.timer = setTimeout(() => { this.raf = requestAnimationFrame(tick); }, Math.max(4, (next - this.at) * 1000 - 8));
    };
    this.raf = requestAnimationFrame(tick);
  }

  stop() {
    cancelAnimationFrame(this.raf);
    clearTimeout(this.timer);
  }
}
