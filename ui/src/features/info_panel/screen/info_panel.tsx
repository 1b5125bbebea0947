// The chat info panel: notifications, rules, members with their moderation menu, and
// the rename, leave, delete and clear entries.
import "../info_panel.css";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { chatApi, e2eApi, notifyApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { ConversationSummary, Member, Moderation } from "../../../ipc/types";
import { errorKey, useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { Bell, BellOff, ChevronRight, Lock, MoreHorizontal, Pencil, X } from "../../../ui/icons";
import { Avatar, PersonAvatar, chatState, chatTitle, e2eRequiredState, isGroupLike } from "../../chat";
import { ownUserIdNow } from "../../people";
import { toastState } from "../../toast";
import { Toggle } from "../../spaces";
import { Tooltip } from "../../../ui/tooltip";
import {
  MUTE_LENGTHS, RESTRICT_LENGTHS, RULES, SLOW_MODES, SOUNDS, isolate, mayDo, meansForever, memberActions, memberRows,
  membershipDialogsState, muteUntil, restrictionInForce, restrictionSpan, slowText, useWhen, type MemberAction,
} from "../../membership";
import { ChatPhoto } from "./chat_photo";

const ok = (text: string) => toastState.now().show("ok", text);
const bad = (text: string) => toastState.now().show("error", text);

function Section({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
  return <section className="info-sec" data-testid={testId}><h3 className="info-sec-title">{title}</h3>{children}</section>;
}

function MuteMenu({ entry }: { entry: ConversationSummary }) {
  const t = useTranslator();
  const muted = !!entry.settings?.muted_until && restrictionInForce(entry.settings.muted_until);
  const set = (until: string | null) => chatApi.changeSettings(entry.id, { kind: "mute", until })
    .then(() => ok(t(until ? "mute.done" : "mute.undone")))
    .catch((e) => bad(t(errorCode(e) === "client.ipc" || errorKey(errorCode(e)) === "error.generic" ? "mute.failed" : errorKey(errorCode(e)))));
  if (muted) return <button type="button" className="btn btn-secondary" onClick={() => set(null)}><Bell size={16} /> {t("mute.unmute")}</button>;
  return (
    <Menu.Root>
      <Menu.Trigger asChild><button type="button" className="btn btn-secondary"><BellOff size={16} /> {t("mute.mute")}</button></Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu-popup" sideOffset={4}>
          {MUTE_LENGTHS.map((m) => <Menu.Item key={m.key} className="menu-item" onSelect={() => set(muteUntil(m.hours))}>{t(m.key)}</Menu.Item>)}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function RulesSection({ entry, m }: { entry: ConversationSummary; m: Moderation }) {
  const t = useTranslator();
  const channel = entry.kind === "channel";
  const rules = channel ? RULES.filter((r) => r !== "send") : RULES;
  const fail = (e: unknown) => {
    const code = errorCode(e);
    bad(code === "client.ipc" || errorKey(code) === "error.generic" ? t("rules.failed") : t(errorKey(code)));
  };
  const update = (u: unknown) => chatApi.updateModeration(entry.id, u).catch(fail);
  const slow = slowText(m.slow_mode_seconds);
  const slowLabel = "key" in slow ? t(slow.key as Key) : slow.raw;
  if (!m.can_moderate) {
    const ro: Record<string, Key> = { send: "rules.roSend", add_members: "rules.roAdd", edit_info: "rules.roEdit", pin: "rules.roPin" };
    const lines = rules.filter((r) => m.permissions[r] === "admins").map((r) => t(ro[r]));
    if (m.slow_mode_seconds > 0) lines.push(t("rules.roSlow", { dur: slowLabel }));
    if (!lines.length) return null;
    return (
      <Section title={t(channel ? "rules.channelTitle" : "rules.groupTitle")}>
        <ul data-testid="rules-readonly" className="rules-ro">{lines.map((l) => <li key={l}>{l}</li>)}</ul>
      </Section>
    );
  }
  return (
    <Section title={t(channel ? "rules.channelTitle" : "rules.groupTitle")} testId="rules-edit">
      {rules.map((r) => (
        <label key={r} className="rule-row">
          <span>{t(`rules.${r}` as Key)}</span>
          <select className="select" value={m.permissions[r]} onChange={(e) => { if (e.target.value !== m.permissions[r]) void update({ permissions: { [r]: e.target.value } }); }}>
            <option value="everyone">{t("rules.everyone")}</option>
            <option value="admins">{t("rules.admins")}</option>
          </select>
        </label>
      ))}
      <label className="rule-row">
        <span>{t("rules.slow")}</span>
        <select className="select" value={m.slow_mode_seconds} onChange={(e) => void update({ slow_mode_seconds: Number(e.target.value) })}>
          {!SLOW_MODES.includes(m.slow_mode_seconds) && <option value={m.slow_mode_seconds}>{m.slow_mode_seconds}</option>}
          {SLOW_MODES.map((s) => <option key={s} value={s}>{s === 0 ? t("rules.off") : t(`dur.${s}` as Key)}</option>)}
        </select>
      </label>
      <p className="info-note">{t("rules.slowNote")}</p>
      <p className="info-note">{t("rules.footnote")}</p>
    </Section>
  );
}

function MemberMenu({ entry, member, actions }: { entry: ConversationSummary; member: Member; actions: MemberAction[] }) {
  const t = useTranslator();
  const when = useWhen();
  const name = member.user.display_name;
  const iso = isolate(name);
  const run = (p: Promise<unknown>, text: () => string) => p.then(() => ok(text())).catch((e) => bad(t(errorKey(errorCode(e)))));
  const restrict = (seconds: number | null) => run(chatApi.restrictMember(entry.id, member.user.id, seconds), () => {
    const end = seconds === null ? null : new Date(Date.now() + seconds * 1000).toISOString();
    const s = restrictionSpan(end);
    const span = s.key === "span.forever" ? t(s.key) : s.key === "span.for" ? t(s.key, { dur: t(`dur.${s.dur}` as Key) }) : t(s.key, { when: when(s.when) });
    return t("info.restrictedToast", { name: iso, span });
  });
  const dialogs = membershipDialogsState.now();
  const others = actions.filter((a) => a !== "remove");
  return (
    <Menu.Root>
      <Menu.Trigger asChild><button type="button" className="ib" aria-label={t("info.options", { name })}><MoreHorizontal size={18} /></button></Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu-popup" sideOffset={4} align="end">
          {actions.includes("make_admin") && <Menu.Item className="menu-item" onSelect={() => run(chatApi.setMemberAdmin(entry.id, member.user.id, true), () => t("info.nowAdmin", { name: iso }))}>{t("info.makeAdmin")}</Menu.Item>}
          {actions.includes("remove_admin") && <Menu.Item className="menu-item" onSelect={() => run(chatApi.setMemberAdmin(entry.id, member.user.id, false), () => t("info.noLongerAdmin", { name: iso }))}>{t("info.removeAdmin")}</Menu.Item>}
          {actions.includes("make_owner") && <Menu.Item className="menu-item" onSelect={() => dialogs.show({ kind: "makeOwner", chatId: entry.id, userId: member.user.id, name })}>{t("info.makeOwner")}</Menu.Item>}
          {actions.includes("restrict") && (
            <Menu.Sub>
              <Menu.SubTrigger className="menu-item">{t("info.restrict")} <span className="grow" /><ChevronRight size={14} className="flip" /></Menu.SubTrigger>
              <Menu.Portal>
                <Menu.SubContent className="menu-popup" aria-label={t("info.stopSending")}>
                  {RESTRICT_LENGTHS.map((s) => <Menu.Item key={String(s)} className="menu-item" onSelect={() => restrict(s)}>{t(s === null ? "mod.forever" : `mod.for${s}` as Key)}</Menu.Item>)}
                </Menu.SubContent>
              </Menu.Portal>
            </Menu.Sub>
          )}
          {actions.includes("lift") && <Menu.Item className="menu-item" onSelect={() => run(chatApi.unrestrictMember(entry.id, member.user.id), () => t("info.lifted", { name: iso }))}>{t("info.lift")}</Menu.Item>}
          {actions.includes("remove") && others.length > 0 && <Menu.Separator className="menu-sep" />}
          {actions.includes("remove") && <Menu.Item className="menu-item menu-danger" onSelect={() => dialogs.show({ kind: "removeMember", chatId: entry.id, userId: member.user.id, name })}>{t(entry.kind === "channel" ? "info.removeChannel" : "info.removeGroup")}</Menu.Item>}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** Of an encrypted group-like chat: the members in this device's copy of its encryption
 * group, or null when that cannot be told (then no member is marked). While a member is
 * missing it asks again now and then: a member who sets up joins with no event here. */
function useEncryptedMembers(entry: ConversationSummary, members: string[]): Set<string> | null {
  const asks = entry.encrypted && isGroupLike(entry.kind);
  const [inGroup, setInGroup] = useState<{ id: string; users: Set<string> } | null>(null);
  const [round, setRound] = useState(0);
  const key = members.join(",");
  useEffect(() => {
    if (!asks) return;
    let gone = false;
    let again: ReturnType<typeof setTimeout> | undefined;
    (e2eApi.chatPeople(entry.id) as Promise<string[] | null>).then((ids) => {
      if (gone) return;
      setInGroup(ids ? { id: entry.id, users: new Set(ids) } : null);
      if (ids && key.split(",").some((m) => m && !ids.includes(m))) again = setTimeout(() => setRound((n) => n + 1), MEMBERS_RECHECK_MS);
    }, () => undefined);
    return () => { gone = true; clearTimeout(again); };
  }, [asks, entry.id, key, round]);
  return asks && inGroup && inGroup.id === entry.id ? inGroup.users : null;
}
const MEMBERS_RECHECK_MS = 4000;

function MembersSection({ entry, ownId }: { entry: ConversationSummary; ownId: string }) {
  const t = useTranslator();
  const lang = useLang();
  const when = useWhen();
  const details = chatState.use((s) => s.details[entry.id]);
  const inGroup = useEncryptedMembers(entry, useMemo(() => (details?.members ?? []).map((x) => x.user.id), [details]));
  const online = chatState.use((s) => s.online);
  const members = details ? memberRows(details.members, ownId, lang) : [];
  const ownRole = details?.members.find((x) => x.user.id === ownId)?.role ?? null;
  const m = entry.moderation;
  return (
    <Section title={`${t("info.members")} ${details ? details.members.length : ""}`.trim()} testId="members">
      {mayDo(m, "add_members") && (
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => membershipDialogsState.now().show({ kind: "addMembers", chatId: entry.id })}>{t("info.add")}</button>
      )}
      <ul className="member-list">
        {members.map((x) => {
          const actions = memberActions(x, ownId, m, ownRole);
          const restricted = restrictionInForce(x.restricted_until);
          return (
            <li key={x.user.id} className="member-row" data-testid="member-row" data-user={x.user.username}>
              <PersonAvatar toneId={x.user.id} name={x.user.display_name} photoId={x.user.photo?.id} size="av-sm" online={!!online[x.user.id]} />
              <span className="member-main">
                <span className="member-name"><bdi>{x.user.id === ownId ? t("info.you", { name: x.user.display_name }) : x.user.display_name}</bdi></span>
                <span className="member-sub" dir="ltr">@{x.user.username}</span>
                {restricted && (
                  <span className="member-note" data-testid="restricted-note">
                    {x.restricted_until && !Number.isNaN(Date.parse(x.restricted_until)) && !meansForever(x.restricted_until)
                      ? t("info.restrictedUntil", { when: when(x.restricted_until) }) : t("info.restrictedLifted")}
                  </span>
                )}
              </span>
              {inGroup && !inGroup.has(x.user.id) && (
                <Tooltip label={t("e2e.memberNotSetUpNote")}>
                  <span className="tag tag-warn" data-testid="e2e-not-set-up" tabIndex={0}>{t("e2e.memberNotSetUp")}</span>
                </Tooltip>
              )}
              {x.role === "owner" ? <span className="tag">{t("info.owner")}</span> : x.admin ? <span className="tag">{t("info.admin")}</span> : null}
              {m && actions.length > 0 && <MemberMenu entry={entry} member={x} actions={actions} />}
              {!m && actions.includes("remove") && (
                <button type="button" className="btn btn-ghost btn-sm" aria-label={`${t("common.remove")}: ${x.user.display_name}`}
                  onClick={() => membershipDialogsState.now().show({ kind: "removeMember", chatId: entry.id, userId: x.user.id, name: x.user.display_name })}>{t("common.remove")}</button>
              )}
            </li>
          );
        })}
      </ul>
    </Section>
  );
}

/** `status` is a direct chat's line under the name (online, last seen); `onClose` the
 * panel's Close button. */
export function InfoPanel({ entry, children, status, onClose }: { entry: ConversationSummary; children?: ReactNode; status?: ReactNode; onClose?(): void }) {
  const t = useTranslator();
  const when = useWhen();
  const details = chatState.use((s) => s.details[entry.id]);
  const people = chatState.use((s) => s.people);
  const ownId = ownUserIdNow() ?? "";
  const group = isGroupLike(entry.kind);
  const saved = entry.kind === "saved";
  const name = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));
  const m = entry.moderation;
  const until = entry.settings?.muted_until;
  const muted = !!until && restrictionInForce(until);
  const creator = details ? details.members.find((x) => x.user.id === details.created_by)?.user ?? people[details.created_by] : undefined;
  const owns = m ? m.is_owner : details?.members.find((x) => x.user.id === ownId)?.role === "owner";
  const sound = SOUNDS.includes(entry.settings?.sound) ? entry.settings.sound : "default";
  const change = (c: unknown) => chatApi.changeSettings(entry.id, c).catch((e) => bad(t(errorKey(errorCode(e)))));
  const dialogs = membershipDialogsState.now();
  // the promise only where direct chats are encrypted from their first message
  const e2eRequired = e2eRequiredState.use((s) => s.required);
  const e2eShown = entry.encrypted || (e2eRequired && entry.kind === "dm");
  return (
    <div className="info" data-testid="info-panel">
      <div className="info-top">
        <h2 className="info-title">{t(group ? "info.groupTitle" : "info.title")}</h2>
        {onClose && <button type="button" className="ib" aria-label={t("common.close")} onClick={onClose}><X size={18} /></button>}
      </div>
      {/* only the body scrolls: an overlay scrollbar over the close button takes its clicks */}
      <div className="info-body">
      <div className="info-head">
        <Avatar entry={entry} size="av-lg" />
        <div className="info-name"><bdi>{name}</bdi></div>
        {group && details && <div className="info-sub">{t("info.createdBy", { name: creator?.display_name ?? t("chat.unknownPerson") })}</div>}
        {entry.kind === "dm" && entry.other_user && <div className="info-sub" dir="ltr">@{entry.other_user.username}</div>}
        {entry.kind === "dm" && status}
        {muted && <div className="info-sub">{meansForever(until!) ? t("info.muted") : t("info.mutedUntil", { when: when(until!) })}</div>}
      </div>
      {!saved && (
        <div className="info-actions">
          <MuteMenu entry={entry} />
          <ChatPhoto entry={entry} />
          {group && mayDo(m, "edit_info") && (
            <button type="button" className="btn btn-secondary" onClick={() => dialogs.show({ kind: "rename", chatId: entry.id, name: entry.title ?? name })}><Pencil size={16} /> {t("info.rename")}</button>
          )}
        </div>
      )}
      {e2eShown && (
        <Section title={t("info.e2eTitle")} testId="info-e2e">
          <p className="info-note"><Lock size={14} /> {entry.encrypted ? <>{t("info.e2eOn")}. {t("info.e2eOnNote")}</> : t("info.e2eSoon")}</p>
        </Section>
      )}
      {!saved && (
        <Section title={t("info.notifications")}>
          <label className="rule-row">
            <span>{t("info.sound")}</span>
            <select className="select" value={sound} onChange={(e) => {
              const v = e.target.value;
              notifyApi.previewSound(v).catch(() => undefined);
              void change({ kind: "sound", name: v });
            }}>
              {SOUNDS.map((s) => <option key={s} value={s}>{t(`sound.${s}` as Key)}</option>)}
            </select>
          </label>
          {group && <>
            <Toggle label={t("info.mentionAlerts")} on={!!entry.settings?.mention_alerts} onChange={(on) => void change({ kind: "mention_alerts", on })} />
            <p className="info-note">{t("info.mentionNote")}</p>
          </>}
        </Section>
      )}
      {group && m && <RulesSection entry={entry} m={m} />}
      {group && <MembersSection entry={entry} ownId={ownId} />}
      {children}
      <div className="info-actions info-bottom">
        <button type="button" className="btn btn-secondary btn-danger-text" onClick={() => dialogs.show({ kind: "deleteChat", chatId: entry.id, mode: "clear" })}>
          {t(entry.kind === "dm" ? "chat.deleteChat" : "chat.clearHistory")}
        </button>
        {group && <button type="button" className="btn btn-secondary btn-danger-text" onClick={() => dialogs.show({ kind: "leave", chatId: entry.id, name })}>{t("info.leave")}</button>}
        {entry.kind === "group" && owns && (
          <button type="button" className="btn btn-danger" onClick={() => dialogs.show({ kind: "deleteChat", chatId: entry.id, mode: "group" })}>{t("info.deleteGroup")}</button>
        )}
      </div>
      </div>
    </div>
  );
}
