// The profile page: photo, name, username, phone, status and the own contact link.
import { useEffect, useState } from "react";
import { accountApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState, Me } from "../../ipc/types";
import { currentLang, errorKey, translate, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { toastState } from "../toast";
import { MyLink } from "../people";
import { PhotoPicker, StatusEditor, StatusLine, UsernameRow, activeStatus } from "../profile";
import { Button } from "../../ui/button";
import { Field } from "../../ui/pieces";
import { avatarTone, initials } from "../../ui/format";
import { fileUrl } from "../../ipc/helpers";
import { Card } from "./parts";

const arabicDigits = (s: string) =>
  s.replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660)).replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0));

/** An international number: "+" or "00" first, 7 to 15 digits after a leading "00". */
export function phoneLooksValid(text: string): boolean {
  const s = arabicDigits(text.trim());
  if (!s.startsWith("+") && !s.startsWith("00")) return false;
  if (!/^[0-9+\s().-]+$/.test(s)) return false;
  let digits = s.replace(/\D/g, "");
  if (digits.startsWith("00")) digits = digits.slice(2);
  return digits.length >= 7 && digits.length <= 15;
}

export const codePointLength = (s: string) => [...s].length;

function TextForm({ label, value, stored, maxLength, hint, placeholder, ltr, type, check, send, localError }: {
  label: string; value: string; stored: string; maxLength: number; hint?: string; placeholder?: string; ltr?: boolean; type?: string;
  check(text: string): boolean; send(text: string): Promise<unknown>; localError: string;
}) {
  const t = useTranslator();
  const [text, setText] = useState(value);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => { setText(value); }, [value]);
  const trimmed = text.trim();
  const save = () => {
    if (busy || trimmed === stored) return;
    if (!check(trimmed)) { setError(localError); return; }
    setBusy(true);
    send(trimmed).then((a) => {
      authState.now().apply(a as AuthState);
      toastState.now().show("ok", translate(currentLang(), "settings.saved"));
    }).catch((e) => {
      const code = errorCode(e);
      setError(code === "request.invalid" ? localError : code);
    }).finally(() => setBusy(false));
  };
  return (
    <form className="st-form st-inline-form" onSubmit={(e) => { e.preventDefault(); save(); }}>
      <Field label={label} value={text} maxLength={maxLength} hint={hint} placeholder={placeholder} ltr={ltr} type={type}
        error={error ? t(errorKey(error)) : undefined}
        onChange={(e) => { setText(e.target.value); setError(null); }} />
      <div><Button type="submit" variant="primary" busy={busy} disabled={trimmed === stored}>{t("settings.save")}</Button></div>
    </form>
  );
}

export function ProfilePage({ me }: { me: Me }) {
  const t = useTranslator();
  const [status, setStatus] = useState(false);
  const hasStatus = !!activeStatus(me.custom_status, Date.now());
  return (
    <>
      <Card>
        <div className="st-profile-head">
          <span className={me.photo ? "av av-lg av-photo st-profile-av" : "av av-lg st-profile-av"} data-tone={avatarTone(me.id)} aria-hidden="true">
            {me.photo ? <img src={fileUrl("g", me.photo.id)} alt="" /> : initials(me.display_name)}
          </span>
          <div className="st-profile-who">
            <div className="st-profile-name" dir="auto">{me.display_name}</div>
            <bdi dir="ltr" className="st-note">@{me.username}</bdi>
            <StatusLine person={me} className="st-profile-status" />
            <div className="st-profile-acts">
              <PhotoPicker kind="me" id={me.id} hasPhoto={!!me.photo} className="btn btn-secondary btn-sm" />
              <Button size="sm" onClick={() => setStatus(true)}>{t(hasStatus ? "status.change" : "status.set")}</Button>
            </div>
          </div>
        </div>
        <TextForm label={t("settings.displayName")} value={me.display_name} stored={me.display_name} maxLength={64}
          hint={t("settings.nameNote")} localError="user.display_name_invalid"
          check={(s) => codePointLength(s) >= 1 && codePointLength(s) <= 64} send={(s) => accountApi.setDisplayName(s)} />
        <UsernameRow me={me} />
        <TextForm label={t("settings.phone")} value={me.phone ?? ""} stored={me.phone ?? ""} maxLength={32} ltr type="tel"
          placeholder="+964 750 123 4567" hint={t("settings.phoneHint")} localError="user.phone_invalid"
          check={(s) => s === "" || phoneLooksValid(s)} send={(s) => accountApi.setPhone(s)} />
      </Card>
      <Card title={t("myLink.title")}><MyLink /></Card>
      <StatusEditor me={me} open={status} onClose={() => setStatus(false)} />
    </>
  );
}
