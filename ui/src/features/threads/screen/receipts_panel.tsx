// Who read one message of a group chat and who has not yet, page by page.
import { useEffect, useRef, useState } from "react";
import { create } from "zustand";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Message } from "../../../ipc/types";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { listTime } from "../../../ui/format";
import { chatState } from "../../chat";
import { ownUserIdNow } from "../../people";
import { applyNewReaders, applyPage, emptyReceipts, type Tab } from "../parts/receipts";
import { storeFace } from "../../../ui/store";

export const receiptsStore = create<{ open: { chatId: string; message: Message; n: number } | null; show(chatId: string, m: Message): void; close(): void }>((set, get) => ({
  open: null,
  show: (chatId, message) => set({ open: { chatId, message, n: (get().open?.n ?? 0) + 1 } }),
  close: () => set({ open: null }),
}));

function Panel({ chatId, message }: { chatId: string; message: Message }) {
  const t = useTranslator();
  const lang = useLang();
  const details = chatState.use((s) => s.details[chatId]);
  const people = chatState.use((s) => s.people);
  const [tab, setTab] = useState<Tab>("read");
  const [view, setView] = useState(emptyReceipts);
  const [code, setCode] = useState<string | null>(null);
  const loading = useRef(false);
  const me = ownUserIdNow();
  const load = async (which: Tab, cursor: string | null) => {
    if (loading.current) return;
    loading.current = true;
    try {
      const page = await chatApi.receipts(message.id, { tab: which, cursor });
      setView((v) => applyPage(v, which, page, cursor === null));
    } catch (e) { setCode(errorCode(e)); } finally { loading.current = false; }
  };
  useEffect(() => { void load("read", null); /* eslint-disable-next-line react-hooks/exhaustive-deps */ }, [message.id]);
  // members whose read mark passes the message while the panel is open
  const readers = (details?.members ?? []).filter((m) => m.user.id !== me && m.last_read_seq >= message.seq).length;
  const lastReaders = useRef(readers);
  useEffect(() => {
    if (readers > lastReaders.current && (details?.members.length ?? 0) <= 100 && view.loaded.read) {
      chatApi.receipts(message.id, { tab: "read" }).then((p) => setView((v) => applyNewReaders(v, p))).catch(() => undefined);
    }
    lastReaders.current = readers;
  }, [readers, details, message.id, view.loaded.read]);
  const nameOf = (id: string) => details?.members.find((m) => m.user.id === id)?.user.display_name ?? people[id]?.display_name ?? t("chat.unknownPerson");
  const total = view.readTotal + view.notReadTotal;
  const pick = (next: Tab) => { setTab(next); if (!view.loaded[next]) void load(next, null); };
  const onScroll = (e: React.UIEvent<HTMLUListElement>) => {
    const el = e.currentTarget;
    if (el.scrollHeight - el.scrollTop - el.clientHeight <= 120 && view.cursor[tab]) void load(tab, view.cursor[tab]);
  };
  const rows = tab === "read" ? view.read.map((r) => ({ id: r.user_id, at: r.read_at })) : view.notRead.map((id) => ({ id, at: null }));
  return (
    <Dialog open onClose={() => receiptsStore.getState().close()} title={total ? t("readBy.of", { n: view.readTotal, total }) : t("receipts.title")}>
      {total > 0 && <div className="receipts-bar" aria-hidden="true"><span style={{ width: `${(100 * view.readTotal) / total}%` }} /></div>}
      {code ? <p className="empty" role="alert">{t(errorKey(code))}</p> : <>
        <div className="seg" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "read"} onClick={() => pick("read")}>{t("readBy.read")} {view.readTotal}</button>
          <button type="button" role="tab" aria-selected={tab === "not_read"} onClick={() => pick("not_read")}>{t("readBy.notYet")} {view.notReadTotal}</button>
        </div>
        {view.loaded[tab] && rows.length === 0 && <p className="empty">{t(tab === "read" ? "readBy.noneYet" : "readBy.everyone")}</p>}
        <ul className="receipts-list" onScroll={onScroll}>
          {rows.map((r) => (
            <li key={r.id} className="member-row" data-new={view.fresh.includes(r.id) ? "" : undefined}>
              <span className="member-main"><bdi>{nameOf(r.id)}</bdi></span>
              {r.at && <span className="hint">{listTime(r.at, lang, t("chat.yesterday"))}</span>}
            </li>
          ))}
        </ul>
      </>}
    </Dialog>
  );
}

/** The receipts panel, opened by "Who read it" on the user's own message. */
export function ReceiptsPanel() {
  const open = receiptsStore((s) => s.open);
  return open ? <Panel key={open.n} chatId={open.chatId} message={open.message} /> : null;
}
export const receiptsState = storeFace(receiptsStore);
