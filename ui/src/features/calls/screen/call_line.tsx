// The line that stands in the timeline for a call, with join or call back.
import type { Message } from "../../../ipc/types";
import { Phone, PhoneIncoming, PhoneMissed, PhoneOutgoing, Users, Video } from "../../../ui/icons";
import { formatTime } from "../../../ui/format";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { chatState, chatTitle } from "../../chat";
import { callLineMark, callLineText, readCallLine, type CallLineFacts } from "../parts/call_line";
import { chatLook } from "./main_call_ui";
import { hasWebRtc } from "../engine/call_engine";
import { mainCallStore } from "../store/call_store";
import { encryptionState } from "../../encryption";

export type CallInfo = CallLineFacts;

const MARKS = { missed: PhoneMissed, group: Users, outgoing: PhoneOutgoing, incoming: PhoneIncoming, phone: Phone };

function isCallLine(m: Message): boolean {
  return m.kind === "system" && readCallLine(m.body) !== null;
}

export function CallLine({ message, call, ownUserId }: { message: Message; call: CallInfo; ownUserId: string }) {
  const t = useTranslator();
  const lang = useLang();
  const conv = message.conversation_id;
  const own = message.sender_id === ownUserId;
  const missed = !own && call.result === "missed";
  const latest = chatState.use((s) => {
    const list = s.timelines[conv]?.messages ?? [];
    for (let i = list.length - 1; i >= 0; i--) if (isCallLine(list[i])) return list[i].id === message.id;
    return false;
  });
  const chat = chatState.use((s) => s.conversations[conv]);
  const live = mainCallStore((s) => s.live[conv]);
  const callId = mainCallStore((s) => s.callId);
  const enabled = mainCallStore((s) => s.enabled);
  const videoEnabled = mainCallStore((s) => s.videoEnabled);
  const held = mainCallStore((s) => s.busy || s.pending);
  const ready = encryptionState.use((s) => s.status === "ready");

  const Icon = MARKS[callLineMark(call, own)];
  const webRtc = hasWebRtc();
  const canJoin = call.group && latest && !!live && live.status !== "ended" && live.id !== callId && enabled && ready && webRtc;
  const canCallBack = !call.group && enabled && webRtc;
  const video = call.video && videoEnabled;
  return (
    <div className="sys sys-call" data-seq={message.seq} data-missed={missed ? "" : undefined} data-testid="call-line">
      <Icon size={14} className="sys-call-icon" />
      <span>{callLineText(call, own, t)}</span>
      {message.created_at && <time className="sys-call-time" dateTime={message.created_at}>{formatTime(message.created_at, lang)}</time>}
      {canJoin && (
        <button type="button" className="sys-call-back" data-testid="call-line-join" disabled={held}
          onClick={() => void mainCallStore.getState().join(live, chatLook(chat, chat ? chatTitle(chat, t("chat.unnamed"), t("chat.saved")) : null))}>
          {live.video ? <Video size={14} /> : <Phone size={14} />} {t("call.join")}
        </button>
      )}
      {canCallBack && (
        <button type="button" className="sys-call-back" disabled={held} onClick={() => void mainCallStore.getState().start(conv, video)}>
          {video ? <Video size={14} /> : <Phone size={14} />} {t("call.callBack")}
        </button>
      )}
    </div>
  );
}
