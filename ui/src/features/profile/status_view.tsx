// The custom status: the editor dialog, and the small displays beside names.
import { useEffect, useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { accountApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState, CustomStatus, Me } from "../../ipc/types";
import { errorKey, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { EmojiPicker } from "../composer";
import { Button } from "../../ui/button";
import { Dialog } from "../../ui/dialog";
import { Field } from "../../ui/pieces";
import { useClockUntil } from "../../ui/clock";
import { Check, ChevronDown, Smile, X } from "../../ui/icons";
import {
  activeStatus, clearAfterChoices, clearAfterKey, codePoints, kMaxStatusLength, quickPicks, statusChangeAt, statusExpiry, type ClearAfter,
} from "./status";
import "./profile.css";

type HasStatus = { custom_status?: CustomStatus | null };

export function StatusEmoji({ person, className }: { person: HasStatus; className?: string }) {
  const now = useClockUntil((t) => statusChangeAt(person.custom_status, t));
  const s = activeStatus(person.custom_status, now);
  if (!s?.emoji) return null;
  const label = [s.emoji, s.text].filter(Boolean).join(" ");
  return <span role="img" className={["status-emoji", className].filter(Boolean).join(" ")} aria-label={label} title={label}>{s.emoji}</span>;
}

export function StatusLine({ person, className }: { person: HasStatus; className?: string }) {
  const now = useClockUntil((t) => statusChangeAt(person.custom_status, t));
  const s = activeStatus(person.custom_status, now);
  if (!s) return null;
  return (
    <span className={["status-line", className].filter(Boolean).join(" ")}>
      {s.emoji && <span aria-hidden="true" className="status-line-emoji">{s.emoji}</span>}
      {s.text && <span className="status-line-text" dir="auto">{s.text}</span>}
    </span>
  );
}

/** The entry of an account menu, and clearing straight from it. */
export async function clearStatus(): Promise<void> {
  authState.now().apply(await accountApi.setStatus(null) as AuthState);
}

export function StatusEditor({ me, open, onClose }: { me: Me; open: boolean; onClose(): void }) {
  const t = useTranslator();
  const [emoji, setEmoji] = useState("");
  const [text, setText] = useState("");
  const [after, setAfter] = useState<ClearAfter>("never");
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState<"save" | "clear" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const active = activeStatus(me.custom_status, Date.now());

  useEffect(() => {
    if (!open) return;
    const s = activeStatus(me.custom_status, Date.now());
    setEmoji(s?.emoji ?? ""); setText(s?.text ?? ""); setAfter("never"); setError(null); setPicking(false);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const trimmed = text.trim();
  const length = codePoints(trimmed);
  const tooLong = length > kMaxStatusLength;
  const empty = !emoji && trimmed === "";

  const call = (kind: "save" | "clear", status: CustomStatus | null) => {
    setError(null);
    setBusy(kind);
    accountApi.setStatus(status as never).then((a) => {
      authState.now().apply(a as AuthState);
      onClose();
    }).catch((e) => setError(errorCode(e))).finally(() => setBusy(null));
  };
  const save = () => {
    if (busy) return;
    if (empty) { setError("status.empty"); return; }
    if (tooLong) { setError("status.text_too_long"); return; }
    call("save", { emoji: emoji || null, text: trimmed || null, expires_at: statusExpiry(after) });
  };

  return (
    <Dialog open={open} onClose={() => { if (!busy) onClose(); }} title={t("status.title")}
      footer={<>
        {active && <Button className="status-clear" busy={busy === "clear"} disabled={!!busy} onClick={() => call("clear", null)}>{t("status.clear")}</Button>}
        <Button disabled={!!busy} onClick={onClose}>{t("common.cancel")}</Button>
        <Button variant="primary" busy={busy === "save"} disabled={!!busy || empty} onClick={save}>{t("status.save")}</Button>
      </>}>
      <form className="status-form" onSubmit={(e) => { e.preventDefault(); save(); }}>
        <div className="status-row">
          <div className="status-emoji-wrap">
            <button type="button" className="status-emoji-btn" aria-expanded={picking}
              aria-label={emoji ? t("status.emojiChange", { emoji }) : t("status.emojiPick")} onClick={() => setPicking(!picking)}>
              {emoji || <Smile size={20} />}
            </button>
          </div>
          <Field label={t("status.text")} placeholder={t("status.placeholder")} value={text} autoFocus className="status-text"
            invalid={tooLong}
            hint={tooLong ? undefined : t("status.left", { n: kMaxStatusLength - length })}
            error={error ? t(errorKey(error)) : undefined}
            onChange={(e) => { setText(e.target.value); setError(null); }}
            trailing={(emoji || text) ? (
              <button type="button" className="ib ib-sm" aria-label={t("status.empty")} onClick={() => { setEmoji(""); setText(""); }}><X size={16} /></button>
            ) : undefined} />
        </div>
        {picking && (
          <div className="status-emoji-pop">
            <EmojiPicker onPick={(e) => { setEmoji(e); setError(null); setPicking(false); }} onClose={() => setPicking(false)} />
          </div>
        )}
        <div role="group" aria-label={t("status.picks")} className="status-picks">
          <div className="st-group-title">{t("status.picks")}</div>
          {quickPicks.map((p) => (
            <button key={p.key} type="button" className="status-pick"
              onClick={() => { setEmoji(p.emoji); setText(t(`status.pick.${p.key}`)); setAfter(p.after); setError(null); }}>
              <span aria-hidden="true">{p.emoji}</span> <span>{t(`status.pick.${p.key}`)}</span>
              <span className="st-note"> {t(clearAfterKey(p.after))}</span>
            </button>
          ))}
        </div>
        <div className="field">
          <span className="field-label" id="status-after">{t("status.clearAfter")}</span>
          <Menu.Root>
            <Menu.Trigger asChild>
              <button type="button" className="btn btn-secondary status-after" aria-labelledby="status-after status-after-value">
                <span id="status-after-value">{t(clearAfterKey(after))}</span> <ChevronDown size={16} />
              </button>
            </Menu.Trigger>
            <Menu.Portal>
              <Menu.Content className="menu-popup" align="start" sideOffset={4}>
                {clearAfterChoices.map((c) => (
                  <Menu.Item key={c} className="menu-item" onSelect={() => setAfter(c)}>
                    <span className="menu-tick">{c === after && <Check size={16} />}</span>{t(clearAfterKey(c))}
                  </Menu.Item>
                ))}
              </Menu.Content>
            </Menu.Portal>
          </Menu.Root>
        </div>
      </form>
    </Dialog>
  );
}
