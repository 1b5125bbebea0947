import "../scheduled.css";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { CalendarClock, CalendarDays, ChevronLeft, ChevronRight, Clock, Sunrise, Sunset } from "../../../ui/icons";
import {
  COMMON_TIMES, addDays, atMinutes, clockText, dayLabel, defaultScheduleTime, formatter, monthRows, parseClock,
  quickPicks, sameDay, scheduleProblem, startOfDay, weekStart, type Lang, type QuickKey,
} from "../parts/time";

const QUICK_ICONS: Record<QuickKey, typeof Clock> = { inHour: Clock, evening: Sunset, tomorrow: Sunrise, monday: CalendarDays };

export function useDayAt(): (m: Date, now?: Date) => string {
  const t = useTranslator();
  const lang = useLang() as Lang;
  return (m, now = new Date()) => t("schedule.dayAt", {
    day: dayLabel(m, lang, { today: t("chat.today"), tomorrow: t("schedule.tomorrow") }, now), time: clockText(m),
  });
}

export interface MonthGridProps { lang: Lang; value: Date; onChange(d: Date): void; min: Date; max: Date }

export function MonthGrid({ lang, value, onChange, min, max }: MonthGridProps) {
  const t = useTranslator();
  const [shown, setShown] = useState(() => new Date(value.getFullYear(), value.getMonth(), 1));
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => { setShown(new Date(value.getFullYear(), value.getMonth(), 1)); }, [value]);
  const y = shown.getFullYear(), mo = shown.getMonth();
  const start = weekStart(lang);
  const rows = monthRows(y, mo, start);
  const lo = startOfDay(min).getTime(), hi = startOfDay(max).getTime();
  const inRange = (d: Date) => { const x = startOfDay(d).getTime(); return x >= lo && x <= hi; };
  const prevOk = new Date(y, mo, 0).getTime() >= lo;
  const nextOk = new Date(y, mo + 1, 1).getTime() <= hi;
  const rtl = lang === "ar";
  const today = new Date();
  const valueHere = value.getFullYear() === y && value.getMonth() === mo;
  const firstSelectable = rows.flat().find((d) => d !== null && inRange(new Date(y, mo, d)));
  const tabDay = valueHere ? value.getDate() : firstSelectable;
  const wd = Array.from({ length: 7 }, (_, i) => new Date(2024, 0, 7 + ((start + i) % 7))); // 2024-01-07 is a Sunday
  const move = (d: Date) => {
    if (!inRange(d)) return;
    onChange(startOfDay(d));
    requestAnimationFrame(() => grid.current?.querySelector<HTMLButtonElement>("[aria-pressed='true']")?.focus());
  };
  const onKey = (e: KeyboardEvent) => {
    const step: Record<string, number> = { ArrowRight: rtl ? -1 : 1, ArrowLeft: rtl ? 1 : -1, ArrowDown: 7, ArrowUp: -7 };
    if (e.key in step) { e.preventDefault(); move(addDays(value, step[e.key])); return; }
    if (e.key === "PageDown" || e.key === "PageUp") {
      e.preventDefault();
      const dir = e.key === "PageDown" ? 1 : -1;
      let d = new Date(value.getFullYear(), value.getMonth() + dir, Math.min(value.getDate(), 28));
      if (startOfDay(d).getTime() < lo) d = startOfDay(min);
      if (startOfDay(d).getTime() > hi) d = startOfDay(max);
      move(d);
    }
  };
  return (
    <div className="cal">
      <div className="cal-head">
        <button type="button" className="ib" aria-label={t("schedule.prevMonth")} disabled={!prevOk} onClick={() => setShown(new Date(y, mo - 1, 1))}>
          <ChevronLeft size={18} className="flip" />
        </button>
        <span className="cal-month" aria-live="polite">{formatter(lang, { month: "long", year: "numeric" }).format(shown)}</span>
        <button type="button" className="ib" aria-label={t("schedule.nextMonth")} disabled={!nextOk} onClick={() => setShown(new Date(y, mo + 1, 1))}>
          <ChevronRight size={18} className="flip" />
        </button>
      </div>
      <div className="cal-grid" role="grid" ref={grid} onKeyDown={onKey}>
        <div className="cal-row" role="row">
          {wd.map((d, i) => <span key={i} className="cal-wd" role="columnheader" aria-label={formatter(lang, { weekday: "long" }).format(d)}>{formatter(lang, { weekday: "narrow" }).format(d)}</span>)}
        </div>
        {rows.map((r, i) => (
          <div key={i} className="cal-row" role="row">
            {r.map((d, j) => {
              if (d === null) return <span key={j} className="cal-day" role="gridcell" />;
              const date = new Date(y, mo, d);
              return (
                <span key={j} role="gridcell">
                  <button
                    type="button" className="cal-day" tabIndex={d === tabDay ? 0 : -1}
                    aria-label={formatter(lang, { weekday: "long", day: "numeric", month: "long", year: "numeric" }).format(date)}
                    aria-current={sameDay(date, today) ? "date" : undefined}
                    aria-pressed={sameDay(date, value)} disabled={!inRange(date)} onClick={() => onChange(date)}
                  >{d}</button>
                </span>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

export interface SchedulePickerProps { open: boolean; onClose(): void; onPick(iso: string): Promise<unknown>; current: string | null; reminder: boolean }

export function SchedulePicker({ open, onClose, onPick, current, reminder }: SchedulePickerProps) {
  const t = useTranslator();
  const lang = useLang() as Lang;
  const dayAt = useDayAt();
  const [openedAt, setOpenedAt] = useState(() => new Date());
  const [day, setDay] = useState(() => startOfDay(new Date()));
  const [field, setField] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    const now = new Date();
    const first = current && !Number.isNaN(Date.parse(current)) ? new Date(current) : defaultScheduleTime(now);
    setOpenedAt(now); setDay(startOfDay(first)); setField(clockText(first)); setBusy(false);
  }, [open, current]);
  const picks = useMemo(() => quickPicks(openedAt), [openedAt]);
  const minutes = parseClock(field);
  const moment = minutes === null ? null : atMinutes(day, minutes);
  const problem = scheduleProblem(moment, Date.now());
  const submit = async (m: Date | null) => {
    if (busy || scheduleProblem(m, Date.now())) return;
    setBusy(true);
    try { await onPick(m!.toISOString()); onClose(); } catch { /* the caller shows it */ } finally { setBusy(false); }
  };
  const title: Key = current ? "schedule.moveTitle" : reminder ? "schedule.remindTitle" : "schedule.title";
  const confirm: Key = current ? "schedule.move" : reminder ? "schedule.remindConfirm" : "schedule.confirm";
  const summary = minutes === null ? t("schedule.problem.invalid")
    : problem ? t(`schedule.problem.${problem}` as Key)
    : t(reminder ? "schedule.remindAt" : "schedule.sendsAt", { when: dayAt(moment!) });
  const quickWhen = (w: Date) => sameDay(w, openedAt) ? clockText(w)
    : `${formatter(lang, { weekday: "short", day: "numeric", month: "short" }).format(w)} · ${clockText(w)}`;
  return (
    <Dialog open={open} onClose={() => { if (!busy) onClose(); }} title={t(title)} wide footer={<>
      <Button variant="secondary" disabled={busy} onClick={onClose}>{t("common.cancel")}</Button>
      <Button variant="primary" busy={busy} disabled={!!problem} onClick={() => submit(moment)}>{t(confirm)}</Button>
    </>}>
      <div className="sch-quick" role="list" aria-label={t("schedule.quick")}>
        {picks.map((p) => {
          const Icon = QUICK_ICONS[p.key];
          return (
            <button key={p.key} type="button" role="listitem" className="sch-q" disabled={busy} onClick={() => submit(p.when)}>
              <span className="sch-q-icon"><Icon size={18} /></span>
              <span className="sch-q-label">{t(`schedule.q.${p.key}` as Key)}</span>
              <span className="sch-q-when">{quickWhen(p.when)}</span>
            </button>
          );
        })}
      </div>
      <div className="sch-custom" role="group" aria-labelledby="sch-custom-h">
        <h3 className="sch-sec" id="sch-custom-h">{t("schedule.custom")}</h3>
        <div className="sch-custom-body">
          <MonthGrid lang={lang} value={day} onChange={setDay} min={startOfDay(openedAt)} max={addDays(startOfDay(openedAt), 365)} />
          <div className="sch-clock">
            <label htmlFor="sch-clock">{t("schedule.time")}</label>
            <input
              id="sch-clock" className="sch-clock-input" dir="ltr" inputMode="numeric" maxLength={5} value={field}
              aria-describedby="sch-clock-hint"
              onChange={(e) => setField(e.target.value.replace(/[^0-9:.]/g, ""))}
              onBlur={() => { const m = parseClock(field); if (m !== null) setField(clockText(atMinutes(day, m))); }}
              onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void submit(moment); } }}
            />
            <div id="sch-clock-hint" className="hint">{t("schedule.clockHint")}</div>
            <div className="sch-presets" role="group" aria-label={t("schedule.commonTimes")}>
              {COMMON_TIMES.map((m) => {
                const text = clockText(atMinutes(day, m));
                return <button key={m} type="button" className="sch-preset" aria-pressed={field === text} onClick={() => setField(text)}>{text}</button>;
              })}
            </div>
          </div>
        </div>
      </div>
      <div className={minutes !== null && problem ? "sch-sum sch-sum-bad" : "sch-sum"} aria-live="polite">
        <CalendarClock size={16} /> <span>{summary}</span>
      </div>
    </Dialog>
  );
}
