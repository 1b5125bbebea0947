import { describe, expect, it } from "vitest";
import { clockText, dayLabel, monthRows, nextQuarterHour, parseClock, quickPicks, scheduleProblem, weekStart } from "../parts/time";

const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);

describe("the clock field", () => {
  it.each([
    ["9", 540], ["930", 570], ["9.30", 570], ["14:30", 870], ["1430", 870], ["123", 83], [" 7:05 ", 425], ["0", 0],
    ["24:00", null], ["12:60", null], ["14:3", null], ["", null], ["12345", null], ["ab", null], ["-1", null],
  ])("%j", (text, want) => {
    expect(parseClock(text)).toBe(want);
  });
  it("writes two-digit hours and minutes", () => {
    expect(clockText(at(2026, 1, 1, 9, 5))).toBe("09:05");
  });
});

describe("time problems", () => {
  const now = at(2026, 6, 10, 12).getTime();
  it.each([
    ["no moment", null, "invalid"],
    ["not a date", new Date(NaN), "invalid"],
    ["less than a minute ahead", new Date(now + 59_999), "in_past"],
    ["a minute ahead", new Date(now + 60_000), null],
    ["365 days ahead", new Date(now + 31_536_000_000), null],
    ["past a year", new Date(now + 31_536_000_001), "too_far"],
  ])("%s", (_n, m, want) => {
    expect(scheduleProblem(m, now)).toBe(want);
  });
});

describe("quick choices", () => {
  it.each([
    [at(2026, 6, 10, 10, 0, 0), "11:00"], [at(2026, 6, 10, 10, 0, 30), "11:15"], [at(2026, 6, 10, 10, 52), "12:00"],
  ])("in an hour from %s", (now, want) => {
    expect(clockText(quickPicks(now)[0].when)).toBe(want);
    expect(clockText(nextQuarterHour(now))).toMatch(/^\d\d:(00|15|30|45)$/);
  });

  it("the evening is offered at 16:59 and not at 17:00", () => {
    expect(quickPicks(at(2026, 6, 10, 16, 59)).map((p) => p.key)).toContain("evening");
    expect(quickPicks(at(2026, 6, 10, 17, 0)).map((p) => p.key)).not.toContain("evening");
  });

  it("on a Sunday there is no Monday choice; on a Monday it is a week ahead", () => {
    const sunday = at(2026, 6, 14, 10);
    expect(sunday.getDay()).toBe(0);
    expect(quickPicks(sunday).map((p) => p.key)).toEqual(["inHour", "evening", "tomorrow"]);
    const monday = at(2026, 6, 15, 18);
    const next = quickPicks(monday).find((p) => p.key === "monday")!;
    expect(next.when).toEqual(at(2026, 6, 22, 9));
  });
});

describe("the calendar", () => {
  it("weeks start on Saturday in Arabic and on Monday in English", () => {
    expect(weekStart("ar")).toBe(6);
    expect(weekStart("en")).toBe(1);
    // June 2026 begins on a Monday
    expect(monthRows(2026, 5, 1)[0]).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(monthRows(2026, 5, 6)[0]).toEqual([null, null, 1, 2, 3, 4, 5]);
    const rows = monthRows(2026, 1, 1);
    expect(rows.every((r) => r.length === 7)).toBe(true);
    expect(rows.flat().filter((d) => d !== null)).toHaveLength(28);
  });

  it("names today, tomorrow, the weekday and dates", () => {
    const now = at(2026, 6, 10, 12);
    const w = { today: "Today", tomorrow: "Tomorrow" };
    expect(dayLabel(at(2026, 6, 10, 23), "en", w, now)).toBe("Today");
    expect(dayLabel(at(2026, 6, 11, 1), "en", w, now)).toBe("Tomorrow");
    expect(dayLabel(at(2026, 6, 13, 1), "en", w, now)).toBe("Saturday");
    expect(dayLabel(at(2027, 2, 1), "en", w, now)).toBe("1 February 2027");
    expect(dayLabel(at(2026, 6, 9), "en", w, now)).toMatch(/June/);
  });
});
