// The call window's one store, with its notices and relays wired to this window, and
// the status line every screen shows.
import { useEffect, useState } from "react";
import { translate, type Key } from "../../../i18n/i18n";
import { toastState } from "../../toast";
import { languageOf } from "./language";
import { createCallWindowStore, userOfIdentity, type ActiveCall, type EndReason } from "../store/window_store";

function emitMain(event: string, payload: unknown) {
  window.__VY__?.invoke("plugin:event|emit_to", { target: "main", event, payload }).catch(() => undefined);
}

export const { store: callWindowStore, follow } = createCallWindowStore({
  say(tone, key, params, toMain) {
    if (!toMain && callWindowStore.getState().current) toastState.now().show(tone, translate(languageOf(), key as Key, params));
    else emitMain("vy://call-say", params ? { tone, key, params } : { tone, key });
  },
  emitMain,
});

export const END_KEYS: Record<EndReason, Key> = {
  ended: "call.end.ended", noAnswer: "call.end.noAnswer", declined: "call.end.declined",
  busy: "call.end.busy", failed: "call.end.failed", lost: "call.end.lost", removed: "call.end.removed",
};

/** m:ss since the call went live, minutes uncapped, to the nearest second. */
export function clock(since: number | null, now: number): string {
  if (!since) return "0:00";
  const s = Math.max(0, Math.round((now - since) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function useNow(active: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [active]);
  return now;
}

export function statusLine(t: (k: Key) => string, c: ActiveCall, now: number): string {
  if (c.phase === "ended") return t(END_KEYS[c.end ?? "ended"]);
  if (c.reconnecting) return t("call.reconnecting");
  if (c.phase === "calling") {
    const ringing = c.call.participants.some((p) => p.user_id !== c.call.started_by && (p as { ringing_at?: string | null }).ringing_at);
    return t(ringing ? "call.ringing" : "call.calling");
  }
  if (c.phase === "connecting") return t("call.connecting");
  if (c.call.group && c.peers.length === 0) return t("call.waiting");
  return clock(c.liveSince, now);
}

/** The name of a user inside a group call. */
export function useNameOf(): (userId: string) => string {
  const members = callWindowStore((s) => {
    const c = s.current ?? s.incoming;
    return c ? s.memberNames[c.call.conversation_id]?.members : undefined;
  });
  const me = callWindowStore((s) => s.me);
  return (userId: string) =>
    members?.[userId]?.name ?? (me && me.id === userId ? me.display_name : null) ?? translate(languageOf(), "chat.unknownPerson");
}

/** A member's photo id, the own one for the own id, else none. */
export function usePhotoOf(): (userId: string) => string | null {
  const members = callWindowStore((s) => {
    const c = s.current ?? s.incoming;
    return c ? s.memberNames[c.call.conversation_id]?.members : undefined;
  });
  const me = callWindowStore((s) => s.me);
  return (userId: string) => members?.[userId]?.photo ?? (me && me.id === userId ? me.photo ?? null : null);
}

export const nameOfIdentity = (nameOf: (u: string) => string, identity: string) => nameOf(userOfIdentity(identity));
