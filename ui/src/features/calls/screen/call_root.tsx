import { useEffect, useState } from "react";
import { listen } from "../../../ipc/bridge";
import { callWindowApi } from "../../../ipc/api";
import { useTranslator, type Key } from "../../../i18n/i18n";
import { ToastView, toastStore } from "../../toast";
import { translate } from "../../../i18n/i18n";
import { languageOf } from "./language";
import { Maximize, Mic, MicOff, Minimize, Phone, PhoneOff, Video, VideoOff } from "../../../ui/icons";
import { createCallWindowStore, type ActiveCall, type EndReason } from "../store/window_store";
import { hasWebRtc } from "../engine/call_engine";

function emitMain(event: string, payload: unknown) {
  window.__VY__?.invoke("plugin:event|emit_to", { target: "main", event, payload }).catch(() => undefined);
}

const { store: callWindowStore, follow } = createCallWindowStore({
  say(tone, key, params, toMain) {
    if (!toMain && callWindowStore.getState().current) toastStore.getState().show(tone, translate(languageOf(), key as Key, params));
    else emitMain("vy://call-say", params ? { tone, key, params } : { tone, key });
  },
  emitMain,
});
export { callWindowStore };
let started = false;

const END_KEYS: Record<EndReason, Key> = {
  ended: "call.end.ended" as Key, noAnswer: "call.end.noAnswer" as Key, declined: "call.end.declined" as Key,
  busy: "call.end.busy" as Key, failed: "call.end.failed" as Key, lost: "call.end.lost" as Key, removed: "call.end.removed" as Key,
};

function clock(since: number | null, now: number): string {
  if (!since) return "0:00";
  const s = Math.max(0, Math.floor((now - since) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [active]);
  return now;
}

function status(t: (k: Key) => string, c: ActiveCall, now: number): string {
  if (c.phase === "ended") return t(END_KEYS[c.end ?? "ended"]);
  if (c.reconnecting) return t("call.reconnecting" as Key);
  if (c.phase === "calling") return t((c.call.participants.some((p) => p.state === "ringing" && (p as { ringing_at?: string }).ringing_at) ? "call.ringing" : "call.calling") as Key);
  if (c.phase === "connecting") return t("call.connecting" as Key);
  return clock(c.liveSince, now);
}

function Controls({ c }: { c: ActiveCall }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  const videoOk = callWindowStore((x) => x.videoEnabled);
  return (
    <div className="call-controls">
      <button type="button" className="call-btn" aria-pressed={c.muted} aria-label={t((c.muted ? "call.unmute" : "call.mute") as Key)} onClick={() => s.toggleMute()}>
        {c.muted ? <MicOff size={20} /> : <Mic size={20} />}
      </button>
      {videoOk && (
        <button type="button" className="call-btn" aria-pressed={c.camera} aria-label={t((c.camera ? "call.cameraOff" : "call.cameraOn") as Key)} onClick={() => s.toggleCamera()}>
          {c.camera ? <Video size={20} /> : <VideoOff size={20} />}
        </button>
      )}
      <button type="button" className="call-btn" aria-label={t("call.minimize" as Key)} onClick={() => s.setMinimized(true)}>
        <Minimize size={20} />
      </button>
      <button type="button" className="call-btn call-btn-end" aria-label={t("call.hangUp" as Key)} onClick={() => void s.hangUp()}>
        <PhoneOff size={20} />
      </button>
    </div>
  );
}

function RingPanel() {
  const t = useTranslator();
  const inc = callWindowStore((s) => s.incoming)!;
  const s = callWindowStore.getState();
  const peer = callWindowStore((x) => x.peerNames[inc.call.conversation_id]);
  const title = inc.chat?.title ?? inc.chat?.caller ?? peer ?? t("call.someone" as Key);
  return (
    <section className="call-ring" aria-live="polite">
      <div className="call-ring-text">
        <div className="call-title">{title}</div>
        <div className="call-sub">
          {inc.call.group && inc.chat?.caller ? `${inc.chat.caller} · ` : ""}
          {t((inc.call.group ? (inc.call.video ? "call.incomingGroupVideo" : "call.incomingGroupVoice") : inc.call.video ? "call.incomingVideo" : "call.incomingVoice") as Key)}
        </div>
      </div>
      <button type="button" className="call-btn call-btn-end" aria-label={t("call.decline" as Key)} onClick={() => void s.decline()}><PhoneOff size={20} /></button>
      <button type="button" className="call-btn call-btn-accept" aria-label={t("call.accept" as Key)} onClick={() => void s.accept()}><Phone size={20} /></button>
    </section>
  );
}

function MiniStrip({ c, now }: { c: ActiveCall; now: number }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  return (
    <section className="call-mini" data-vy-drag-region="">
      <span className="call-mini-status">{status(t, c, now)}</span>
      <button type="button" className="call-btn call-btn-sm" aria-label={t("call.expand" as Key)} onClick={() => s.setMinimized(false)}><Maximize size={16} /></button>
      <button type="button" className="call-btn call-btn-sm" aria-pressed={c.muted} aria-label={t((c.muted ? "call.unmute" : "call.mute") as Key)} onClick={() => s.toggleMute()}>{c.muted ? <MicOff size={16} /> : <Mic size={16} />}</button>
      <button type="button" className="call-btn call-btn-sm call-btn-end" aria-label={t("call.hangUp" as Key)} onClick={() => void s.hangUp()}><PhoneOff size={16} /></button>
    </section>
  );
}

function CallScreen({ c, now }: { c: ActiveCall; now: number }) {
  const t = useTranslator();
  const peer = callWindowStore((x) => (c.call.group ? undefined : x.peerNames[c.call.conversation_id]));
  return (
    <section className="call-full" data-phase={c.phase} data-vy-drag-region="">
      <div className="call-stage">
        <div className="call-title">{peer ?? t((c.call.group ? "call.groupCall" : c.call.video ? "call.videoCall" : "call.voiceCall") as Key)}</div>
        <div className="call-sub" aria-live="polite">{status(t, c, now)}</div>
        {c.call.group && c.peers.length > 0 && <div className="call-sub">{t("call.joinedCount" as Key, { n: String(c.peers.length + 1) })}</div>}
      </div>
      {c.phase !== "ended" && <Controls c={c} />}
    </section>
  );
}

/** The call window's root: the ringing panel, the call screen or the mini strip. */
export function CallRoot() {
  const t = useTranslator();
  const current = callWindowStore((s) => s.current);
  const incoming = callWindowStore((s) => s.incoming);
  const now = useNow(current?.phase === "live");
  useEffect(() => { document.title = t("appName"); }, [t]);
  useEffect(() => {
    let gone = false;
    const offs: (() => void)[] = [];
    const on = (event: string, f: (p: unknown) => void) =>
      listen(event, f).then((u) => (gone ? u() : offs.push(u))).catch(() => undefined);
    const s = callWindowStore.getState;
    void on("vy://chat", (e) => s().onChat(e));
    void on("vy://call-open", (p) => s().handleOpen(p));
    void on("vy://call-expand", () => s().setMinimized(false));
    void on("vy://call-mini", () => s().setMinimized(true));
    void on("vy://call-close", () => void s().closeRequested());
    void on("vy://call-device", (p) => {
      const d = p as { kind: "audioinput" | "audiooutput" | "videoinput"; id: string };
      void s().engine().useDevice(d.kind, d.id).catch(() => undefined);
    });
    follow();
    if (!started) {
      // Once per page: the payload is handed out once (a second mount would find none).
      started = true;
      callWindowApi.me()
        .then(async (a) => {
          if ((a as { kind?: string })?.kind !== "signed_in") return void callWindowApi.close().catch(() => undefined);
          const p = await callWindowApi.take();
          if (p) s().handleOpen(p);
          else await callWindowApi.close();
        })
        .catch(() => void callWindowApi.close().catch(() => undefined));
    }
    // Losing the focus during a live call turns the window into the mini strip.
    let blur: ReturnType<typeof setTimeout> | null = null;
    const onBlur = () => {
      blur = setTimeout(() => { if (s().current?.phase === "live") s().setMinimized(true); }, 250);
    };
    const onFocus = () => { if (blur) clearTimeout(blur); blur = null; };
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    return () => {
      gone = true;
      offs.forEach((f) => f());
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
  return (
    <main className="call-screen" data-webrtc={hasWebRtc() ? "yes" : "no"}>
      {current ? (current.minimized ? <MiniStrip c={current} now={now} /> : <CallScreen c={current} now={now} />) : incoming ? <RingPanel /> : null}
      {current && incoming && <RingPanel />}
      <ToastView />
    </main>
  );
}
