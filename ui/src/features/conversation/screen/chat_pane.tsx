// The open chat: its header, the pinned and find bars, the timeline, the selection bar,
// the composer (or the note that stands in for it) and the info panel.
import { useCallback, useEffect, useRef } from "react";
import type { ConversationSummary, Me } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { errorKey, useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { formatDateTime, oneFinalStop } from "../../../ui/format";
import { PanelRight, Search } from "../../../ui/icons";
import { dragRegion } from "../../../ui/frame";
import { Composer, type StickerTabs } from "../../composer";
import { EmojiStickerTabs, sendStickerFromComposer } from "../../stickers";
import { InfoSlot } from "../../info_panel";
import { ScheduledButton } from "../../scheduled";
import { CallButtons, LiveCallBanner } from "../../calls";
import { deleteMessagesState } from "../../membership";
import { searchState } from "../../search";
import { EncryptionLostBanner, GroupKeyChanges, PersonKeyChange, encryptionState } from "../../encryption";
import { KeyringBanner } from "../../auth";
import { messageSelectionState } from "../store/message_selection";
import { send_block, show_failure, type ConversationFacts } from "../../message";

import { chatState, chatTitle, isBlocked, isGroupLike, e2eRequiredState, useMemberNames, Avatar } from "../../chat";
import { Timeline } from "./timeline";
import { HeadStatus } from "./head_status";
import { FindBar, ForwardDialog, PinnedBar, SelectionBar } from "./companions";
import { DropOverlay } from "../../composer";
import { StatusEmoji, StatusLine, UsernameAdminNotice } from "../../profile";
import { isIncomingRequest, learnPeople, RequestCard, useLookedUpPeople } from "../../people";

/** The note that stands in for the composer, or null when the chat can be written to. */
export function composerNote(entry: ConversationSummary, blocked: boolean, me: string, wroteRequest: boolean, e2eReady: boolean, lost: boolean, e2eRequired: boolean,
  otherReachable?: boolean): { key: Key; until?: string } | "blocked" | null {
  if (entry.kind === "dm" && blocked) return "blocked";
  if (entry.request && entry.request.by_user_id === me && wroteRequest) return { key: "requests.waiting" };
  if ((entry.encrypted || (e2eRequired && entry.kind === "dm")) && !e2eReady) return { key: lost ? "e2e.notOnHereLost" : "e2e.notOnHere" };
  // The first send starts the chat's encryption, which the other person's devices take part in.
  if (startsEncryptedAtSend(entry, e2eRequired) && otherReachable === false) return { key: "e2e.personNotSetUp" };
  if (entry.kind === "channel" && entry.channel && !entry.channel.can_post) return { key: entry.channel.read_only ? "chat.readOnly" : "chat.onlyAdmins" };
  const block = send_block(entry as unknown as ConversationFacts);
  const m = entry.moderation;
  if (block === "restricted") return m?.restricted_until && !Number.isNaN(Date.parse(m.restricted_until)) ? { key: "mod.cantSendUntil", until: m.restricted_until } : { key: "mod.cantSendLifted" };
  if (block === "admins") return { key: "mod.onlyAdmins" };
  if (block === "other") return { key: "mod.cantSend" };
  return null;
}

/** A direct chat whose first send starts its encryption: asks first whether the other person can take part. */
export function startsEncryptedAtSend(entry: ConversationSummary, e2eRequired: boolean): boolean {
  return entry.kind === "dm" && !entry.encrypted && e2eRequired && !!entry.other_user;
}

// The forwarded copies' authors that neither the chat's members nor the people cache
// name, as one text so the selector's answer compares by value.
function forwardedStrangers(messages: readonly { forwarded_from?: { sender_id: string } | null }[],
  people: Record<string, unknown>, details: { members: { user: { id: string } }[] } | undefined, me: string): string {
  const out = new Set<string>();
  for (const m of messages) {
    const id = m.forwarded_from?.sender_id;
    if (!id || id === me || people[id] || details?.members.some((x) => x.user.id === id)) continue;
    out.add(id);
  }
  return [...out].sort().join(",");
}

const unnamed = new Set<string>();
function askLater(id: string): void {
  if (unnamed.size === 0) queueMicrotask(() => { const ids = [...unnamed]; unnamed.clear(); learnPeople(ids); });
  unnamed.add(id);
}

export function ChatPane({ me, entry, info, onToggleInfo, onSettings }: {
  me: Me; entry: ConversationSummary; info: boolean; onToggleInfo(): void; onSettings?(page: string): void;
}) {
  const t = useTranslator();
  const lang = useLang();
  // the pane reads the details for the members' names only: the own read mark moving in
  // them, with every message read here, leaves the names and the rows that use them as they are
  const details = useMemberNames(entry.id);
  const people = chatState.use((s) => s.people);
  // Authors of forwarded copies who are in none of the chats held here, fetched by id.
  const strangers = chatState.use((s) => forwardedStrangers(s.timelines[entry.id]?.messages ?? [], s.people, details, me.id));
  const looked = useLookedUpPeople(strangers ? strangers.split(",") : []);
  const blocked = chatState.use((s) => isBlocked(s, entry.other_user?.id));
  const wrote = chatState.use((s) => (s.timelines[entry.id]?.messages ?? []).some((m) => m.sender_id === me.id));
  const find = searchState.use((s) => s.find);
  const e2eRequired = e2eRequiredState.use((s) => s.required);
  const e2eStatus = encryptionState.use((s) => s.status);
  const lost = encryptionState.use((s) => !!s.lost || s.status === "replaced");
  const held = encryptionState.use((s) => s.held[entry.id]);
  const groupKeys = held === "e2e.key_changed" && entry.kind === "group" && !!details;
  const title = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));

  useEffect(() => { e2eRequiredState.now().load(); }, []);
  // the find bar closes when another chat opens
  useEffect(() => () => searchState.now().setFind(false), [entry.id]);

  // each chat-list update brings a new entry: the names read only what they show
  const otherId = entry.other_user?.id, otherName = entry.other_user?.display_name;
  const nameOf = useCallback((id: string) => {
    if (id === me.id) return me.display_name;
    const member = details?.members.find((m) => m.user.id === id);
    if (member) return member.user.display_name;
    if (otherId === id) return otherName as string;
    const known = people[id]?.display_name ?? looked[id]?.display_name;
    if (known) return known;
    // Whoever the chat names but no chat here holds (a member removed before this run)
    // is asked for by id, once, after this render; "Former member" stays only where the
    // service knows nothing of them.
    askLater(id);
    return t("chat.unknownPerson");
  }, [me.id, me.display_name, details, otherId, otherName, people, looked, t]);

  // one function for the composer's lifetime, so that it draws again only for its own changes
  const settingsNow = useRef(onSettings);
  settingsNow.current = onSettings;
  const stickerTabs = useCallback<StickerTabs>((emoji, side) => (
    <EmojiStickerTabs offerStickers={side.offer} emoji={emoji} me={me.id} onClose={side.close}
      onSticker={(s) => void sendStickerFromComposer(side, s)} onManage={() => settingsNow.current?.("stickers")} />
  ), [me.id]);

  // The code is the person's: their direct chats are accepted with it; a group that
  // still waits on someone else asks again when it is opened.
  const personAccepted = useCallback((userId: string) => {
    const chats = Object.values(chatState.now().conversations)
      .filter((c) => c.kind === "dm" && c.other_user?.id === userId).map((c) => c.id);
    encryptionState.now().clearHeldChats(chats);
  }, []);
  const e2eReady = e2eStatus === null || e2eStatus === "ready";
  // Asked when the chat opens, and again when the window or the connection comes back:
  // the other person may have set up meanwhile.
  const asksReachable = startsEncryptedAtSend(entry, e2eRequired) && e2eReady && !blocked;
  const online = chatState.use((s) => s.status === "online");
  const reachable = encryptionState.use((s) => (otherId ? s.reachable[otherId] : undefined));
  useEffect(() => {
    if (!asksReachable || !otherId) return;
    const ask = () => encryptionState.now().askReachable(otherId);
    ask();
    window.addEventListener("focus", ask);
    return () => window.removeEventListener("focus", ask);
  }, [asksReachable, otherId, online]);
  const note = composerNote(entry, blocked, me.id, wrote, e2eReady, lost, e2eRequired, reachable);
  return (
    <>
      <section className="chat" aria-label={title}>
        <header className="chat-head" {...dragRegion()}>
          <button type="button" className="chat-head-name" data-testid="chat-title" aria-expanded={info} onClick={onToggleInfo}>
            <Avatar entry={entry} size="av-sm" />
            <span className="chat-head-text">
              <span className="chat-title-row">
                <span className="chat-title ell"><bdi>{title}</bdi></span>
                {entry.kind === "dm" && entry.other_user && <StatusEmoji person={entry.other_user} />}
              </span>
              <HeadStatus entry={entry} me={me.id} />
              {entry.kind === "dm" && entry.other_user && <StatusLine person={entry.other_user} className="chat-head-status ell" />}
            </span>
          </button>
          <span className="grow" />
          <ScheduledButton entry={entry} />
          <button type="button" className="ib" aria-label={t("search.title")} onClick={() => searchState.now().setFind(true)}><Search size={20} /></button>
          <CallButtons entry={entry} title={title} />
          <button type="button" className="ib" aria-pressed={info} aria-label={t(isGroupLike(entry.kind) ? "info.groupTitle" : "info.title")} onClick={onToggleInfo}><PanelRight size={20} /></button>
        </header>
        <EncryptionLostBanner />
        <KeyringBanner encryptionReady={e2eStatus === "ready"} />
        <UsernameAdminNotice />
        <LiveCallBanner key={`call:${entry.id}`} entry={entry} title={title} />
        {find && <FindBar entry={entry} onClose={() => searchState.now().setFind(false)} />}
        <PinnedBar entry={entry} />
        <Timeline key={`tl:${entry.id}`} entry={entry} me={me.id} myUsername={me.username} nameOf={nameOf} e2eRequired={e2eRequired} />
        {held && (
          <div className="held-note" role="status" data-testid="held-note">
            {/* the note names whose code changed: in a direct chat the other person, in a group each member */}
            {!groupKeys && <span>{held === "e2e.key_changed" && entry.kind === "dm" && entry.other_user
              ? t("e2e.personKeyChanged", { name: entry.other_user.display_name }) : t(errorKey(held))}</span>}
            {held === "e2e.key_changed" && entry.kind === "dm" && entry.other_user && (
              <PersonKeyChange conversationId={entry.id} userId={entry.other_user.id} name={entry.other_user.display_name}
                onAccepted={personAccepted} />
            )}
            {groupKeys && (
              <GroupKeyChanges conversationId={entry.id} nameOf={nameOf} onAccepted={personAccepted}
                members={details.members.map((m) => m.user.id).filter((id) => id !== me.id)} />
            )}
          </div>
        )}
        <DropOverlay chatName={title} blocked={note !== null} />
        <SelectionBar entry={entry} nameOf={nameOf} onDelete={(list) => deleteMessagesState.now().open(entry.id, list, () => messageSelectionState.now().clear())} />
        {entry.kind === "dm" && isIncomingRequest(entry) && !blocked ? (
          <RequestCard entry={entry} />
        ) : note === null ? (
          <Composer chatId={entry.id} entry={entry} me={me.id} e2eRequired={e2eRequired} nameOf={nameOf} stickerTabs={stickerTabs} />
        ) : note === "blocked" ? (
          <div className="composer cmp-blocked">
            <span>{oneFinalStop(t("block.composer", { name: entry.other_user?.display_name ?? "" }))}</span>
            <button type="button" className="btn btn-sm btn-secondary" onClick={() => chatApi.unblock(entry.other_user!.id).catch(show_failure)}>{t("blocked.unblock")}</button>
          </div>
        ) : (
          <div className="composer cmp-blocked" role="note" data-testid="composer-note">
            {t(note.key, { when: note.until ? formatDateTime(note.until, lang) : undefined, name: entry.other_user?.display_name ?? "" })}
          </div>
        )}
      </section>
      <InfoSlot open={info} entry={entry} onClose={onToggleInfo}
        status={entry.kind === "dm" && entry.other_user ? <HeadStatus entry={entry} me={me.id} inPanel /> : undefined} />
      <ForwardDialog e2eRequired={e2eRequired} />
    </>
  );
}

