// The spaces dialogs, one at a time: browsing spaces and a space's channels with
// joining, creating a space or a channel, editing, leaving and the members list.
import { useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Me, Space, User } from "../../../ipc/types";
import { errorKey, useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { ErrorAlert } from "../../../ui/pieces";
import { Check, Hash, Lock, MoreHorizontal, Search, UserMinus } from "../../../ui/icons";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { PhotoPicker } from "../../profile";
import { PeoplePicker, ownUserIdNow } from "../../people";
import { pagedSearch, type Page } from "../store/paged_search";
import { expandedSpacesStore } from "../store/expanded_spaces";
import { spacesDialogs } from "../store/spaces_dialogs";
import { openSpace } from "../store/open_space";
import { IconPicker, SpaceIcon } from "../parts/space_icon";
import { Toggle } from "../parts/toggle";
import "../spaces.css";

interface ChannelCard {
  id: string; title: string; member_count: number; joined: boolean;
  channel: { visibility: string; topic: string | null }; photo: { id: string } | null;
}
const ROLES = [["owner", "spaces.makeOwner"], ["admin", "spaces.makeAdmin"], ["member", "spaces.makeMember"]] as const;

interface SpaceMember { user: { id: string; username: string; display_name: string }; role: string }

function openChat(id: string) {
  void chatState.now().open(id);
}

function SearchField({ label, value, onChange }: { label: string; value: string; onChange(v: string): void }) {
  return (
    <label className="search-field">
      <Search size={16} />
      <input type="search" className="input-plain" aria-label={label} placeholder={label} value={value} autoFocus
        autoComplete="off" spellCheck={false} dir="auto" onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

function BrowseSpaces({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const list = pagedSearch<Space>((q, c) => chatApi.browseSpaces(q, c) as Promise<Page<Space>>);
  const [joining, setJoining] = useState<string | null>(null);
  const join = (s: Space) => {
    setJoining(s.id);
    chatApi.joinSpace(s.id).then(() => {
      onClose();
      toastState.now().show("ok", t("spaces.joinedSpace", { space: String(s.name ?? "") }));
      void openSpace(s.id, (id) => expandedSpacesStore.getState().show(id));
    }, (e) => toastState.now().show("error", t(errorKey(errorCode(e))))).finally(() => setJoining(null));
  };
  return (
    <Dialog open onClose={onClose} title={t("spaces.browseSpaces")}>
      <p className="muted">{t("spaces.browseSpacesHint")}</p>
      <div className="picker">
        <SearchField label={t("spaces.searchSpaces")} value={list.query} onChange={list.setQuery} />
        <div className="picker-results" aria-live="polite">
          {list.error ? <ErrorAlert code={list.error} /> : list.items === null ? null : list.items.length === 0 ? (
            <p className="muted">{t("spaces.noSpaces")}</p>
          ) : list.items.map((s) => (
            <div key={s.id} className="browse-item">
              <SpaceIcon icon={s.icon as string | null} size={18} />
              <span className="browse-main"><bdi>{String(s.name)}</bdi>
                <span className="muted">{(s.description as string) || (Number(s.member_count) === 1 ? t("chat.membersOne") : t("chat.members", { n: Number(s.member_count) }))}</span>
              </span>
              <button type="button" className="btn btn-sm" aria-busy={joining === s.id} onClick={() => join(s)}>{t("spaces.join")}</button>
            </div>
          ))}
          {list.canMore && <button type="button" className="btn btn-ghost btn-sm" aria-busy={list.loadingMore} onClick={list.more}>{t("spaces.loadMore")}</button>}
        </div>
      </div>
    </Dialog>
  );
}

function BrowseChannels({ space, onClose }: { space: Space; onClose(): void }) {
  const t = useTranslator();
  const list = pagedSearch<ChannelCard>((q, c) => chatApi.spaceChannels(space.id, q, c) as Promise<Page<ChannelCard>>);
  const [joining, setJoining] = useState<string | null>(null);
  const press = (ch: ChannelCard) => {
    if (ch.joined) { onClose(); openChat(ch.id); return; }
    setJoining(ch.id);
    list.replace((items) => items.map((x) => (x.id === ch.id ? { ...x, joined: true, member_count: x.member_count + 1 } : x)));
    chatApi.joinChannel(ch.id).catch((e) => {
      list.replace((items) => items.map((x) => (x.id === ch.id ? ch : x)));
      toastState.now().show("error", t(errorKey(errorCode(e))));
    }).finally(() => setJoining(null));
  };
  return (
    <Dialog open onClose={onClose} title={t("spaces.browseChannels")}>
      <p className="muted">{t("spaces.browseChannelsHint", { space: String(space.name ?? "") })}</p>
      <div className="picker">
        <SearchField label={t("spaces.searchChannels")} value={list.query} onChange={list.setQuery} />
        <div className="picker-results" aria-live="polite">
          {list.error ? <ErrorAlert code={list.error} /> : list.items === null ? (
            <div role="status" aria-label={t("spaces.searchChannels")}><div className="skel" /><div className="skel" /><div className="skel" /></div>
          ) : list.items.length === 0 ? <p className="muted">{t("spaces.noMatch")}</p> : list.items.map((ch) => (
            <button key={ch.id} type="button" className="browse-item" onClick={() => press(ch)}>
              {ch.channel.visibility === "private" ? <Lock size={16} /> : <Hash size={16} />}
              <span className="browse-main"><bdi>{ch.title}</bdi>
                <span className="muted">{ch.channel.topic || (ch.member_count === 1 ? t("chat.membersOne") : t("chat.members", { n: ch.member_count }))}</span>
              </span>
              <span className="browse-side" aria-busy={joining === ch.id}>
                {ch.joined ? <><Check size={14} /> {t("spaces.joined")}</> : t("spaces.join")}
              </span>
            </button>
          ))}
          {list.canMore && <button type="button" className="btn btn-ghost btn-sm" aria-busy={list.loadingMore} onClick={list.more}>{t("spaces.loadMore")}</button>}
        </div>
      </div>
    </Dialog>
  );
}

function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = (f: () => Promise<void>) => {
    setError(null);
    setBusy(true);
    f().catch((e) => { setError(errorCode(e)); setBusy(false); });
  };
  return { busy, error, run, done: () => setBusy(false) };
}

function Footer({ onClose, label, disabled, busy, onAct }: { onClose(): void; label: string; disabled: boolean; busy: boolean; onAct(): void }) {
  const t = useTranslator();
  return (
    <>
      <button type="button" className="btn" onClick={onClose}>{t("common.cancel")}</button>
      <button type="button" className="btn btn-primary" disabled={disabled || busy} aria-busy={busy} onClick={onAct}>{label}</button>
    </>
  );
}

function NewSpace({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const spaces = chatState.use((s) => s.spaces);
  const [name, setName] = useState("");
  const [icon, setIcon] = useState("");
  const [open, setOpen] = useState(true);
  const [company, setCompany] = useState(false);
  const [people, setPeople] = useState<User[]>([]);
  const contacts = chatState.use((s) => s.contacts);
  const act = useAction();
  const create = () => {
    if (!name.trim()) return;
    act.run(async () => {
      const id = await chatApi.createSpace(name.trim(), icon.trim() || null, open, company ? [] : people.map((u) => u.id), company);
      onClose();
      void openSpace(String(id), (sid) => expandedSpacesStore.getState().show(sid));
    });
  };
  const offerCompany = spaces !== null && !spaces.some((s) => s.is_company === true);
  return (
    <Dialog open onClose={onClose} title={t("spaces.newSpace")}
      footer={<Footer onClose={onClose} label={t("spaces.create")} disabled={!name.trim()} busy={act.busy} onAct={create} />}>
      <p className="muted">{t("spaces.newSpaceHint")}</p>
      <label className="field"><span className="field-label">{t("spaces.name")}</span>
        <input className="input" autoFocus maxLength={64} placeholder={t("spaces.namePlaceholder")} value={name} dir="auto"
          onChange={(e) => setName(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter" && !act.busy) create(); }} />
      </label>
      <IconPicker value={icon} onChange={setIcon} />
      {offerCompany && <Toggle label={t("spaces.company")} on={company} onChange={setCompany} />}
      {company ? <p className="muted">{t("spaces.companyHint")}</p> : (<>
        <Toggle label={t("spaces.open")} on={open} onChange={setOpen} />
        <div className="field"><span className="field-label">{t("spaces.people")}</span>
          <PeoplePicker selected={people} onChange={setPeople} contacts={contacts} exclude={new Set([ownUserIdNow() ?? ""])} />
        </div>
      </>)}
      {act.error && <ErrorAlert code={act.error} />}
    </Dialog>
  );
}

function managesSpace(space: Space, me: Me): boolean {
  return me.role === "admin" || space.my_role === "owner" || space.my_role === "admin";
}

function NewChannel({ space, me, onClose }: { space: Space; me: Me; onClose(): void }) {
  const t = useTranslator();
  const [name, setName] = useState("");
  const [topic, setTopic] = useState("");
  const [isPublic, setPublic] = useState(true);
  const [adminsOnly, setAdminsOnly] = useState(false);
  const act = useAction();
  const right = managesSpace(space, me);
  const create = () => {
    if (!name.trim()) return;
    act.run(async () => {
      const id = await chatApi.createChannel(space.id, {
        title: name.trim(), public: right ? isPublic : true, topic: topic.trim() || null,
        admins_only: right ? adminsOnly : false, allow_thread_replies: false, member_ids: [],
      });
      onClose();
      openChat(String(id));
    });
  };
  return (
    <Dialog open onClose={onClose} title={t("spaces.newChannel")}
      footer={<Footer onClose={onClose} label={t("spaces.createChannel")} disabled={!name.trim()} busy={act.busy} onAct={create} />}>
      <label className="field"><span className="field-label">{t("spaces.channelName")}</span>
        <span className="input-with-icon">{isPublic || !right ? <Hash size={16} /> : <Lock size={16} />}
          <input className="input" autoFocus maxLength={80} placeholder={t("spaces.channelPlaceholder")} value={name} dir="auto" onChange={(e) => setName(e.target.value)} />
        </span>
      </label>
      <label className="field"><span className="field-label">{t("spaces.topic")}</span>
        <input className="input" maxLength={250} value={topic} dir="auto" onChange={(e) => setTopic(e.target.value)} />
      </label>
      {right && <>
        <Toggle label={t("spaces.public")} on={isPublic} onChange={setPublic} />
        <Toggle label={t("spaces.adminsOnly")} on={adminsOnly} onChange={setAdminsOnly} />
      </>}
      {act.error && <ErrorAlert code={act.error} />}
    </Dialog>
  );
}

function EditSpace({ space, onClose }: { space: Space; onClose(): void }) {
  const t = useTranslator();
  const [name, setName] = useState(String(space.name ?? ""));
  const [icon, setIcon] = useState(String(space.icon ?? ""));
  const act = useAction();
  const sendName = name.trim() === String(space.name ?? "") ? null : name.trim();
  const sendIcon = icon.trim() === String(space.icon ?? "") ? null : icon.trim();
  const changed = sendName !== null || sendIcon !== null;
  const save = () => {
    if (!name.trim() || !changed) return;
    act.run(async () => { await chatApi.updateSpace(space.id, sendName, sendIcon); onClose(); });
  };
  return (
    <Dialog open onClose={onClose} title={t("spaces.editTitle", { space: String(space.name ?? "") })}
      footer={<Footer onClose={onClose} label={t("settings.save")} disabled={!name.trim() || !changed} busy={act.busy} onAct={save} />}>
      <label className="field"><span className="field-label">{t("spaces.name")}</span>
        <input className="input" autoFocus maxLength={64} value={name} dir="auto" onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => { if (e.key === "Enter" && !act.busy) save(); }} />
      </label>
      <IconPicker value={icon} onChange={setIcon} />
      <div className="field">
        <span className="field-label">{t("photo.photo")}</span>
        <PhotoPicker kind="space" id={space.id} hasPhoto={!!space.photo} className="btn btn-secondary" />
      </div>
      {act.error && <ErrorAlert code={act.error} />}
    </Dialog>
  );
}

function LeaveSpace({ space, onClose }: { space: Space; onClose(): void }) {
  const t = useTranslator();
  const act = useAction();
  const leave = () => act.run(async () => {
    await chatApi.leaveSpace(space.id);
    onClose();
    toastState.now().show("ok", t("spaces.left", { space: String(space.name ?? "") }));
  });
  return (
    <Dialog open onClose={onClose} closable={!act.busy} title={t("spaces.leaveTitle", { space: String(space.name ?? "") })}
      footer={<>
        <button type="button" className="btn" onClick={onClose} disabled={act.busy}>{t("common.cancel")}</button>
        <button type="button" className="btn btn-danger" aria-busy={act.busy} disabled={act.busy} onClick={leave}>{t("common.leave")}</button>
      </>}>
      <p>{t("spaces.leaveBody")}</p>
      {act.error && <ErrorAlert code={act.error} />}
    </Dialog>
  );
}

function Members({ space, me, onClose }: { space: Space; me: Me; onClose(): void }) {
  const t = useTranslator();
  const list = pagedSearch<SpaceMember>((q, c) => chatApi.spaceMembers(space.id, q, c) as Promise<Page<SpaceMember>>);
  const archived = space.archived_at != null;
  const setRoles = !archived && (space.my_role === "owner" || me.role === "admin");
  const mayRemove = (role: string) => space.is_company !== true &&
    (space.my_role === "owner" || me.role === "admin" || (space.my_role === "admin" && role !== "owner"));
  const setRole = (m: SpaceMember, role: string) => {
    const before = m.role;
    list.replace((items) => items.map((x) => (x.user.id === m.user.id ? { ...x, role } : x)));
    chatApi.setSpaceRole(space.id, m.user.id, role).catch((e) => {
      list.replace((items) => items.map((x) => (x.user.id === m.user.id ? { ...x, role: before } : x)));
      toastState.now().show("error", t(errorKey(errorCode(e))));
    });
  };
  const [removing, setRemoving] = useState<SpaceMember | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [adding, setAdding] = useState<User[] | null>(null);
  const contacts = chatState.use((s) => s.contacts);
  const act = useAction();
  const mayAdd = !archived && space.is_company !== true && managesSpace(space, me);
  const add = (users: User[]) => act.run(async () => {
    await chatApi.addSpaceMembers(space.id, users.map((u) => u.id));
    act.done();
    toastState.now().show("ok", t("spaces.added", { space: String(space.name ?? "") }));
    setAdding(null);
    list.replace((items) => [...items, ...users.filter((u) => !items.some((x) => x.user.id === u.id)).map((u) => ({ user: u, role: "member" }))]);
  });
  const remove = (m: SpaceMember) => act.run(async () => {
    await chatApi.removeSpaceMember(space.id, m.user.id);
    act.done();
    toastState.now().show("ok", t("spaces.removed", { name: m.user.display_name }));
    list.replace((items) => items.filter((x) => x.user.id !== m.user.id));
    setRemoving(null);
  });
  if (removing) {
    const back = () => { if (!act.busy) setRemoving(null); };
    return (
      <Dialog open onClose={back} closable={!act.busy}
        title={t("spaces.removeTitle", { name: removing.user.display_name, space: String(space.name ?? "") })}
        footer={<>
          <button type="button" className="btn" onClick={back} disabled={act.busy}>{t("common.cancel")}</button>
          <button type="button" className="btn btn-danger" aria-busy={act.busy} disabled={act.busy} onClick={() => remove(removing)}>{t("common.remove")}</button>
        </>}>
        <p>{t("spaces.removeBody")}</p>
        {act.error && <ErrorAlert code={act.error} />}
      </Dialog>
    );
  }
  if (adding) {
    const back = () => { if (!act.busy) setAdding(null); };
    const members = new Set((list.items ?? []).map((m) => m.user.id));
    return (
      <Dialog open onClose={back} closable={!act.busy} title={t("spaces.addPeople")}
        footer={<>
          <button type="button" className="btn" onClick={back} disabled={act.busy}>{t("common.cancel")}</button>
          <button type="button" className="btn btn-primary" aria-busy={act.busy} disabled={act.busy || !adding.length} onClick={() => add(adding)}>{t("spaces.add")}</button>
        </>}>
        <PeoplePicker selected={adding} onChange={setAdding} contacts={contacts} exclude={members} />
        {act.error && <ErrorAlert code={act.error} />}
      </Dialog>
    );
  }
  return (
    <Dialog open onClose={onClose} title={t("spaces.membersOf", { space: String(space.name ?? "") })}>
      {mayAdd && <button type="button" className="btn btn-secondary btn-sm" onClick={() => setAdding([])}>{t("spaces.addPeople")}</button>}
      <div className="picker">
        <SearchField label={t("spaces.searchMembers")} value={list.query} onChange={list.setQuery} />
        <div className="picker-results" aria-live="polite">
          {list.error ? <ErrorAlert code={list.error} /> : list.items === null ? null : list.items.length === 0 ? (
            <p className="muted">{t("spaces.noMembers")}</p>
          ) : list.items.map((m) => {
            const own = m.user.id === me.id;
            return (
              <div key={m.user.id} className="browse-item"><div className="pick">
                <span className="browse-main"><bdi>{m.user.display_name}</bdi>{own && <span className="muted"> ({t("spaces.you")})</span>}
                  <span className="muted" dir="ltr">@{m.user.username}</span></span>
                {m.role !== "member" && <span className="badge">{t(m.role === "owner" ? "spaces.roleOwner" : "spaces.roleAdmin")}</span>}
                {!own && (setRoles || mayRemove(m.role)) && (
                  <span className="spaces-menu">
                    <button type="button" className="ib ib-sm" aria-expanded={menuFor === m.user.id}
                      aria-label={t("spaces.memberMenu", { name: m.user.display_name })}
                      onClick={() => setMenuFor(menuFor === m.user.id ? null : m.user.id)}><MoreHorizontal size={16} /></button>
                    {menuFor === m.user.id && (
                      <span role="menu" className="menu-popup spaces-popup">
                        {setRoles && ROLES.filter(([role]) => role !== m.role).map(([role, key]) => (
                          <button key={role} type="button" role="menuitem" className="menu-item" onClick={() => { setMenuFor(null); setRole(m, role); }}>{t(key)}</button>
                        ))}
                        {mayRemove(m.role) && (
                          <button type="button" role="menuitem" className="menu-item menu-danger" onClick={() => { setMenuFor(null); setRemoving(m); }}>
                            <UserMinus size={16} /> {t("spaces.remove")}
                          </button>
                        )}
                      </span>
                    )}
                  </span>
                )}
              </div></div>
            );
          })}
          {list.canMore && <button type="button" className="btn btn-ghost btn-sm" aria-busy={list.loadingMore} onClick={list.more}>{t("spaces.loadMore")}</button>}
        </div>
      </div>
    </Dialog>
  );
}

export function SpacesHost({ me }: { me: Me }) {
  const open = spacesDialogs((s) => s.open);
  const close = spacesDialogs((s) => s.close);
  const spaces = chatState.use((s) => s.spaces);
  if (!open || spaces === null) return null;
  const space = open.space;
  switch (open.kind) {
    case "browseSpaces": return <BrowseSpaces onClose={close} />;
    case "newSpace": return <NewSpace onClose={close} />;
    default:
      if (!space) return null;
      if (open.kind === "browseChannels") return <BrowseChannels key={space.id} space={space} onClose={close} />;
      if (open.kind === "newChannel") return <NewChannel space={space} me={me} onClose={close} />;
      if (open.kind === "edit") return <EditSpace space={space} onClose={close} />;
      if (open.kind === "leave") return <LeaveSpace space={space} onClose={close} />;
      return <Members space={space} me={me} onClose={close} />;
  }
}
