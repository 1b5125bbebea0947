// The sticker studio, the "stickers" page of the settings: my packs, the packs of my
// picker in order, the search for shared packs, and the dialogs that make, import,
// edit and delete packs. It keeps no sticker data of its own: every change comes back
// as a new library in the "stickers" event.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslator, errorKey } from "../../../i18n/i18n";
import { counted } from "../../../ui/counts";
import { stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { Button } from "../../../ui/button";
import { ConfirmDialog, Dialog } from "../../../ui/dialog";
import { Field } from "../../../ui/pieces";
import { ArrowDown, ArrowUp, Plus, Trash2, X } from "../../../ui/icons";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { stickerRefOf } from "../parts/refs";
import { StickerView } from "../screen/sticker_view";
import { ImportDialog } from "./import_dialog";
import { PackEditor } from "./pack_editor";
import { StudioSwitch } from "./studio_switch";
import { MAX_TITLE, librarySides, moved, titleOk, type Pack } from "./records";
import "./studio.css";

const SEARCH_DELAY = 250;

function Thumb({ pack, size }: { pack: Pack; size: number }) {
  const t = useTranslator();
  const first = pack.stickers[0];
  if (!first) return <span className="stk-thumb" style={{ width: size, height: size }} />;
  return (
    <span className="stk-thumb" style={{ width: size, height: size }}>
      <StickerView src={stickerRefOf(first)} size={size} play="hover" label={first.emoji ? t("stickers.a11y", { emoji: first.emoji }) : t("stickers.a11yPlain")} />
    </span>
  );
}

function NewPackDialog({ onClose, onMade }: { onClose(): void; onMade(id: string): void }) {
  const t = useTranslator();
  const [title, setTitle] = useState("");
  const [shared, setShared] = useState(false);
  const [busy, setBusy] = useState(false);
  const ok = titleOk(title) && !busy;
  const create = async () => {
    if (!ok) return;
    setBusy(true);
    try {
      const pack = (await stickersApi.createPack(title.trim(), shared ? "shared" : "private")) as unknown as Pack;
      onMade(pack.id);
    } catch (e) {
      toastState.now().show("error", t(errorKey(errorCode(e))));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open onClose={onClose} title={t("stickers.newPack")}
      footer={<Button variant="primary" busy={busy} disabled={!ok} onClick={create}>{t("stickers.create")}</Button>}>
      <form className="stk-form" onSubmit={(e) => { e.preventDefault(); void create(); }}>
        <Field label={t("stickers.packTitle")} autoFocus maxLength={MAX_TITLE} value={title} onChange={(e) => setTitle(e.target.value)} />
        <StudioSwitch label={t("stickers.shareLabel")} note={t("stickers.shareNote")} checked={shared} onChange={setShared} />
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}

function FindPacks({ picker }: { picker: Set<string> }) {
  const t = useTranslator();
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<Pack[]>([]);
  const asked = useRef(0);
  const fail = (e: unknown) => toastState.now().show("error", t(errorKey(errorCode(e))));

  useEffect(() => {
    const n = ++asked.current;
    const q = query.trim();
    const timer = setTimeout(() => {
      stickersApi.browse(q || null).then(
        (packs) => { if (n === asked.current) setFound(packs as unknown as Pack[]); },
        () => { if (n === asked.current) setFound([]); },
      );
    }, q ? SEARCH_DELAY : 0);
    return () => clearTimeout(timer);
  }, [query]);

  return (
    <section className="stk-section" aria-labelledby="stk-find">
      <h3 id="stk-find" className="stk-h">{t("stickers.findPacks")}</h3>
      <Field label={t("stickers.findPacks")} className="stk-search" placeholder={t("stickers.findPlaceholder")} value={query}
        onChange={(e) => setQuery(e.target.value)} />
      {found.length === 0 ? (
        <p className="st-note">{query.trim() ? t("stickers.findNone") : t("stickers.findEmpty")}</p>
      ) : (
        <ul className="stk-rows">
          {found.map((p) => (
            <li key={p.id} className="stk-row">
              <span className="stk-previews">
                {p.stickers.slice(0, 4).map((s) => (
                  <StickerView key={s.id} src={stickerRefOf(s)} size={36} play="hover" label={s.emoji ? t("stickers.a11y", { emoji: s.emoji }) : t("stickers.a11yPlain")} />
                ))}
              </span>
              <span className="stk-row-text">
                <span className="stk-row-title" dir="auto">{p.title}</span>
                <span className="st-note">{counted(t, p.sticker_count, "stickers.countOne", "stickers.count")}{p.company ? ` · ${t("stickers.company")}` : ""}</span>
              </span>
              {p.company ? <span className="st-note">{t("stickers.forEveryone")}</span>
                : picker.has(p.id)
                  ? <Button size="sm" onClick={() => stickersApi.setAdded(p.id, false).catch(fail)}>{t("stickers.remove")}</Button>
                  : <Button size="sm" variant="primary" onClick={() => stickersApi.setAdded(p.id, true).catch(fail)}>{t("stickers.addPack")}</Button>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function StickerStudioPage({ me }: { me: string }) {
  const t = useTranslator();
  const library = chatState.use((s) => s.stickers);
  const [dialog, setDialog] = useState<"new" | "import" | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Pack | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const fail = (e: unknown) => toastState.now().show("error", t(errorKey(errorCode(e))));

  useEffect(() => { stickersApi.refresh().catch(() => {}); }, []);
  const packs = useMemo(() => (library?.packs ?? []) as unknown as Pack[], [library]);
  const picker = useMemo(() => library?.picker ?? [], [library]);
  const { byId, mine, inPicker } = useMemo(() => librarySides(packs, picker, me), [packs, picker, me]);
  const edited = editing ? byId.get(editing) : undefined;

  const reorder = (i: number, by: number) => {
    stickersApi.reorder(moved(inPicker.map((p) => p.id), i, by)).catch(fail);
  };
  const remove = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    try {
      await stickersApi.deletePack(deleting.id);
      toastState.now().show("ok", t("stickers.packDeleted"));
    } catch (e) {
      fail(e);
    } finally {
      setDeleteBusy(false);
      setDeleting(null);
    }
  };

  return (
    <div className="stk-page">
      <p className="st-note">{t("stickers.note")}</p>

      <section className="stk-section" aria-labelledby="stk-mine">
        <div className="stk-head">
          <h3 id="stk-mine" className="stk-h">{t("stickers.myPacks")}</h3>
          <Button size="sm" onClick={() => setDialog("import")}>{t("stickers.import")}</Button>
          <Button size="sm" variant="primary" onClick={() => setDialog("new")}><Plus size={16} /> {t("stickers.newPack")}</Button>
        </div>
        {mine.length === 0 ? <p className="st-note">{t("stickers.noPacks")}</p> : (
          <ul className="stk-rows">
            {mine.map((p) => (
              <li key={p.id} className="stk-row">
                <Thumb pack={p} size={40} />
                <span className="stk-row-text">
                  <span className="stk-row-title" dir="auto">{p.title}</span>
                  <span className="st-note">
                    {counted(t, p.sticker_count, "stickers.countOne", "stickers.count")} · {p.visibility === "shared" ? t("stickers.shared") : t("stickers.private")}
                    {p.company ? ` · ${t("stickers.company")}` : ""}
                  </span>
                </span>
                <Button size="sm" onClick={() => setEditing(p.id)}>{t("stickers.edit")}</Button>
                <button type="button" className="ib" aria-label={t("stickers.deletePackName", { name: p.title })} onClick={() => setDeleting(p)}>
                  <Trash2 size={16} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="stk-section" aria-labelledby="stk-picker">
        <h3 id="stk-picker" className="stk-h">{t("stickers.inPicker")}</h3>
        {inPicker.length === 0 ? <p className="st-note">{t("stickers.pickerEmpty")}</p> : (
          <ul className="stk-rows">
            {inPicker.map((p, i) => (
              <li key={p.id} className="stk-row">
                <Thumb pack={p} size={40} />
                <span className="stk-row-text"><span className="stk-row-title" dir="auto">{p.title}</span></span>
                <button type="button" className="ib" disabled={i === 0} aria-label={t("stickers.moveUp", { name: p.title })} onClick={() => reorder(i, -1)}><ArrowUp size={16} /></button>
                <button type="button" className="ib" disabled={i === inPicker.length - 1} aria-label={t("stickers.moveDown", { name: p.title })} onClick={() => reorder(i, 1)}><ArrowDown size={16} /></button>
                {!p.company && (
                  <button type="button" className="ib" aria-label={t("stickers.removeFromPicker", { name: p.title })}
                    onClick={() => stickersApi.setAdded(p.id, false).catch(fail)}><X size={16} /></button>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>

      <FindPacks picker={new Set(inPicker.map((p) => p.id))} />

      {dialog === "new" && <NewPackDialog onClose={() => setDialog(null)} onMade={(id) => { setDialog(null); setEditing(id); }} />}
      {dialog === "import" && <ImportDialog onClose={() => setDialog(null)} onImported={(p) => { setDialog(null); setEditing(p.id); }} />}
      {edited && <PackEditor pack={edited} onClose={() => setEditing(null)} />}
      <ConfirmDialog open={deleting !== null} onClose={() => setDeleting(null)} busy={deleteBusy}
        title={deleting ? t("stickers.deletePackName", { name: deleting.title }) : ""}
        body={t("stickers.deletePackBody")} confirmLabel={t("common.delete")} onConfirm={remove} />
    </div>
  );
}
