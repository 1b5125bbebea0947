// The main window's calls: the chat header's call buttons and the banner of a chat's
// live group call. The calls themselves run in the call window.
import "./main_call.css";
import { useEffect, useState } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { Lock, Phone, Video } from "../../../ui/icons";
import { Tooltip } from "../../../ui/tooltip";
import { prefersReducedMotion } from "../../../ui/motion";
import { chatState, isBlocked } from "../../chat";
import { encryptionState } from "../../encryption";
import { toastState } from "../../toast";
import { hasWebRtc } from "../engine/call_engine";
import { mainCallStore } from "../store/call_store";
import type { CallRecord, ChatLook } from "../store/window_store";

const BANNER_EXIT_MS = 140;

/** What the call window is told of a chat: its title as shown and its photo. */
export function chatLook(entry: ConversationSummary | undefined, title: string | null): ChatLook {
  return { title: entry ? title : null, photo: entry?.photo?.id ?? entry?.other_user?.photo?.id ?? null, caller: null };
}

export type CallButtonKind = "direct" | "group" | "lockedGroup" | null;

/** Which call buttons a chat offers, before the policy and this computer are asked. */
export function callButtonKind(entry: ConversationSummary, groupMax: number): CallButtonKind {
  if (entry.kind === "dm" && entry.other_user) return "direct";
  if (entry.kind === "group" && !entry.channel && groupMax > 0) return entry.encrypted ? "group" : "lockedGroup";
  return null;
}

export function CallButtons({ entry, title }: { entry: ConversationSummary; title: string }) {
  const t = useTranslator();
  const enabled = mainCallStore((s) => s.enabled);
  const videoEnabled = mainCallStore((s) => s.videoEnabled);
  const groupMax = mainCallStore((s) => s.groupMax);
  const held = mainCallStore((s) => s.pending || s.busy);
  const ready = encryptionState.use((s) => s.status === "ready");
  const blocked = chatState.use((s) => entry.kind === "dm" && isBlocked(s, entry.other_user?.id));
  const kind = callButtonKind(entry, groupMax);
  if (!enabled || !ready || entry.request || blocked || !kind) return null;
  if (kind === "lockedGroup") {
    return (
      <Tooltip label={t("call.groupNeedsE2e")}>
        <button type="button" className="ib head-call" aria-disabled="true" aria-label={t("call.startVoice")} data-testid="call-locked"
          onClick={() => toastState.now().show("error", t("call.groupNeedsE2e"))}>
          <Phone size={20} /><Lock size={10} className="head-call-lock" />
        </button>
      </Tooltip>
    );
  }
  if (!hasWebRtc()) {
    return (
      <Tooltip label={t("call.unsupported")}>
        <button type="button" className="ib head-call" aria-disabled="true" aria-label={t("call.unsupported")} data-testid="call-unsupported"><Phone size={20} /></button>
      </Tooltip>
    );
  }
  const start = (video: boolean) => {
    void mainCallStore.getState().start(entry.id, video, kind === "group" ? chatLook(entry, title) : undefined);
  };
  return (
    <>
      <Tooltip label={t("call.startVoice")}>
        <button type="button" className="ib head-call" aria-label={t("call.startVoice")} disabled={held} onClick={() => start(false)}><Phone size={20} /></button>
      </Tooltip>
      {videoEnabled && (
        <Tooltip label={t("call.startVideo")}>
          <button type="button" className="ib head-call" aria-label={t("call.startVideo")} disabled={held} onClick={() => start(true)}><Video size={20} /></button>
        </Tooltip>
      )}
    </>
  );
}

/** Under the chat header: the chat's live group call, unless it is the user's own. */
export function LiveCallBanner({ entry, title }: { entry: ConversationSummary; title: string }) {
  const t = useTranslator();
  const live = mainCallStore((s) => s.live[entry.id]);
  const callId = mainCallStore((s) => s.callId);
  const pending = mainCallStore((s) => s.pending);
  const enabled = mainCallStore((s) => s.enabled);
  const ready = encryptionState.use((s) => s.status === "ready");
  const current = live && live.id !== callId ? live : null;
  const [shown, setShown] = useState<CallRecord | null>(current);
  const [leaving, setLeaving] = useState(false);

  const groupE2e = entry.kind === "group" && entry.encrypted;
  useEffect(() => {
    if (groupE2e) void mainCallStore.getState().refreshLive(entry.id);
  }, [entry.id, groupE2e]);

  useEffect(() => {
    if (current) { setShown(current); setLeaving(false); return; }
    if (!shown) return;
    if (prefersReducedMotion()) { setShown(null); return; }
    setLeaving(true);
    const timer = setTimeout(() => { setShown(null); setLeaving(false); }, BANNER_EXIT_MS);
    return () => clearTimeout(timer);
  }, [current]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!shown) return null;
  const webRtc = hasWebRtc();
  return (
    <div className="call-banner" role="status" data-leaving={leaving ? "" : undefined} data-testid="call-banner">
      {shown.video ? <Video size={16} className="call-banner-mark" /> : <Phone size={16} className="call-banner-mark" />}
      <span className="call-banner-text ell">
        {t("call.inProgress")}{" · "}{t("call.joinedCount", { n: Math.max(1, shown.joined_count ?? 0) })}
      </span>
      <span className="grow" />
      {!webRtc ? <span className="call-banner-note">{t("call.unsupported")}</span>
        : enabled && ready && (
          <button type="button" className="btn btn-sm btn-primary" disabled={pending || leaving}
            onClick={() => void mainCallStore.getState().join(shown, chatLook(entry, title))}>{t("call.join")}</button>
        )}
    </div>
  );
}
