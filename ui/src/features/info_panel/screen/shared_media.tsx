// The info panel's shared content of a chat, one kind at a time: photos and videos,
// files, voice messages and links, page by page; a click shows the message in the chat.
import { useEffect, useState } from "react";
import type { Message } from "../../../ipc/types";
import type { SharedKind } from "../../../ipc/contract.gen";
import { chatApi } from "../../../ipc/api";
import { fileUrl } from "../../../ipc/helpers";
import { useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { formatDuration, formatSize, listTime, shownName } from "../../../ui/format";
import { FileText, Link2, Mic } from "../../../ui/icons";
import { searchState } from "../../search";
import { attachmentsOf, isInlinePicture } from "../../media";

const KINDS: [SharedKind, Key][] = [["media", "shared.media"], ["files", "shared.files"], ["voice", "shared.voice"], ["links", "shared.links"]];

interface Page { kind: SharedKind; items: Message[]; more: boolean; busy: boolean; failed: boolean }

export function SharedMedia({ conversationId }: { conversationId: string }) {
  const t = useTranslator();
  const lang = useLang();
  const [kind, setKind] = useState<SharedKind>("media");
  const [page, setPage] = useState<Page>({ kind, items: [], more: false, busy: true, failed: false });

  const load = (k: SharedKind, before: number | null, prev: Message[]) => {
    setPage({ kind: k, items: prev, more: false, busy: true, failed: false });
    let gone = false;
    (chatApi.shared(conversationId, k, before) as Promise<{ items: Message[]; has_more: boolean } | null>).then(
      (r) => { if (!gone) setPage({ kind: k, items: [...prev, ...(r?.items ?? [])], more: !!r?.has_more, busy: false, failed: false }); },
      () => { if (!gone) setPage({ kind: k, items: prev, more: false, busy: false, failed: true }); },
    );
    return () => { gone = true; };
  };
  useEffect(() => load(kind, null, []), [conversationId, kind]); // eslint-disable-line react-hooks/exhaustive-deps

  const show = (m: Message) => searchState.now().showMessage(m.conversation_id, m.seq, m.thread_root_id && !m.also_in_chat ? m.thread_root_id : null);
  const when = (m: Message) => listTime(m.created_at, lang, t("chat.yesterday"));
  const items = page.kind === kind ? page.items : [];
  return (
    <section className="info-sec" data-testid="shared-media">
      <h3 className="info-sec-title">{t("shared.title")}</h3>
      <div className="seg shared-tabs" role="tablist">
        {KINDS.map(([k, key]) => (
          <button key={k} type="button" role="tab" aria-selected={k === kind} aria-pressed={k === kind} onClick={() => setKind(k)}>{t(key)}</button>
        ))}
      </div>
      {kind === "media" ? (
        <div className="shared-grid">
          {items.flatMap((m) => attachmentsOf(m).map((a) => (
            <button key={a.id} type="button" className="shared-tile" aria-label={shownName(a.filename)} onClick={() => show(m)}>
              {a.has_thumb ? <img src={fileUrl("t", a.id)} alt="" loading="lazy" />
                : isInlinePicture(a) ? <img src={fileUrl("a", a.id)} alt="" loading="lazy" />
                : a.preview ? <img src={`data:image/jpeg;base64,${a.preview}`} alt="" /> : <span className="shared-tile-name ell">{shownName(a.filename)}</span>}
            </button>
          )))}
        </div>
      ) : (
        <ul className="shared-list">
          {items.map((m) => (
            <li key={m.id}>
              <button type="button" className="shared-row" onClick={() => show(m)}>
                {kind === "links" ? <Link2 size={18} /> : kind === "voice" ? <Mic size={18} /> : <FileText size={18} />}
                <span className="shared-row-main">
                  <span className="ell" dir="auto">{kind === "links" ? (m.link_preview?.title || m.links[0] || m.body) : (attachmentsOf(m)[0] ? shownName(attachmentsOf(m)[0].filename) : m.body)}</span>
                  <span className="shared-row-sub ell">
                    {kind === "links" ? m.links[0] ?? ""
                      : kind === "voice" ? formatDuration(attachmentsOf(m)[0]?.duration_ms ?? 0)
                      : formatSize(attachmentsOf(m)[0]?.size_bytes ?? 0)} · {when(m)}
                  </span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {!page.busy && !page.failed && !items.length && <p className="hint">{t("shared.none")}</p>}
      {page.failed && <p className="hint" role="alert">{t("shared.failed")}</p>}
      {page.more && !page.busy && (
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => load(kind, items[items.length - 1]?.seq ?? null, items)}>{t("shared.more")}</button>
      )}
    </section>
  );
}
