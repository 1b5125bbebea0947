// Privacy: who sees and reaches the user (or the last-seen switch), and link previews.
import { useState } from "react";
import { accountApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState, Me } from "../../ipc/types";
import { currentLang, errorKey, translate, useTranslator, type Key } from "../../i18n/i18n";
import { authState } from "../auth";
import { chatState } from "../chat";
import { toastState } from "../toast";
import { Card, SwitchRow } from "./parts";

type Audience = "everyone" | "contacts" | "nobody";
const LINK_PREVIEWS_KEY = "vy.sendLinkPreviews";

function readLinkPreviews(): boolean {
  try { return localStorage.getItem(LINK_PREVIEWS_KEY) !== "off"; } catch { return true; }
}
function writeLinkPreviews(on: boolean): void {
  try { if (on) localStorage.removeItem(LINK_PREVIEWS_KEY); else localStorage.setItem(LINK_PREVIEWS_KEY, "off"); } catch { /* this run only */ }
}

function failed(e: unknown): void {
  toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e))));
}

function forgetLastSeen(): void {
  chatState.now().forgetLastSeen();
}

export function PrivacyPage({ me }: { me: Me }) {
  const t = useTranslator();
  const [busy, setBusy] = useState<string | null>(null);
  const [previews, setPreviews] = useState(readLinkPreviews);
  const privacy = me.privacy as unknown as Record<string, string> | null | undefined;

  const setAudience = (key: string, value: string) => {
    if (!privacy || privacy[key] === value || busy) return;
    setBusy(key);
    accountApi.setPrivacy({ [key]: value }).then((a) => {
      authState.now().apply(a as AuthState);
      if (key === "last_seen") forgetLastSeen();
    }).catch(failed).finally(() => setBusy(null));
  };

  const row = (key: string, label: Key, choices: Audience[], note?: Key) => {
    const current = privacy![key] ?? "everyone";
    const options = choices.includes(current as Audience) ? choices : [...choices, current];
    return (
      <div className="st-row" key={key}>
        <div className="st-row-text">
          <label className="st-row-label" htmlFor={`pv-${key}`}>{t(label)}</label>
          {note && <span className="st-note">{t(note)}</span>}
        </div>
        <select id={`pv-${key}`} className="st-select" value={current} disabled={busy !== null}
          aria-busy={busy === key || undefined} onChange={(e) => setAudience(key, e.target.value)}>
          {options.map((o) => (
            <option key={o} value={o}>{["everyone", "contacts", "nobody"].includes(o) ? t(`privacy.level.${o}` as Key) : o}</option>
          ))}
        </select>
      </div>
    );
  };

  return (
    <>
      {privacy ? (
        <>
          <Card title={t("privacy.whoSees")}>
            <p className="st-note">{t("privacy.everyoneNote")}</p>
            {row("last_seen", "privacy.lastSeenOnline", ["everyone", "contacts", "nobody"], "privacy.lastSeenNote")}
            {row("photo", "privacy.photo", ["everyone", "contacts", "nobody"])}
            {row("phone", "privacy.phone", ["everyone", "contacts", "nobody"])}
          </Card>
          <Card title={t("privacy.whoReaches")}>
            {row("find", "privacy.find", ["everyone", "contacts"], "privacy.findNote")}
            {row("messages", "privacy.messages", ["everyone", "contacts"],
              privacy.messages === "contacts" ? "privacy.messagesContacts" : "privacy.messagesEveryone")}
          </Card>
        </>
      ) : (
        <Card>
          <SwitchRow label={t("privacy.lastSeen")} note={t(me.last_seen_visible ? "privacy.lastSeenOn" : "privacy.lastSeenOff")}
            checked={me.last_seen_visible} disabled={busy !== null}
            onChange={(on) => {
              setBusy("last_seen_visible");
              accountApi.setLastSeenVisible(on).then((a) => {
                authState.now().apply(a as AuthState);
                if (!on) forgetLastSeen();
              }).catch(failed).finally(() => setBusy(null));
            }} />
        </Card>
      )}
      <Card>
        <SwitchRow label={t("privacy.linkPreviews")} note={t(previews ? "privacy.linkPreviewsOn" : "privacy.linkPreviewsOff")}
          checked={previews} onChange={(on) => { writeLinkPreviews(on); setPreviews(on); }} />
      </Card>
    </>
  );
}
