// The line that stands in the timeline for a call, with join or call back.
import type { Message } from "../../../ipc/types";
import { Phone, PhoneIncoming, PhoneMissed, PhoneOutgoing, Users, Video } from "../../../ui/icons";
import { formatTime } from "../../../ui/format";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { chatStore } from "../../chat";
import { callStore } from "../../calls";
import { encryptionStore } from "../store/encryption_store";
import { callHooks } from "../parts/hooks";

export interface CallInfo { result: string; group: boolean; video: boolean }

const peerConnections = () => typeof RTCPeerConnection !== "undefined";

function isCallLine(m: Message): boolean {
  if (m.kind !== "system" || !m.body) return false;
  try { return (JSON.parse(m.body) as { event?: unknown }).event === "call"; } catch { return false; }
}

export function CallLine({ message, call, ownUserId }: { message: Message; call: CallInfo; ownUserId: string }) {
  const t = useTranslator();
  const lang = useLang();
  const conv = message.conversation_id;
  const own = message.sender_id === ownUserId;
  const missed = !own && call.result === "missed";
  const latest = chatStore((s) => {
    const list = s.timelines[conv]?.messages ?? [];
    for (let i = list.length - 1; i >= 0; i--) if (isCallLine(list[i])) return list[i].id === message.id;
    return false;
  });
  const chat = chatStore((s) => s.conversations[conv]);
  const live = callStore((s) => s.live[conv]);
  const enabled = callStore((s) => s.enabled);
  const videoEnabled = callStore((s) => s.videoEnabled);
  const ready = encryptionStore((s) => s.status === "ready");
  const busy = callHooks.busy();

  const Icon = missed ? PhoneMissed
    : call.result === "answered" ? (call.group ? Users : own ? PhoneOutgoing : PhoneIncoming)
    : Phone;
  const canJoin = call.group && latest && !!live && live.status !== "ended" && live.id !== callHooks.currentCallId()
    && enabled && ready && peerConnections();
  const canCallBack = !call.group && enabled && peerConnections();
  const video = call.video && videoEnabled;
  return (
    <div className="sys sys-call" data-seq={message.seq} data-missed={missed ? "" : undefined} data-testid="call-line">
      <Icon size={14} className="sys-call-icon" />
      <span>{t("msg.callLine")}</span>
      {message.created_at && <time className="sys-call-time" dateTime={message.created_at}>{formatTime(message.created_at, lang)}</time>}
      {canJoin && (
        <button type="button" className="sys-call-back" data-testid="call-line-join" disabled={busy}
          onClick={() => callHooks.join(live, { title: chat?.title ?? null, photo: chat?.photo ?? null })}>
          {live.video ? <Video size={14} /> : <Phone size={14} />} {t("call.join")}
        </button>
      )}
      {canCallBack && (
        <button type="button" className="sys-call-back" disabled={busy} onClick={() => callHooks.start(conv, video)}>
          {video ? <Video size={14} /> : <Phone size={14} />} {t("call.callBack")}
        </button>
      )}
    </div>
  );
}
