import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ALL_CLIPS_BYTES, ClipPlayer, ClipTaker, frameAt, releaseClip, type Clip } from "../../src/features/stickers/parts/clip_frames";

interface FakeImage { width: number; height: number; close: () => void; closed: boolean }
let frames: (() => void)[] = [];
let made: FakeImage[] = [];
let refuseAt: number | null = null;

function step() {
  const due = frames;
  frames = [];
  for (const f of due) f();
}

interface FakeVideo { paused: boolean; seeking: boolean; currentTime: number }
function fakeVideo(view = 160, natural = 512): FakeVideo {
  return { paused: false, seeking: false, readyState: 4, currentTime: 0, duration: 2, videoWidth: natural, videoHeight: natural,
    getBoundingClientRect: () => ({ width: view, height: view }) } as FakeVideo;
}
const taking = (v: FakeVideo) => new ClipTaker(v as unknown as HTMLVideoElement);

// Plays the video from `from` to its end at 60 pictures a second, one page frame each.
function play(v: FakeVideo, from: number) {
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
    const taker = taking(v);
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
    releaseClip(clip);
  });

  it("are taken again from the start when the round was joined late, or a picture failed", async () => {
    const v = fakeVideo();
    const taker = taking(v);
    taker.start();
    play(v, 0.6);
    expect(await taker.ended()).toBeNull();
    expect(made.every((m) => m.closed)).toBe(true);
    refuseAt = 1;
    play(v, 0);
    expect(await taker.ended()).toBeNull();
    refuseAt = null;
    play(v, 0);
    const clip = await taker.ended();
    expect(clip?.frames.length).toBeGreaterThan(40);
    releaseClip(clip);
  });

  it("go on across a pause, and none are taken while paused or seeking", async () => {
    const v = fakeVideo();
    const taker = taking(v);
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
    const clip = await taker.ended();
    expect(clip).not.toBeNull();
    releaseClip(clip);
  });

  it("are let go when the view goes in the middle of a round", async () => {
    const v = fakeVideo();
    const taker = taking(v);
    taker.start();
    for (let t = 0; t < 1; t += 1 / 60) { v.currentTime = t; step(); }
    taker.dispose();
    await Promise.resolve();
    await Promise.resolve();
    expect(made.length).toBeGreaterThan(0);
    expect(made.every((m) => m.closed)).toBe(true);
    expect(frames).toHaveLength(0);
  });

  it("are not kept when they would hold too much: the video keeps playing", async () => {
    const v = fakeVideo(1200, 4096);
    const taker = taking(v);
    taker.start();
    play(v, 0);
    expect(await taker.ended()).toBeNull();
    expect(made.every((m) => m.closed)).toBe(true);
    const count = made.length;
    play(v, 0);
    expect(made.length).toBe(count);
  });

  it("are kept only within what all views together may hold, and a released clip makes room", async () => {
    const round = async () => {
      const v = fakeVideo();
      const taker = taking(v);
      taker.start();
      play(v, 0);
      return taker.ended();
    };
    const kept: Clip[] = [];
    for (let c = await round(); c; c = await round()) kept.push(c);
    const each = 160 * 160 * 4 * kept[0].frames.length;
    expect(kept.length).toBe(Math.floor(ALL_CLIPS_BYTES / each));
    releaseClip(kept.pop()!);
    const again = await round();
    expect(again).not.toBeNull();
    for (const c of [...kept, again]) releaseClip(c);
  });
});

describe("the player of the kept pictures", () => {
  afterEach(() => { vi.useRealTimers(); });
  it("draws the picture of the time, carries its time, wakes for the next picture only, and goes on from where it stopped", () => {
    vi.unstubAllGlobals();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "requestAnimationFrame", "cancelAnimationFrame"] });
    const asked = vi.spyOn(globalThis, "requestAnimationFrame");
    const drawn: number[] = [];
    const images = [0, 0.5, 1, 1.5].map((t) => ({ t, image: { width: 160, height: 160, t } as unknown as ImageBitmap }));
    const clip: Clip = { duration: 2, frames: images };
    const ctx = { clearRect: () => {}, drawImage: (i: { t: number }) => drawn.push(i.t) };
    const canvas = { width: 0, height: 0, getContext: () => ctx } as unknown as HTMLCanvasElement & { currentTime?: number };
    const p = new ClipPlayer(clip, canvas);
    expect([canvas.width, canvas.height]).toEqual([160, 160]);
    p.play();
    vi.advanceTimersByTime(2600);
    expect(drawn).toEqual([0, 0.5, 1, 1.5, 0, 0.5]);
    expect(canvas.currentTime).toBe(0.5);
    // a page frame (16 ms) asked for only about each picture's time, not 160 of them
    expect(asked.mock.calls.length).toBeLessThan(20);
    p.stop();
    vi.advanceTimersByTime(6000);
    expect(drawn).toHaveLength(6);
    p.play();
    vi.advanceTimersByTime(500);
    expect(canvas.currentTime).toBe(1);
    p.stop();
  });
});
