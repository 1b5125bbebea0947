// The one voice-message playback of the interface: one plays at a time, positions of
// those left early are remembered, and the next ready voice message of the chat follows.
import { create } from "zustand";
import { chatState } from "../../chat";
import type { Message } from "../../message";
import { mediaBase, mediaUrl } from "../../../ipc/media";
import { applyOutputDevice, deviceStore } from "../../../ui/devices";
import { storeFace } from "../../../ui/store";

export interface VoiceTrack {
  messageId: string; conversationId: string; seq: number; attachmentId: string; senderId: string; durationMs: number;
}
const RATES = [1, 1.5, 2] as const;
const RATE_KEY = "vy.voiceSpeed";

function readRate(): number {
  try {
    const v = Number(localStorage.getItem(RATE_KEY));
    return (RATES as readonly number[]).includes(v) ? v : 1;
  } catch { return 1; }
}

export function voiceTrackOf(m: Message): VoiceTrack | null {
  const a = m.attachment ?? m.attachments[0];
  if (!a || a.kind !== "voice") return null;
  return { messageId: m.id, conversationId: m.conversation_id, seq: m.seq, attachmentId: a.id, senderId: m.sender_id, durationMs: a.duration_ms ?? 0 };
}

interface VoiceState {
  track: VoiceTrack | null; playing: boolean; at: number; rate: number; failed: string | null;
  remembered: Record<string, number>;
  toggle(track: VoiceTrack): void;
  seek(track: VoiceTrack, ms: number): void;
  cycleRate(): void;
  stop(): void;
}

function applyRate(el: HTMLAudioElement, rate: number) {
  el.defaultPlaybackRate = rate;
  el.playbackRate = rate;
}

/** The next ready voice message of the same chat after this one, from the loaded timeline. */
export function nextVoiceTrack(track: VoiceTrack): VoiceTrack | null {
  const messages = chatState.now().timelines[track.conversationId]?.messages ?? [];
  for (const m of messages) {
    if (m.seq <= track.seq || m.deleted_at) continue;
    const next = voiceTrackOf(m);
    const a = m.attachment ?? m.attachments[0];
    if (next && a?.status === "ready") return next;
  }
  return null;
}

/** One player: its audio element, its watchdog and what it has loaded sit with its
 *  store, so that a second one (tests) shares none of them. */
export function createVoicePlayer() {
  let audio: HTMLAudioElement | null = null;
  let watchdog: ReturnType<typeof setInterval> | null = null;

  function stopWatchdog() { if (watchdog) { clearInterval(watchdog); watchdog = null; } }

  function element(): HTMLAudioElement {
    if (audio) return audio;
    const el = new Audio();
    el.preload = "auto";
    void applyOutputDevice(el);
    deviceStore.subscribe((s, prev) => { if (s.choice.audiooutput !== prev.choice.audiooutput) void applyOutputDevice(el); });
    el.addEventListener("play", () => { store.setState({ playing: true }); startWatchdog(); });
    el.addEventListener("pause", () => store.setState({ playing: false }));
    // Loading a source resets the rate to the default one.
    el.addEventListener("loadedmetadata", () => applyRate(el, store.getState().rate));
    el.addEventListener("timeupdate", () => store.setState({ at: el.currentTime * 1000 }));
    el.addEventListener("ended", () => finish());
    el.addEventListener("error", () => {
      const t = store.getState().track;
      store.setState({ playing: false, failed: t?.attachmentId ?? null });
    });
    audio = el;
    return el;
  }

  function startWatchdog() {
    stopWatchdog();
    let last = -1;
    let still = 0;
    watchdog = setInterval(() => {
      const el = audio;
      const t = store.getState().track;
      if (!el || !t || el.paused || el.seeking) { stopWatchdog(); return; }
      const n = el.currentTime * 1000;
      const end = Math.max(Number.isFinite(el.duration) && el.duration > 0 ? el.duration * 1000 : 0, t.durationMs);
      if (n === last) {
        still += 250;
        // A file whose end is never reported still moves on.
        if (still >= 1500 && end > 0 && n >= end - 1000) finish();
      } else { still = 0; last = n; }
    }, 250);
  }

  // The note plays from the program's media address, read as the player asks for it.
  let loaded: string | null = null;
  let loadedUrl: string | null = null;
  // A note asked for while the address is still being learned: it starts once known.
  let waitingFor: (() => void) | null = null;

  function play(track: VoiceTrack, from: number) {
    const el = element();
    const s = store.getState();
    const remembered = { ...s.remembered };
    if (s.track && s.track.attachmentId !== track.attachmentId)
      remembered[s.track.attachmentId] = loaded === s.track.attachmentId ? el.currentTime * 1000 : s.at;
    const retry = s.failed === track.attachmentId;
    store.setState({ track, at: from, failed: null, remembered });
    const id = track.attachmentId;
    waitingFor?.();
    waitingFor = null;
    if (!mediaBase.getState().known) {
      // The file protocol's address does not play here: wait for the media address.
      if (loaded !== id) el.pause();
      const off = mediaBase.subscribe((b) => {
        if (!b.known) return;
        off();
        waitingFor = null;
        if (store.getState().track?.attachmentId === id) play(track, from);
      });
      waitingFor = off;
      return;
    }
    // A new sign-in brings a new address: the same note is then loaded again from it, and
    // a note that failed is loaded afresh rather than from its failed source.
    const url = mediaUrl("a", id);
    if (loaded !== id || loadedUrl !== url || retry) {
      loaded = id;
      loadedUrl = url;
      el.src = url;
      el.currentTime = from / 1000;
    }
    applyRate(el, s.rate);
    el.play().catch(() => {
      if (store.getState().track?.attachmentId === id) store.setState({ playing: false, failed: id });
    });
  }

  function finish() {
    stopWatchdog();
    const s = store.getState();
    if (!s.track) return;
    const remembered = { ...s.remembered };
    delete remembered[s.track.attachmentId];
    store.setState({ remembered });
    const next = nextVoiceTrack(s.track);
    if (next) { store.setState({ track: null }); play(next, 0); return; }
    store.setState({ track: null, playing: false, at: 0 });
  }

  const store = create<VoiceState>((set, get) => ({
    track: null, playing: false, at: 0, rate: readRate(), failed: null, remembered: {},
    toggle(track) {
      const s = get();
      if (s.track?.attachmentId === track.attachmentId) {
        if (s.playing) element().pause(); else play(track, s.at);
        return;
      }
      play(track, s.remembered[track.attachmentId] ?? 0);
    },
    seek(track, ms) {
      const s = get();
      if (s.track?.attachmentId === track.attachmentId) { element().currentTime = ms / 1000; set({ at: ms }); }
      else set({ remembered: { ...s.remembered, [track.attachmentId]: ms } });
    },
    cycleRate() {
      const i = (RATES as readonly number[]).indexOf(get().rate);
      const rate = RATES[(i + 1) % RATES.length];
      try { localStorage.setItem(RATE_KEY, String(rate)); } catch { /* this page only */ }
      if (audio) applyRate(audio, rate);
      set({ rate });
    },
    stop() {
      stopWatchdog();
      waitingFor?.();
      waitingFor = null;
      if (audio) { audio.pause(); audio.removeAttribute("src"); audio.load(); }
      loaded = null;
      loadedUrl = null;
      set({ track: null, playing: false, at: 0, failed: null, remembered: {} });
    },
  }));

  return store;
}

export const voiceStore = createVoicePlayer();

export interface VoiceView { loaded: boolean; playing: boolean; at: number; failed: boolean }
export function useVoiceView(attachmentId: string): VoiceView {
  return voiceStore((s) => {
    const loaded = s.track?.attachmentId === attachmentId;
    return viewOf(loaded, loaded && s.playing, loaded ? s.at : s.remembered[attachmentId] ?? 0, s.failed === attachmentId);
  });
}
// Views are cached by value so the selector gives a stable object while nothing changes.
const views = new Map<string, VoiceView>();
function viewOf(loaded: boolean, playing: boolean, at: number, failed: boolean): VoiceView {
  const k = `${loaded}|${playing}|${at}|${failed}`;
  let v = views.get(k);
  if (!v) {
    if (views.size > 500) views.clear();
    v = { loaded, playing, at, failed };
    views.set(k, v);
  }
  return v;
}
export const voiceState = storeFace(voiceStore);
