import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { listen } from "../../../ipc/bridge";
import { callWindowApi } from "../../../ipc/api";
import { useTranslator } from "../../../i18n/i18n";
import { ToastView } from "../../toast";
import { Lock, Maximize, MicOff, Minimize, Phone, PhoneOff } from "../../../ui/icons";
import type { ActiveCall, IncomingCall } from "../store/window_store";
import { hasWebRtc } from "../engine/call_engine";
import { callTones } from "../tones";
import { Controls, ShareBanner } from "./controls";
import { GroupScreen } from "./group_screen";
import { Avatar, TrackVideo, cornerAfterKey, cornerOfPoint, isolate, readSelfCorner, storeSelfCorner, useLeaving, type Corner } from "./parts";
import { prefersReducedMotion } from "../../../ui/motion";
import { callWindowStore, follow, statusLine, useNow } from "./window";
import "./call_window.css";

export { callWindowStore };
let started = false;

/** The name the screens show for a call: the chat's title, or the other person. */
function useCallName(conversationId: string, group: boolean, fallback?: string | null): string {
  const t = useTranslator();
  const peer = callWindowStore((x) => x.peerNames[conversationId]);
  const look = callWindowStore((x) => x.memberNames[conversationId]?.look);
  if (group) return fallback ?? look?.title ?? t("chat.unnamed");
  return peer ?? fallback ?? t("chat.unknownPerson");
}

/** The chat's photo for a group call, the other person's for a one-to-one call. */
function useCallPhoto(conversationId: string, given?: string | null): string | null {
  const look = callWindowStore((x) => x.memberNames[conversationId]?.look);
  return given ?? look?.photo ?? null;
}

function RingPanel({ inc, leaving }: { inc: IncomingCall; leaving: boolean }) {
  const t = useTranslator();
  const pending = callWindowStore((s) => s.pending);
  const s = callWindowStore.getState();
  const call = inc.call;
  const name = useCallName(call.conversation_id, call.group, call.group ? inc.chat?.title : inc.chat?.title ?? inc.chat?.caller);
  const accept = useRef<HTMLButtonElement>(null);
  const decline = useRef<HTMLButtonElement>(null);
  // Without WebRTC the ring still shows, from the start as a call this computer cannot
  // answer: the reason and Decline only.
  const webRtc = hasWebRtc();
  useEffect(() => { (webRtc ? accept : decline).current?.focus(); }, [call.id, webRtc]);
  const members = callWindowStore((x) => x.memberNames[call.conversation_id]?.members);
  const caller = inc.chat?.caller ?? members?.[call.started_by]?.name ?? null;
  const photo = useCallPhoto(call.conversation_id, inc.chat?.photo);
  const line = call.group
    ? caller
      ? t(call.video ? "call.groupStartedVideo" : "call.groupStartedVoice", { name: isolate(caller) })
      : t(call.video ? "call.groupVideo" : "call.groupVoice")
    : t(call.video ? "call.incomingVideo" : "call.incomingVoice");
  return (
    <section className="call-ring" role="alertdialog" aria-label={name} aria-describedby="call-ring-line" data-leaving={leaving ? "" : undefined}>
      <Avatar name={name} photo={photo} size="sm" />
      <div className="call-ring-text">
        <div className="call-title">{name}</div>
        <div className="call-sub" id="call-ring-line">{line}</div>
        {!webRtc && <div className="call-sub call-ring-why" role="status" data-testid="call-ring-unsupported">{t("call.unsupported")}</div>}
      </div>
      <button type="button" ref={decline} className="call-btn call-btn-end" aria-label={t("call.decline")} onClick={() => void s.decline()}><PhoneOff size={20} /></button>
      {webRtc && (
        <button type="button" ref={accept} className="call-btn call-btn-accept" disabled={pending} aria-label={t("call.accept")} onClick={() => void s.accept()}><Phone size={20} /></button>
      )}
    </section>
  );
}

function MiniStrip({ c, now }: { c: ActiveCall; now: number }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  const name = useCallName(c.call.conversation_id, c.call.group);
  const photo = useCallPhoto(c.call.conversation_id);
  const video = !c.call.group && c.phase === "live" ? c.screen?.track ?? c.remoteVideo : null;
  return (
    <section className="call-mini" data-vy-drag-region="" onDoubleClick={() => s.setMinimized(false)}>
      {video ? <TrackVideo track={video} className="call-mini-video" /> : <Avatar name={name} photo={photo} size="sm" />}
      <div className="call-mini-text">
        <div className="call-mini-name">{name}</div>
        <div className="call-mini-status" aria-live="polite">{statusLine(t, c, now)}</div>
      </div>
      <Controls c={c} small />
      <button type="button" className="call-btn call-btn-sm" disabled={c.phase === "ended"} aria-label={t("call.makeBig")} onClick={() => s.setMinimized(false)}><Maximize size={16} /></button>
    </section>
  );
}

// The own camera in a corner of the one-to-one screen: dragged or moved by the arrow
// keys to another corner, which is kept.
function SelfView({ track }: { track: unknown }) {
  const t = useTranslator();
  const [corner, setCorner] = useState<Corner>(readSelfCorner);
  const [drag, setDrag] = useState<{ x: number; y: number } | null>(null);
  const start = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const move = (c: Corner) => { setCorner(c); storeSelfCorner(c); };
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    start.current = { x: e.clientX, y: e.clientY, moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const over = (e: ReactPointerEvent<HTMLDivElement>) => {
    const s = start.current;
    if (!s) return;
    const dx = e.clientX - s.x, dy = e.clientY - s.y;
    if (!s.moved && Math.hypot(dx, dy) < 4) return;
    s.moved = true;
    setDrag({ x: dx, y: dy });
  };
  const up = (e: ReactPointerEvent<HTMLDivElement>) => {
    const s = start.current;
    start.current = null;
    setDrag(null);
    if (!s?.moved) return;
    const box = e.currentTarget.parentElement!.getBoundingClientRect();
    const me = e.currentTarget.getBoundingClientRect();
    move(cornerOfPoint(me.left + me.width / 2 - box.left, me.top + me.height / 2 - box.top, box.width, box.height));
  };
  return (
    <div className="call-self" data-corner={corner} data-dragging={drag ? "" : undefined} tabIndex={0} role="img"
      aria-label={t("call.selfView")} aria-description={t("call.selfViewMove")}
      onPointerDown={down} onPointerMove={over} onPointerUp={up} onPointerCancel={() => { start.current = null; setDrag(null); }}
      onKeyDown={(e) => { const c = cornerAfterKey(corner, e.key); if (c !== corner) { e.preventDefault(); move(c); } }}
      ref={(el) => { if (el) el.style.translate = drag ? `${drag.x}px ${drag.y}px` : ""; }}>
      <TrackVideo track={track} className="call-self-video" mirror />
    </div>
  );
}

function OneToOneScreen({ c, now, leaving }: { c: ActiveCall; now: number; leaving: boolean }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  const name = useCallName(c.call.conversation_id, false);
  const photo = useCallPhoto(c.call.conversation_id);
  const video = c.phase === "live" ? c.screen?.track ?? c.remoteVideo : null;
  return (
    <section className="call-full call-one" data-phase={c.phase} data-video={video ? "" : undefined} data-leaving={leaving ? "" : undefined}
      aria-label={t(c.call.video ? "call.video" : "call.voice")}>
      <header className="call-head" data-vy-drag-region="">
        <span className="call-encrypted"><Lock size={12} />{t("call.encrypted")}</span>
        <span className="call-head-fill" />
        <button type="button" className="call-btn call-btn-sm" disabled={c.phase === "ended"} aria-label={t("call.makeSmall")} onClick={() => s.setMinimized(true)}>
          <Minimize size={16} />
        </button>
      </header>
      {video ? (
        <div className="call-remote">
          <TrackVideo track={video} className="call-remote-video" />
          <div className="call-remote-over">
            <span className="call-title">{name}</span>
            <span className="call-sub" aria-live="polite">{statusLine(t, c, now)}</span>
            {c.peerMuted && <MicOff size={14} aria-label={t("call.peerMuted", { name: isolate(name) })} />}
          </div>
        </div>
      ) : (
        <div className="call-stage">
          <Avatar name={name} photo={photo} size="lg" />
          <div className="call-title">{name}</div>
          <div className="call-sub" aria-live="polite">{statusLine(t, c, now)}</div>
          {c.phase === "live" && c.peerMuted && <div className="call-sub">{t("call.peerMuted", { name: isolate(name) })}</div>}
        </div>
      )}
      {c.localVideo != null && c.camera && <SelfView track={c.localVideo} />}
      <ShareBanner c={c} />
      <Controls c={c} />
    </section>
  );
}

/** The call window's root: the ringing panel, the call screen or the mini strip. */
export function CallRoot() {
  const t = useTranslator();
  const current = callWindowStore((s) => s.current);
  const incoming = callWindowStore((s) => s.incoming);
  const now = useNow(current?.phase === "live");
  // The call screen and the ringing panel leave with a short transition.
  const screen = useLeaving(current && !current.minimized ? current : null, 200, prefersReducedMotion);
  const ring = useLeaving(incoming, 200, prefersReducedMotion);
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
      if (s().current) void s().engine().useDevice(d.kind, d.id).catch(() => undefined);
    });
    follow();
    if (!started) {
      // Once per page: the payload is handed out once (a second mount would find none).
      started = true;
      callTones.preload();
      callWindowApi.me()
        .then(async (a) => {
          const auth = a as { kind?: string; me?: { id: string; display_name: string; photo?: { id?: string } | null } };
          if (auth?.kind !== "signed_in") return void callWindowApi.close().catch(() => undefined);
          if (auth.me) s().setMe({ id: auth.me.id, display_name: auth.me.display_name, photo: auth.me.photo?.id ?? null });
          const p = await callWindowApi.take();
          if (p) s().handleOpen(p);
          else await callWindowApi.close();
        })
        .catch(() => void callWindowApi.close().catch(() => undefined));
    }
    // Losing the focus during a call turns the window into the mini strip.
    let blur: ReturnType<typeof setTimeout> | null = null;
    const onBlur = () => {
      if (blur) clearTimeout(blur);
      blur = setTimeout(() => {
        blur = null;
        const c = s().current;
        if (!document.hasFocus() && c && c.phase !== "ended" && !c.minimized && !s().incoming) s().setMinimized(true);
      }, 250);
    };
    const onFocus = () => { if (blur) clearTimeout(blur); blur = null; };
    // Ctrl (or Cmd) and Shift with M or V, by the key's place whatever the layout.
    const onKey = (e: KeyboardEvent) => {
      const c = s().current;
      if (!c || c.phase === "ended" || !(e.ctrlKey || e.metaKey) || !e.shiftKey || e.altKey) return;
      if (e.code === "KeyM") { e.preventDefault(); s().toggleMute(); }
      else if (e.code === "KeyV") { e.preventDefault(); s().toggleCamera(); }
    };
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    window.addEventListener("keydown", onKey);
    return () => {
      gone = true;
      offs.forEach((f) => f());
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  return (
    <main className="call-screen call-app" data-webrtc={hasWebRtc() ? "yes" : "no"} data-ring={incoming && !current ? "" : undefined}>
      {current?.minimized && <MiniStrip c={current} now={now} />}
      {screen.shown && (screen.shown.call.group
        ? <GroupScreen c={screen.shown} now={now} leaving={screen.leaving} />
        : <OneToOneScreen c={screen.shown} now={now} leaving={screen.leaving} />)}
      {ring.shown && <RingPanel inc={ring.shown} leaving={ring.leaving} />}
      <ToastView />
    </main>
  );
}
