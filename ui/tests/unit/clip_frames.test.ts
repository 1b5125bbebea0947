import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClipPlayer, ClipTaker, frameAt, type Clip } from "../../src/features/stickers/parts/clip_frames";

interface FakeImage { width: number; height: number; close: () => void; closed: boolean }
let frames: (() => void)[] = [];
let made: FakeImage[] = [];
let refuseAt: number | null = null;

function step() {
  const due = frames;
  frames = [];
  for (const f of due) f();
}

function fakeVideo(view = 160, natural = 512) {
  return { paused: false, seeking: false, readyState: 4, currentTime: 0, duration: 2, videoWidth: natural, videoHeight: natural,
    getBoundingClientRect: () => ({ width: view, height: view }) } as unknown as HTMLVideoElement & { currentTime: number };
}

// Plays the video from `from` to its end at 60 pictures a second, one page frame each.
function play(v: HTMLVideoElement & { currentTime: number }, from: number) {
  for (let t = from; t <= 2; t += 1 / 60) {
    v.currentTime = t;
    step();
  }
}

beforeEach(() => {
  frames = [];
  made = [];
  refuseAt = null;
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => { frames.push(f); return frames.length; });
  vi.stubGlobal("cancelAnimationFrame", () => { frames = []; });
  vi.stubGlobal("createImageBitmap", (v: { currentTime: number }, o: { resizeWidth: number; resizeHeight: number }) => {
    if (refuseAt !== null && v.currentTime >= refuseAt) return Promise.reject(new Error("no picture"));
    const image: FakeImage = { width: o.resizeWidth, height: o.resizeHeight, closed: false, close() { this.closed = true; } };
    made.push(image);
    return Promise.resolve(image);
  });
});
afterEach(() => { vi.unstubAllGlobals(); });

describe("frameAt", () => {
  const clip = { duration: 2, frames: [0, 0.04, 0.08, 1.9].map((t) => ({ t, image: {} as ImageBitmap })) };
  it.each([[0, 0], [0.039, 0], [0.04, 1], [0.5, 2], [1.9, 3], [1.99, 3]])("at %s s shows picture %s", (t, k) => {
    expect(frameAt(clip, t)).toBe(k);
  });
});

describe("the pictures of a round", () => {
  it("are kept at the size shown, a picture a frame of the clip, when the round was seen whole", async () => {
    const v = fakeVideo();
    const taker = new ClipTaker(v);
    taker.start();
    play(v, 0);
    const clip = await taker.ended();
    expect(clip).not.toBeNull();
    expect(clip!.duration).toBe(2);
    expect(clip!.frames[0].t).toBe(0);
    expect(clip!.frames.at(-1)!.t).toBeGreaterThan(1.9);
    // 60 page frames a second, a picture at most every 1/40 s
    expect(clip!.frames.length).toBeGreaterThanOrEqual(40);
    expect(clip!.frames.length).toBeLessThanOrEqual(61);
    expect(made.every((m) => m.width === 160 && m.height === 160)).toBe(true);
  });

  it("are taken again from the start when the round was joined late, or a picture failed", async () => {
    const v = fakeVideo();
    const taker = new ClipTaker(v);
    taker.start();
    play(v, 0.6);
    expect(await taker.ended()).toBeNull();
    expect(made.every((m) => m.closed)).toBe(true);
    refuseAt = 1;
    play(v, 0);
    expect(await taker.ended()).toBeNull();
    refuseAt = null;
    play(v, 0);
    expect((await taker.ended())?.frames.length).toBeGreaterThan(40);
  });

  it("go on across a pause, and none are taken while paused or seeking", async () => {
    const v = fakeVideo();
    const taker = new ClipTaker(v);
    taker.start();
    for (let t = 0; t < 1; t += 1 / 60) { v.currentTime = t; step(); }
    const before = made.length;
    v.paused = true;
    step();
    v.paused = false;
    v.seeking = true;
    step();
    expect(made.length).toBe(before);
    v.seeking = false;
    play(v, 1);
    expect(await taker.ended()).not.toBeNull();
  });

  it("are not kept when they would hold too much: the video keeps playing", async () => {
    const v = fakeVideo(1200, 4096);
    const taker = new ClipTaker(v);
    taker.start();
    play(v, 0);
    expect(await taker.ended()).toBeNull();
    expect(made.every((m) => m.closed)).toBe(true);
    const count = made.length;
    play(v, 0);
    expect(made.length).toBe(count);
  });
});

describe("the player of the kept pictures", () => {
  it("draws the picture of the time, carries its time, and goes on from where it stopped", () => {
    const drawn: number[] = [];
    const images = [0, 0.5, 1, 1.5].map((t) => ({ t, image: { width: 160, height: 160, t } as unknown as ImageBitmap }));
    const clip: Clip = { duration: 2, frames: images };
    const ctx = { clearRect: () => {}, drawImage: (i: { t: number }) => drawn.push(i.t) };
    const canvas = { width: 0, height: 0, getContext: () => ctx } as unknown as HTMLCanvasElement & { currentTime?: number };
    let now = 0;
    vi.stubGlobal("performance", { now: () => now });
    vi.stubGlobal("requestAnimationFrame", (f: (n: number) => void) => { frames.push(() => f(now)); return 1; });
    const p = new ClipPlayer(clip, canvas);
    expect([canvas.width, canvas.height]).toEqual([160, 160]);
    p.play();
    for (now = 0; now <= 2600; now += 100) step();
    expect(drawn).toEqual([0, 0.5, 1, 1.5, 0, 0.5]);
    expect(canvas.currentTime).toBe(0.5);
    p.stop();
    now = 9000;
    step();
    p.play();
    now = 9500;
    step();
    expect(canvas.currentTime).toBe(1);
  });
});
