// The call tones against a stand-in audio context that, as a web view does, starts
// suspended when no press made it: a tone wakes it, and so does the first press or key.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

class Param { setValueAtTime() {} exponentialRampToValueAtTime() {} }
class Node {
  frequency = { value: 0 };
  gain = new Param();
  onended: (() => void) | null = null;
  connect<T>(n: T): T { return n; }
  start() {}
  stop() {}
}
let contexts: FakeContext[] = [];
class FakeContext {
  state: "suspended" | "running" = "suspended";
  currentTime = 0;
  destination = new Node();
  resumes = 0;
  constructor() { contexts.push(this); }
  createOscillator() { return new Node(); }
  createGain() { return new Node(); }
  resume() { this.resumes++; this.state = "running"; return Promise.resolve(); }
}

async function freshTones() {
  vi.resetModules();
  return (await import("../tones")).callTones;
}

beforeEach(() => {
  contexts = [];
  vi.stubGlobal("AudioContext", FakeContext);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("call tones", () => {
  it.each(["play", "cue"] as const)("%s wakes a suspended context", async (op) => {
    const tones = await freshTones();
    tones[op]("ring");
    expect(contexts).toHaveLength(1);
    expect(contexts[0].resumes).toBe(1);
    tones.stop();
  });

  it.each([
    ["a press", () => window.dispatchEvent(new Event("pointerdown"))],
    ["a key", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }))],
  ])("once readied, %s wakes the context that a ring left suspended, then no more is listened to", async (_, act) => {
    const tones = await freshTones();
    tones.preload();
    // The ring's own wake-up is refused, as a web view refuses it without a press.
    const refuse = vi.spyOn(FakeContext.prototype, "resume").mockImplementationOnce(function (this: FakeContext) {
      this.resumes++;
      return Promise.reject(new Error("not allowed"));
    });
    tones.play("ring");
    await Promise.resolve();
    expect(contexts[0].state).toBe("suspended");
    refuse.mockRestore();
    act();
    expect(contexts[0].state).toBe("running");
    expect(contexts[0].resumes).toBe(2);
    contexts[0].state = "suspended";
    act();
    expect(contexts[0].resumes).toBe(2);
    tones.stop();
  });

  it("a press before any tone readies a running context for the first ring", async () => {
    const tones = await freshTones();
    tones.preload();
    tones.preload();
    window.dispatchEvent(new Event("pointerdown"));
    expect(contexts).toHaveLength(1);
    expect(contexts[0].state).toBe("running");
    tones.play("ring");
    expect(contexts).toHaveLength(1);
    expect(contexts[0].resumes).toBe(1);
    tones.stop();
  });
});
