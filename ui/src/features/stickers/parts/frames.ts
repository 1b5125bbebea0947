// The sticker frame container ("application/x-sticker-frames"): its reader, the shared
// cache of decoded containers, the player that decodes colour and alpha pictures with
// two video decoders, and the compositor that joins them on a canvas.

export interface StickerFrame { t: number; pictureKey: boolean; alphaKey: boolean; picture: Uint8Array; alpha: Uint8Array }
export interface StickerClip { codec: "vp9" | "vp8"; width: number; height: number; frames: StickerFrame[] }

export function decodeStickerFrames(buffer: ArrayBuffer): StickerClip {
  if (buffer.byteLength < 7) throw new Error("short");
  const view = new DataView(buffer);
  const codec = view.getUint8(0) === 1 ? "vp9" : "vp8";
  const width = view.getUint16(1);
  const height = view.getUint16(3);
  const count = view.getUint16(5);
  const frames: StickerFrame[] = [];
  let at = 7;
  for (let k = 0; k < count; k++) {
    if (buffer.byteLength - at < 13) throw new Error("short");
    const t = view.getUint32(at);
    const keys = view.getUint8(at + 4);
    const c = view.getUint32(at + 5);
    const a = view.getUint32(at + 9);
    at += 13;
    if (c + a > buffer.byteLength - at) throw new Error("short");
    frames.push({ t, pictureKey: (keys & 1) !== 0, alphaKey: (keys & 2) !== 0,
      picture: new Uint8Array(buffer, at, c), alpha: new Uint8Array(buffer, at + c, a) });
    at += c + a;
  }
  if (!frames.length || !frames[0].pictureKey || !frames[0].alphaKey || width < 1 || height < 1) throw new Error("unplayable");
  return { codec, width, height, frames };
}

const FRAMES_CACHE = 32;
const framesCache = new Map<string, Promise<StickerClip | null>>();

/** The decoded container of the address (shared by its users), or null on status 415. */
export function loadStickerFrames(url: string): Promise<StickerClip | null> {
  const hit = framesCache.get(url);
  if (hit) return hit;
  const load = (async () => {
    const reply = await fetch(url);
    if (reply.status === 415) return null;
    if (!reply.ok) throw new Error(String(reply.status));
    return decodeStickerFrames(await reply.arrayBuffer());
  })();
  framesCache.set(url, load);
  load.catch(() => { if (framesCache.get(url) === load) framesCache.delete(url); });
  if (framesCache.size > FRAMES_CACHE) framesCache.delete(framesCache.keys().next().value!);
  return load;
}

export function resetFramesCache() { framesCache.clear(); }

/** Milliseconds of one loop of the clip. */
export function loopLength(clip: Pick<StickerClip, "frames">): number {
  const n = clip.frames.length;
  const last = clip.frames[n - 1].t;
  return last + (n >= 2 ? Math.max(16, last / (n - 1)) : 100);
}

type Paint = (colour: VideoFrame, alpha: VideoFrame, target: CanvasRenderingContext2D) => void;

export class StickerFramesPlayer {
  private decoders: [VideoDecoder, VideoDecoder] | null = null;
  private ready: [VideoFrame[], VideoFrame[]] = [[], []];
  private submitted = 0;
  private shown = 0;
  private flushed = false;
  private start = 0;
  private raf = 0;
  private playing = false;
  private readonly clip: StickerClip;
  private readonly target: CanvasRenderingContext2D;
  private readonly onError: (e: unknown) => void;
  private readonly paint: Paint;

  constructor(clip: StickerClip, target: CanvasRenderingContext2D, onError: (e: unknown) => void, paint?: Paint) {
    this.clip = clip;
    this.target = target;
    this.onError = onError;
    this.paint = paint ?? ((c, a, t) => AlphaCompositor.shared().draw(c, a, t));
  }

  private config(): VideoDecoderConfig {
    return { codec: this.clip.codec === "vp9" ? "vp09.00.10.08" : "vp8", codedWidth: this.clip.width,
      codedHeight: this.clip.height, optimizeForLatency: true };
  }

  private open() {
    const make = (index: 0 | 1) => new VideoDecoder({
      output: (frame) => { if (this.decoders) this.ready[index].push(frame); else frame.close(); },
      error: (e) => this.fail(e),
    });
    this.decoders = [make(0), make(1)];
    for (const d of this.decoders) d.configure(this.config());
  }

  private close() {
    const d = this.decoders;
    this.decoders = null;
    for (const dec of d ?? []) if (dec.state !== "closed") dec.close();
    this.release();
  }

  private release() {
    for (const list of this.ready) for (const f of list.splice(0)) f.close();
  }

  private submit(k: number) {
    const f = this.clip.frames[k];
    const chunk = (data: Uint8Array, key: boolean) =>
      new EncodedVideoChunk({ type: key ? "key" : "delta", timestamp: f.t * 1000, data });
    this.decoders![0].decode(chunk(f.picture, f.pictureKey));
    this.decoders![1].decode(chunk(f.alpha, f.alphaKey));
  }

  private drawPair(): boolean {
    if (!this.ready[0].length || !this.ready[1].length) return false;
    const colour = this.ready[0].shift()!;
    const alpha = this.ready[1].shift()!;
    try {
      this.paint(colour, alpha, this.target);
    } finally {
      colour.close();
      alpha.close();
    }
    this.shown++;
    return true;
  }

  async first(): Promise<void> {
    this.open();
    try {
      const f = this.clip.frames[0];
      this.decoders![0].decode(new EncodedVideoChunk({ type: "key", timestamp: 0, data: f.picture }));
      this.decoders![1].decode(new EncodedVideoChunk({ type: "key", timestamp: 0, data: f.alpha }));
      await Promise.all(this.decoders!.map((d) => d.flush()));
      if (!this.drawPair()) throw new Error("no frame");
    } finally {
      this.close();
      this.shown = 0;
    }
  }

  private feed() {
    const d = this.decoders!;
    while (this.submitted < this.clip.frames.length && this.submitted - this.shown < 3 && d[0].decodeQueueSize < 3) {
      this.submit(this.submitted++);
    }
    if (this.submitted === this.clip.frames.length && !this.flushed) {
      this.flushed = true;
      for (const dec of d) dec.flush().catch(() => {});
    }
  }

  private restart() {
    for (const d of this.decoders!) { d.reset(); d.configure(this.config()); }
    this.release();
    this.submitted = 0;
    this.shown = 0;
    this.flushed = false;
  }

  play() {
    if (this.playing) return;
    this.playing = true;
    try { this.open(); } catch (e) { this.fail(e); return; }
    this.submitted = 0;
    this.shown = 0;
    this.flushed = false;
    this.start = performance.now();
    const tick = (now: number) => {
      if (!this.playing || !this.decoders) return;
      try {
        if (this.shown >= this.clip.frames.length) {
          if (now - this.start < loopLength(this.clip)) { this.raf = requestAnimationFrame(tick); return; }
          this.restart();
          this.start = now;
        }
        this.feed();
        const next = this.clip.frames[this.shown];
        if (next && now - this.start >= next.t) this.drawPair();
      } catch (e) { this.fail(e); return; }
      this.raf = requestAnimationFrame(tick);
    };
    this.raf = requestAnimationFrame(tick);
  }

  stop() {
    this.playing = false;
    cancelAnimationFrame(this.raf);
    this.close();
  }

  private fail(e: unknown) {
    this.stop();
    this.onError(e);
  }
}

const VERTEX = `#version 300 es
in vec2 p; out vec2 uv;
void main() { uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5); gl_Position = vec4(p, 0.0, 1.0); }`;
const FRAGMENT = `#version 300 es
precision mediump float;
uniform sampler2D colour; uniform sampler2D alpha; in vec2 uv; out vec4 o;
void main() { o = vec4(texture(colour, uv).rgb, texture(alpha, uv).r); }`;

/** Joins a colour and an alpha picture into one transparent picture (WebGL2). */
export class AlphaCompositor {
  private static instance: AlphaCompositor | null = null;
  static shared(): AlphaCompositor {
    AlphaCompositor.instance ??= new AlphaCompositor();
    return AlphaCompositor.instance;
  }

  private readonly canvas: OffscreenCanvas | HTMLCanvasElement;
  private readonly gl: WebGL2RenderingContext;
  private readonly textures: [WebGLTexture, WebGLTexture];

  private constructor() {
    this.canvas = typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(1, 1) : document.createElement("canvas");
    const gl = this.canvas.getContext("webgl2", { premultipliedAlpha: false, alpha: true, antialias: false, depth: false }) as WebGL2RenderingContext | null;
    if (!gl) throw new Error("no webgl2");
    this.gl = gl;
    const shader = (type: number, text: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error("shader");
      return s;
    };
    const program = gl.createProgram()!;
    gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error("link");
    gl.useProgram(program);
    const quad = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, quad);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const at = gl.getAttribLocation(program, "p");
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    const texture = (unit: number, name: string) => {
      const t = gl.createTexture()!;
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      return t;
    };
    this.textures = [texture(0, "colour"), texture(1, "alpha")];
  }

  draw(colour: VideoFrame, alpha: VideoFrame, target: CanvasRenderingContext2D) {
    const gl = this.gl;
    const w = colour.displayWidth;
    const h = colour.displayHeight;
    if (this.canvas.width < w) this.canvas.width = w;
    if (this.canvas.height < h) this.canvas.height = h;
    gl.viewport(0, this.canvas.height - h, w, h);
    [colour, alpha].forEach((frame, unit) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, this.textures[unit]);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, frame);
    });
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    const out = target.canvas;
    target.clearRect(0, 0, out.width, out.height);
    target.drawImage(this.canvas, 0, 0, w, h, 0, 0, out.width, out.height);
  }
}
