// The folders settings page and the folder editor.
import "../organise.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { foldersApi } from "../../../ipc/api";
import type { ConversationSummary, Folder } from "../../../ipc/types";
import { useTranslator, type Key } from "../../../i18n/i18n";
import { ConfirmDialog, Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ArrowDown, ArrowUp, GripVertical, Pencil, Trash2, X } from "../../../ui/icons";
import { chatState, chatTitle, orderedChats } from "../../chat";
import { Toggle } from "../../spaces";
import { toastState } from "../../toast";
import { FOLDER_ICONS, MAX_FOLDERS, defOf, folderNameValid, inFolder, moveItem, newFolderDef, type FolderDef } from "../parts/rules";
import { startDrag } from "../parts/drag_list";
import { failText, folderEditor } from "../store/actions";
import { FolderIcon } from "./folder_icon";

const SUGGESTIONS: { name: Key; hint: Key; icon: string; types: string[]; hideRead?: boolean }[] = [
  { name: "folders.sWork", hint: "folders.sWorkHint", icon: "briefcase", types: ["group"] },
  { name: "folders.sPeople", hint: "folders.sPeopleHint", icon: "users", types: ["dm"] },
  { name: "folders.sNew", hint: "folders.sNewHint", icon: "inbox", types: ["dm", "group"], hideRead: true },
];

const failToast = (e: unknown) => toastState.now().show("error", failText(e, "folders.failed"));

export function FoldersPage() {
  const t = useTranslator();
  const list = chatState.use((s) => s.folders);
  const conversations = chatState.use((s) => s.conversations);
  const [deleting, setDeleting] = useState<Folder | null>(null);
  const [busy, setBusy] = useState(false);
  const ul = useRef<HTMLUListElement>(null);
  useEffect(() => { if (!chatState.now().folders) foldersApi.refresh().catch(() => undefined); }, []);
  const folders = useMemo(() => [...(list?.folders ?? [])].sort((a, b) => a.position - b.position), [list]);
  const chats = Object.values(conversations);
  const reorder = (ids: string[]) => foldersApi.reorder(ids).catch(failToast);
  const names = new Set(folders.map((f) => f.name));
  const suggestions = SUGGESTIONS.filter((s) => !names.has(t(s.name)));
  const add = (s: typeof SUGGESTIONS[number]) => {
    const def = { ...newFolderDef(), name: t(s.name), icon: s.icon, include_types: s.types, exclude_read: !!s.hideRead };
    foldersApi.create(def).then(() => toastState.now().show("ok", t("folders.saved")), failToast);
  };
  const ids = folders.map((f) => f.id);
  return (
    <div className="folders-page" data-testid="folders-page">
      <p className="hint">{t("folders.note")}</p>
      {folders.length === 0 ? <p className="empty">{t("folders.empty")}</p> : (
        <ul className="folder-rows" ref={ul}>
          {folders.map((f, i) => (
            <li key={f.id} className="folder-row" data-testid="folder-row"
              onPointerDown={(e) => { if ((e.target as HTMLElement).closest("button:not(.folder-grip)")) return; startDrag(e.nativeEvent, ul.current!, ids, i, reorder); }}>
              <span className="folder-grip" aria-hidden="true"><GripVertical size={16} /></span>
              <FolderIcon name={f.icon} />
              <span className="folder-name grow"><bdi>{f.name}</bdi></span>
              <span className="hint">{t("folders.chats", { n: chats.filter((c) => inFolder(c, f)).length })}</span>
              <button type="button" className="ib" disabled={i === 0} aria-label={t("folders.moveUp", { name: f.name })} onClick={() => reorder(moveItem(ids, i, i - 1))}><ArrowUp size={16} /></button>
              <button type="button" className="ib" disabled={i === folders.length - 1} aria-label={t("folders.moveDown", { name: f.name })} onClick={() => reorder(moveItem(ids, i, i + 1))}><ArrowDown size={16} /></button>
              <button type="button" className="ib" aria-label={t("folders.edit", { name: f.name })} onClick={() => folderEditor.getState().edit(f.id)}><Pencil size={16} /></button>
              <button type="button" className="ib ib-danger" aria-label={t("folders.delete", { name: f.name })} onClick={() => setDeleting(f)}><Trash2 size={16} /></button>
            </li>
          ))}
        </ul>
      )}
      {folders.length < MAX_FOLDERS && suggestions.length > 0 && (
        <section className="card folder-suggested">
          <h3>{t("folders.suggested")}</h3>
          {suggestions.map((s) => (
            <div key={s.name} className="folder-row">
              <FolderIcon name={s.icon} />
              <span className="grow"><b>{t(s.name)}</b> <span className="hint">{t(s.hint)}</span></span>
              <Button size="sm" variant="secondary" onClick={() => add(s)}>{t("folders.add")}</Button>
            </div>
          ))}
        </section>
      )}
      {deleting && (
        <ConfirmDialog open title={t("folders.delete", { name: deleting.name })} body={t("folders.deleteBody")} confirmLabel={t("folders.deleteConfirm")}
          busy={busy} onClose={() => setDeleting(null)}
          onConfirm={() => {
            setBusy(true);
            foldersApi.remove(deleting.id).then(() => toastState.now().show("ok", t("folders.deleted")), failToast)
              .finally(() => { setBusy(false); setDeleting(null); });
          }} />
      )}
      <FolderEditor />
    </div>
  );
}

function ChatChips({ ids, onRemove }: { ids: string[]; onRemove(id: string): void }) {
  const t = useTranslator();
  const conversations = chatState.use((s) => s.conversations);
  const shown = ids.filter((id) => conversations[id]);
  if (!shown.length) return <p className="hint">{t("folders.none")}</p>;
  return (
    <ul className="chips">
      {shown.map((id) => {
        const name = chatTitle(conversations[id], t("chat.unnamed"), t("chat.saved"));
        return <li key={id} className="chip"><bdi>{name}</bdi><button type="button" className="ib ib-xs" aria-label={t("folders.remove", { name })} onClick={() => onRemove(id)}><X size={12} /></button></li>;
      })}
    </ul>
  );
}

const NO_CHATS: Record<string, ConversationSummary> = {};

export function FolderEditor() {
  const t = useTranslator();
  const open = folderEditor((s) => s.open);
  const list = chatState.use((s) => s.folders);
  // closed, it follows no chat: the list changes with every message
  const conversations = chatState.use((s) => (open ? s.conversations : NO_CHATS));
  const [def, setDef] = useState<FolderDef>(newFolderDef());
  const [picking, setPicking] = useState<null | "include" | "exclude">(null);
  const [query, setQuery] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    const f = open.id ? list?.folders.find((x) => x.id === open.id) : undefined;
    setDef(f ? defOf(f) : newFolderDef(open.chatId));
    setPicking(null); setQuery(""); setBusy(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open?.n]);
  if (!open) return null;
  const close = () => folderEditor.getState().close();
  const chats = orderedChats(conversations);
  const shows = chats.filter((c) => inFolder(c, def)).length;
  const valid = folderNameValid(def.name);
  const setKind = (kind: string, on: boolean) => setDef({ ...def, include_types: on ? [...def.include_types.filter((k) => k !== kind), kind] : def.include_types.filter((k) => k !== kind) });
  const tick = (id: string, on: boolean) => {
    const inc = picking === "include";
    const here = inc ? "include_chat_ids" : "exclude_chat_ids";
    const there = inc ? "exclude_chat_ids" : "include_chat_ids";
    setDef({ ...def, [here]: on ? [...def[here].filter((x) => x !== id), id] : def[here].filter((x) => x !== id), [there]: on ? def[there].filter((x) => x !== id) : def[there] });
  };
  const save = async () => {
    if (!valid || busy) return;
    setBusy(true);
    const body = { ...def, name: def.name.trim() };
    try {
      if (open.id) await foldersApi.update(open.id, body); else await foldersApi.create(body);
      toastState.now().show("ok", t("folders.saved"));
      close();
    } catch (e) { failToast(e); } finally { setBusy(false); }
  };
  const q = query.trim().toLowerCase();
  return (
    <Dialog open wide onClose={() => { if (!busy) close(); }} title={t(open.id ? "folders.editTitle" : "folders.newTitle")} footer={picking ? (
      <Button variant="primary" onClick={() => setPicking(null)}>{t("common.done")}</Button>
    ) : <>
      <span className="hint grow">{t("folders.shows", { n: shows })}</span>
      <Button variant="secondary" disabled={busy} onClick={close}>{t("common.cancel")}</Button>
      <Button variant="primary" busy={busy} disabled={!valid} onClick={save}>{t("common.save")}</Button>
    </>}>
      {picking ? (
        <div className="folder-picker">
          <input className="input" type="search" aria-label={t("folders.specific")} placeholder={t("folders.specific")} value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
          <ul className="folder-pick-list">
            {chats.filter((c) => !q || chatTitle(c, t("chat.unnamed"), t("chat.saved")).toLowerCase().includes(q)).map((c) => {
              const on = (picking === "include" ? def.include_chat_ids : def.exclude_chat_ids).includes(c.id);
              return <li key={c.id}><label className="check-row"><input type="checkbox" checked={on} onChange={(e) => tick(c.id, e.target.checked)} /> <bdi>{chatTitle(c, t("chat.unnamed"), t("chat.saved"))}</bdi></label></li>;
            })}
          </ul>
        </div>
      ) : <>
        <label className="field-label" htmlFor="folder-name">{t("folders.name")}</label>
        <input id="folder-name" className="input" maxLength={48} autoFocus dir="auto" value={def.name} onChange={(e) => setDef({ ...def, name: e.target.value })}
          onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void save(); } }} />
        {def.name !== "" && !valid && <div className="field-error" role="alert">{t("folders.nameInvalid")}</div>}
        <div className="field-label">{t("folders.icon")}</div>
        <div className="folder-icons" role="radiogroup" aria-label={t("folders.icon")}>
          {FOLDER_ICONS.map((i) => (
            <button key={i} type="button" role="radio" className="ib" aria-checked={def.icon === i} aria-label={i} onClick={() => setDef({ ...def, icon: i })}><FolderIcon name={i} /></button>
          ))}
        </div>
        <h3 className="sch-sec">{t("folders.included")}</h3>
        <div className="field-label">{t("folders.everyKind")}</div>
        <Toggle label={t("folders.kindDm")} on={def.include_types.includes("dm")} onChange={(on) => setKind("dm", on)} />
        <Toggle label={t("folders.kindGroup")} on={def.include_types.includes("group")} onChange={(on) => setKind("group", on)} />
        <Toggle label={t("chat.saved")} on={def.include_types.includes("saved")} onChange={(on) => setKind("saved", on)} />
        <div className="field-label">{t("folders.specific")}</div>
        <ChatChips ids={def.include_chat_ids} onRemove={(id) => setDef({ ...def, include_chat_ids: def.include_chat_ids.filter((x) => x !== id) })} />
        <Button size="sm" variant="secondary" onClick={() => { setQuery(""); setPicking("include"); }}>{t("folders.addChats")}</Button>
        <h3 className="sch-sec">{t("folders.excluded")}</h3>
        <ChatChips ids={def.exclude_chat_ids} onRemove={(id) => setDef({ ...def, exclude_chat_ids: def.exclude_chat_ids.filter((x) => x !== id) })} />
        <Button size="sm" variant="secondary" onClick={() => { setQuery(""); setPicking("exclude"); }}>{t("folders.addChats")}</Button>
        <Toggle label={t("folders.hideMuted")} on={def.exclude_muted} onChange={(on) => setDef({ ...def, exclude_muted: on })} />
        <Toggle label={t("folders.hideRead")} on={def.exclude_read} onChange={(on) => setDef({ ...def, exclude_read: on })} />
        <Toggle label={t("folders.hideArchived")} on={def.exclude_archived} onChange={(on) => setDef({ ...def, exclude_archived: on })} />
      </>}
    </Dialog>
  );
}
