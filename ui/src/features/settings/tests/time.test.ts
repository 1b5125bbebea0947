import { describe, expect, it } from "vitest";
import { formatMinutes, isPaused, parseTime, pauseEnd, PAUSE_FOREVER } from "../time";
import { orderSessions } from "../security";
import { pausedLabel } from "../notifications";
import { pageOf } from "../screen";

describe("quiet-hours times", () => {
  it.each([
    ["7", 420], ["730", 450], ["23.59", 1439], ["07:05", 425], ["0", 0], ["1230", 750], ["9:00", 540],
    ["7.5", null], ["24:00", null], ["12:60", null], ["", null], ["12345", null], ["ab", null],
  ])("%j reads as %j", (text, minutes) => {
    expect(parseTime(text)).toBe(minutes);
  });
  it("writes two-digit hours and minutes", () => {
    expect(formatMinutes(1320)).toBe("22:00");
    expect(formatMinutes(5)).toBe("00:05");
  });
});

describe("pause choices", () => {
  const at = (h: number, m: number) => { const d = new Date(2026, 5, 10, h, m, 0, 0); return d; };
  it("for one or three hours from now, whole seconds", () => {
    const now = new Date(2026, 5, 10, 12, 0, 0, 500);
    const s = Math.floor(now.getTime() / 1000);
    expect(pauseEnd("hour", now)).toBe(s + 3600);
    expect(pauseEnd("three", now)).toBe(s + 10_800);
  });
  it("until 08:00: today before eight, tomorrow at or after it", () => {
    expect(pauseEnd("morning", at(7, 59))).toBe(at(8, 0).getTime() / 1000);
    expect(pauseEnd("morning", at(8, 0))).toBe(new Date(2026, 5, 11, 8, 0).getTime() / 1000);
  });
  it("until turned back on never shows a date", () => {
    expect(pauseEnd("forever")).toBe(PAUSE_FOREVER);
    expect(pausedLabel(PAUSE_FOREVER, new Date(), "en")).toBe("Notifications paused");
  });
  it("labels today's end by its time and tomorrow's by the day", () => {
    const now = at(9, 0);
    expect(pausedLabel(at(14, 30).getTime() / 1000, now, "en")).toBe("Paused until 14:30");
    expect(pausedLabel(new Date(2026, 5, 11, 8, 0).getTime() / 1000, now, "en")).toBe("Paused until tomorrow at 08:00");
  });
  it("counts as paused only while the end lies ahead", () => {
    expect(isPaused(null, 0)).toBe(false);
    expect(isPaused(100, 99_000)).toBe(true);
    expect(isPaused(100, 100_000)).toBe(false);
  });
});

describe("the pages", () => {
  it("an unknown page opens the profile", () => {
    expect(pageOf("nonsense")).toBe("profile");
    expect(pageOf("stickers")).toBe("stickers");
    expect(pageOf("devices")).toBe("devices");
    expect(pageOf("shortcuts")).toBe("shortcuts");
  });
  it("lists this device first, then by last use", () => {
    const list = orderSessions([
      { id: "a", current: false, last_used_at: "2026-01-01T00:00:00Z" },
      { id: "b", current: true, last_used_at: "2025-01-01T00:00:00Z" },
      { id: "c", current: false, last_used_at: "2026-02-01T00:00:00Z" },
    ]);
    expect(list.map((s) => s.id)).toEqual(["b", "c", "a"]);
  });
});
