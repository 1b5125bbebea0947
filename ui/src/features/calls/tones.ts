// The five call tones, made with the audio context (no recorded assets): the ring and
// the ringback loop, the others play once.
export type Tone = "ring" | "ringback" | "connected" | "ended" | "busy";

// Each tone: [frequency Hz, start s, length s] notes, and its loop period (0: once).
const SHAPES: Record<Tone, { notes: [number, number, number][]; period: number }> = {
  ring: { notes: [[660, 0, 0.4], [880, 0.45, 0.4]], period: 2.5 },
  ringback: { notes: [[440, 0, 1.0]], period: 4 },
  connected: { notes: [[660, 0, 0.12], [990, 0.14, 0.16]], period: 0 },
  ended: { notes: [[520, 0, 0.18], [390, 0.2, 0.25]], period: 0 },
  busy: { notes: [[480, 0, 0.25], [480, 0.5, 0.25], [480, 1.0, 0.25]], period: 0 },
};

function createTones() {
  let ctx: AudioContext | null = null;
  let playing: Tone | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let sources: OscillatorNode[] = [];

  let unlock: (() => void) | null = null;

  function context(): AudioContext | null {
    if (typeof AudioContext === "undefined") return null;
    ctx ??= new AudioContext();
    return ctx;
  }
  // A context made without a press may start suspended; asking again is harmless.
  function wake(c: AudioContext) {
    if (c.state === "suspended") c.resume().catch(() => undefined);
  }
  function sound(tone: Tone) {
    const c = context();
    if (!c) return;
    wake(c);
    const t0 = c.currentTime;
    for (const [f, at, len] of SHAPES[tone].notes) {
      const osc = c.createOscillator();
      const gain = c.createGain();
      osc.frequency.value = f;
      gain.gain.setValueAtTime(0.0001, t0 + at);
      gain.gain.exponentialRampToValueAtTime(0.2, t0 + at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, t0 + at + len);
      osc.connect(gain).connect(c.destination);
      osc.start(t0 + at);
      osc.stop(t0 + at + len + 0.05);
      sources.push(osc);
      osc.onended = () => { sources = sources.filter((s) => s !== osc); };
    }
  }
  function stop() {
    if (timer) clearInterval(timer);
    timer = null;
    playing = null;
    for (const s of sources) try { s.stop(); } catch { /* already stopped */ }
    sources = [];
  }
  return {
    /** Loops a tone, unless it is already the one playing. */
    play(tone: Tone) {
      if (playing === tone) return;
      stop();
      playing = tone;
      sound(tone);
      timer = setInterval(() => sound(tone), SHAPES[tone].period * 1000);
    },
    /** Plays a tone once. */
    cue(tone: Tone) {
      stop();
      sound(tone);
    },
    stop,
    playing: () => playing,
    /** Readies the tones: the first press or key anywhere in the window wakes the
     *  context, where a web view holds sound back until the user acts. */
    preload() {
      if (unlock || typeof window === "undefined") return;
      unlock = () => {
        window.removeEventListener("pointerdown", unlock!, true);
        window.removeEventListener("keydown", unlock!, true);
        const c = context();
        if (c) wake(c);
      };
      window.addEventListener("pointerdown", unlock, true);
      window.addEventListener("keydown", unlock, true);
    },
  };
}

export const callTones = createTones();
