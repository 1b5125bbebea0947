// Notifications: whether, what and when the OS notifications show, pauses and quiet
// hours. The tray's pause item changes the same record and announces it.
import { useEffect, useState } from "react";
import { notifyApi } from "../../ipc/api";
import { listen } from "../../ipc/bridge";
import { translate, useLang, useTranslator, type Language } from "../../i18n/i18n";
import { currentProductName } from "../../i18n/edition";
import { useClock } from "../../ui/clock";
import { Button } from "../../ui/button";
import { Card, RadioGroup, SwitchRow } from "./parts";
import { usePrefsCopy } from "./prefs_copy";
import { formatMinutes, isPaused, parseTime, pauseEnd, PAUSE_NO_END, type PauseChoice } from "./time";

export interface NotifyPrefs {
  desktop: boolean;
  mode: "all" | "direct_and_mentions" | "nothing";
  sound: boolean;
  show: "nothing" | "sender" | "message";
  paused_until: number | null;
  quiet: boolean;
  quiet_from: number;
  quiet_to: number;
}

export function isNotifyPrefs(v: unknown): v is NotifyPrefs {
  const o = v as NotifyPrefs | null;
  return !!o && typeof o.desktop === "boolean" && typeof o.mode === "string" && typeof o.show === "string" &&
    typeof o.sound === "boolean" && typeof o.quiet === "boolean" && typeof o.quiet_from === "number" && typeof o.quiet_to === "number";
}

/** "Paused until 14:30", "… tomorrow at 08:00", a weekday, or the date. */
export function pausedLabel(until: number, now: Date, lang: Language): string {
  if (until >= PAUSE_NO_END) return translate(lang, "pause.on");
  const end = new Date(until * 1000);
  const locale = lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB";
  const time = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(end);
  const day0 = new Date(now); day0.setHours(0, 0, 0, 0);
  const dayEnd = new Date(end); dayEnd.setHours(0, 0, 0, 0);
  const days = Math.round((dayEnd.getTime() - day0.getTime()) / 86_400_000);
  if (days <= 0) return translate(lang, "pause.until", { when: time });
  let day: string;
  if (days === 1) day = translate(lang, "mute.tomorrow");
  else if (days < 7) day = new Intl.DateTimeFormat(locale, { weekday: "long" }).format(end);
  else day = new Intl.DateTimeFormat(locale, end.getFullYear() === now.getFullYear()
    ? { day: "numeric", month: "long" } : { day: "numeric", month: "long", year: "numeric" }).format(end);
  return translate(lang, "pause.until", { when: translate(lang, "schedule.dayAt", { day, time }) });
}

function TimeField({ label, minutes, disabled, onCommit }: {
  label: string; minutes: number; disabled?: boolean; onCommit(m: number): void;
}) {
  const t = useTranslator();
  const [text, setText] = useState(formatMinutes(minutes));
  const [bad, setBad] = useState(false);
  useEffect(() => { setText(formatMinutes(minutes)); setBad(false); }, [minutes]);
  const commit = () => {
    const m = parseTime(text);
    if (m === null) { setBad(true); return; }
    setBad(false);
    setText(formatMinutes(m));
    if (m !== minutes) onCommit(m);
  };
  return (
    <label className="st-time">
      <span className="st-row-label">{label}</span>
      <input
        className="input-plain ltr-value"
        dir="ltr"
        inputMode="numeric"
        maxLength={5}
        value={text}
        disabled={disabled}
        aria-invalid={bad || undefined}
        onChange={(e) => setText(e.target.value.replace(/[^0-9:.]/g, ""))}
        onBlur={commit}
        onKeyDown={(e) => { if (e.key === "Enter") commit(); }}
      />
      {bad && <span className="field-error" role="alert">{t("schedule.problem.invalid")}</span>}
    </label>
  );
}

export function NotificationsPage() {
  const t = useTranslator();
  const lang = useLang();
  const now = useClock();
  const { prefs, change, replace } = usePrefsCopy(notifyApi.prefs, isNotifyPrefs, notifyApi.setPrefs, "settings.notifyFailed");
  const [menu, setMenu] = useState(false);

  // The tray's pause item changes the same record and announces it.
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    listen("vy://notify-prefs", (p) => { if (isNotifyPrefs(p)) replace(p); })
      .then((u) => { if (gone) u(); else off = u; }).catch(() => undefined);
    return () => { gone = true; off?.(); };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (!prefs) return null;
  const off = !prefs.desktop;
  const quietOff = off || prefs.mode === "nothing";
  const paused = isPaused(prefs.paused_until, now);
  const showNotes = { nothing: t("settings.showNothingNote"), sender: t("settings.showSenderNote"), message: t("settings.showMessageNote") };
  const product = currentProductName(lang);
  const choices: { id: PauseChoice; key: "pause.hour" | "pause.three" | "pause.morning" | "pause.forever" }[] = [
    { id: "hour", key: "pause.hour" }, { id: "three", key: "pause.three" }, { id: "morning", key: "pause.morning" }, { id: "forever", key: "pause.forever" },
  ];
  return (
    <>
      <Card>
        <SwitchRow label={t("settings.desktop")} note={t("settings.desktopNote")} checked={prefs.desktop} onChange={(v) => change({ desktop: v })} />
        <div className="st-preview" aria-label={t("settings.preview")}>
          <div className="st-preview-label">{t("settings.preview")}</div>
          <div className="st-toast">
            <div className="st-toast-head">
              <strong>{prefs.show === "nothing" ? product : t("settings.sampleGroup")}</strong>
              <span className="st-note">{t("settings.now")}</span>
            </div>
            <div>{prefs.show === "message" ? t("settings.sampleText") : t("notify.body")}</div>
          </div>
          <div className="st-note">{showNotes[prefs.show]}</div>
        </div>
      </Card>
      <Card>
        <RadioGroup label={t("settings.show")} value={prefs.show} disabled={off} onChange={(v) => change({ show: v })} options={[
          { value: "nothing", label: t("settings.showNothing") },
          { value: "sender", label: t("settings.showSender") },
          { value: "message", label: t("settings.showMessage") },
        ]} />
      </Card>
      <Card>
        <RadioGroup label={t("settings.notifyWhen")} value={prefs.mode} disabled={off} onChange={(v) => change({ mode: v })} options={[
          { value: "all", label: t("settings.modeAll"), note: t("settings.modeAllNote") },
          { value: "direct_and_mentions", label: t("settings.modeSome"), note: t("settings.modeSomeNote") },
          { value: "nothing", label: t("settings.modeNone"), note: t("settings.modeNoneNote") },
        ]} />
      </Card>
      <Card title={t("pause.title")}>
        {paused ? (
          <div className="st-row" data-disabled={quietOff ? "" : undefined}>
            <div className="st-row-text"><span className="st-row-label">{pausedLabel(prefs.paused_until!, new Date(now), lang)}</span></div>
            <Button size="sm" disabled={quietOff} onClick={() => change({ paused_until: null })}>{t("pause.resume")}</Button>
          </div>
        ) : (
          <div className="st-row" data-disabled={quietOff ? "" : undefined}>
            <div className="st-row-text">
              <span className="st-row-label">{t("pause.label")}</span>
              <span className="st-note">{t("pause.note")}</span>
            </div>
            <div className="st-menu-anchor">
              <Button size="sm" disabled={quietOff} aria-expanded={menu} aria-haspopup="menu" onClick={() => setMenu((m) => !m)}>{t("pause.pause")}</Button>
              {menu && (
                <div className="st-menu" role="menu">
                  {choices.map((c) => (
                    <button key={c.id} type="button" role="menuitem" className="st-menu-item"
                      onClick={() => { setMenu(false); change({ paused_until: pauseEnd(c.id) }); }}>{t(c.key)}</button>
                  ))}
                </div>
              )}
            </div>
          </div>
        )}
        <SwitchRow label={t("quiet.label")} note={t("quiet.note")} checked={prefs.quiet} disabled={quietOff} onChange={(v) => change({ quiet: v })} />
        {prefs.quiet && (
          <div className="st-times">
            <TimeField label={t("quiet.from")} minutes={prefs.quiet_from} disabled={quietOff} onCommit={(m) => change({ quiet_from: m })} />
            <TimeField label={t("quiet.to")} minutes={prefs.quiet_to} disabled={quietOff} onCommit={(m) => change({ quiet_to: m })} />
          </div>
        )}
      </Card>
      <Card>
        <SwitchRow label={t("settings.sound")} checked={prefs.sound} disabled={quietOff} onChange={(v) => change({ sound: v })} />
      </Card>
    </>
  );
}
