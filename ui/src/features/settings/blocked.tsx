// The blocked people, each with its unblocking.
import { useEffect, useState } from "react";
import { chatApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { currentLang, errorKey, translate, useLang, useTranslator } from "../../i18n/i18n";
import { chatState } from "../chat";
import { toastState } from "../toast";
import { Button } from "../../ui/button";
import { avatarTone, initials } from "../../ui/format";
import { Card } from "./parts";

export function BlockedPage() {
  const t = useTranslator();
  const lang = useLang();
  const blocks = chatState.use((s) => s.blocks);
  const [busy, setBusy] = useState<string | null>(null);
  // The list arrives with each connection; ask once in case this page came first.
  useEffect(() => {
    if (chatState.now().blocks) return;
    chatApi.blocks().then((items) => {
      if (items && !chatState.now().blocks) chatState.now().apply({ kind: "blocks", items } as never);
    }).catch(() => undefined);
  }, []);
  const since = (iso: string) => {
    const d = new Date(iso);
    return Number.isNaN(d.getTime()) ? "" : new Intl.DateTimeFormat(lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB",
      { day: "numeric", month: "short", year: "numeric" }).format(d);
  };
  const unblock = (id: string, name: string) => {
    setBusy(id);
    chatApi.unblock(id).then(() => toastState.now().show("ok", translate(currentLang(), "block.undone", { name })))
      .catch((e) => toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e)))))
      .finally(() => setBusy(null));
  };
  return (
    <>
      <p className="st-note st-page-note">{t("blocked.note")}</p>
      {blocks && (
        <Card>
          {blocks.length === 0 ? <p className="st-note">{t("blocked.empty")}</p> : (
            <ul className="st-list">
              {blocks.map((b) => (
                <li key={b.user.id} className="st-row st-blocked">
                  <span className="av av-sm" data-tone={avatarTone(b.user.id)} aria-hidden="true">{initials(b.user.display_name)}</span>
                  <div className="st-row-text">
                    <span className="st-row-label" dir="auto">{b.user.display_name}</span>
                    <bdi dir="ltr" className="st-note">@{b.user.username}</bdi>
                    <span className="st-note">{t("blocked.since", { date: since(b.blocked_at) })}</span>
                  </div>
                  <Button size="sm" busy={busy === b.user.id} disabled={busy !== null && busy !== b.user.id}
                    onClick={() => unblock(b.user.id, b.user.display_name)}>{t("blocked.unblock")}</Button>
                </li>
              ))}
            </ul>
          )}
        </Card>
      )}
    </>
  );
}
