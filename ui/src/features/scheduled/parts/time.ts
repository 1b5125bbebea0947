// Times for scheduling, all in local time: the clock field, the quick choices, the
// calendar's rows and the day labels.
export type Lang = "en" | "ar";
export type Problem = "invalid" | "in_past" | "too_far" | null;
export type QuickKey = "inHour" | "evening" | "tomorrow" | "monday";

const DAY = 86_400_000;
const pad = (n: number) => String(n).padStart(2, "0");

export function clockText(d: Date): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function parseClock(text: string): number | null {
  const s = text.trim();
  const m = /^(\d{1,2})[:.](\d{2})$/.exec(s) ?? /^(\d{1,2})(\d{2})$/.exec(s) ?? /^(\d{1,2})()$/.exec(s);
  if (!m) return null;
  const h = Number(m[1]), min = m[2] === "" ? 0 : Number(m[2]);
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

export function atMinutes(day: Date, minutes: number): Date {
  const d = new Date(day);
  d.setHours(Math.floor(minutes / 60), minutes % 60, 0, 0);
  return d;
}

export function scheduleProblem(moment: Date | null, now: number): Problem {
  if (!moment || Number.isNaN(moment.getTime())) return "invalid";
  if (moment.getTime() < now + 60_000) return "in_past";
  if (moment.getTime() > now + 31_536_000_000) return "too_far";
  return null;
}

export function nextQuarterHour(m: Date): Date {
  const mins = m.getMinutes() + (m.getSeconds() > 0 ? 1 : 0);
  const d = new Date(m);
  d.setMinutes(Math.ceil(mins / 15) * 15, 0, 0);
  return d;
}

export function startOfDay(d: Date): Date {
  const x = new Date(d);
  x.setHours(0, 0, 0, 0);
  return x;
}

export function addDays(d: Date, n: number): Date {
  const x = new Date(d);
  x.setDate(x.getDate() + n);
  return x;
}

export function quickPicks(now: Date): { key: QuickKey; when: Date }[] {
  const out: { key: QuickKey; when: Date }[] = [{ key: "inHour", when: nextQuarterHour(new Date(now.getTime() + 3_600_000)) }];
  if (now.getHours() < 17) out.push({ key: "evening", when: atMinutes(now, 18 * 60) });
  out.push({ key: "tomorrow", when: atMinutes(addDays(now, 1), 9 * 60) });
  const ahead = ((8 - now.getDay()) % 7) || 7;
  if (ahead > 1) out.push({ key: "monday", when: atMinutes(addDays(now, ahead), 9 * 60) });
  return out;
}

export const defaultScheduleTime = (now: Date) => atMinutes(addDays(now, 1), 9 * 60);
export const COMMON_TIMES = [9 * 60, 12 * 60, 15 * 60, 18 * 60];
export const weekStart = (lang: Lang) => (lang === "ar" ? 6 : 1);

export function monthRows(year: number, month: number, start: number): (number | null)[][] {
  const cells: (number | null)[] = [];
  const lead = (new Date(year, month, 1).getDay() - start + 7) % 7;
  for (let i = 0; i < lead; i++) cells.push(null);
  const days = new Date(year, month + 1, 0).getDate();
  for (let d = 1; d <= days; d++) cells.push(d);
  while (cells.length % 7) cells.push(null);
  const rows: (number | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) rows.push(cells.slice(i, i + 7));
  return rows;
}

const formatters = new Map<string, Intl.DateTimeFormat>();
export function formatter(lang: Lang, opts: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = lang + JSON.stringify(opts);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB", opts);
    formatters.set(key, f);
  }
  return f;
}

export interface DayWords { today: string; tomorrow: string }

export function dayLabel(m: Date, lang: Lang, words: DayWords, now: Date): string {
  const d = Math.round((startOfDay(m).getTime() - startOfDay(now).getTime()) / DAY);
  if (d === 0) return words.today;
  if (d === 1) return words.tomorrow;
  if (d >= 2 && d <= 6) return formatter(lang, { weekday: "long" }).format(m);
  if (m.getFullYear() === now.getFullYear()) return formatter(lang, { weekday: "short", day: "numeric", month: "long" }).format(m);
  return formatter(lang, { day: "numeric", month: "long", year: "numeric" }).format(m);
}

export function sameDay(a: Date, b: Date): boolean {
  return startOfDay(a).getTime() === startOfDay(b).getTime();
}
