import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { compareVersions, resetUpdater, startUpdateSchedule, updaterStore } from "../store";

type Answer = { current: string; version: string | null; critical: boolean; below: boolean } | { reject: unknown };
let calls: { command: string; args: unknown }[] = [];
let answers: Answer[] = [];
let held: (() => void) | null = null;

function bridge(hold = false) {
  window.__VY__ = {
    invoke: (command: string, args: unknown) => {
      calls.push({ command, args });
      if (command !== "update_check") return Promise.resolve(null);
      const a = answers.shift() ?? { current: "0.5.0", version: null, critical: false, below: false };
      if (hold) return new Promise((resolve) => { held = () => resolve(a); });
      return "reject" in a ? Promise.reject(a.reject) : Promise.resolve(a);
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as never;
}
const checks = () => calls.filter((c) => c.command === "update_check");
const flush = async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); };

beforeEach(() => { calls = []; answers = []; held = null; resetUpdater(); bridge(); vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); delete (window as { __VY__?: unknown }).__VY__; resetUpdater(); });

describe("compareVersions", () => {
  it.each([
    ["0.5.0", "0.6.0", -1], ["v1.2.3", "1.2.3", 0], [" 2.0.0 ", "1.9.9", 1], ["0.10.0", "0.9.0", 1],
    ["0.5", "0.5.0", null], ["1.2.3-beta", "1.2.3", null], ["vv1.2.3", "1.2.3", null], ["12345.0.0", "1.0.0", null],
  ])("%s against %s", (a, b, sign) => {
    const c = compareVersions(a, b);
    expect(c === null ? null : Math.sign(c)).toBe(sign);
  });
});

describe("the schedule", () => {
  it("a build without a feed asks once and then never again, and tells no failure", async () => {
    answers = [{ reject: { code: "update.no_feed", request_id: null } }];
    const stop = startUpdateSchedule();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(updaterStore.getState().status).toBe("off");
    updaterStore.getState().require("0.6.0");
    await vi.advanceTimersByTimeAsync(14_400_000 * 2);
    expect(checks()).toHaveLength(1);
    expect(updaterStore.getState().status).toBe("off");
    stop();
  });

  it("checks 10 s after start and every 4 hours, and stops", async () => {
    const stop = startUpdateSchedule();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(checks()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(1);
    expect(updaterStore.getState().status).toBe("latest");
    await vi.advanceTimersByTimeAsync(14_400_000);
    expect(checks()).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(14_400_000 * 2);
    expect(checks()).toHaveLength(2);
  });

  it("retries after 60, 120, 300 and then every 600 s while the version is too old", async () => {
    answers = Array.from({ length: 8 }, () => ({ current: "0.5.0", version: null, critical: false, below: true }));
    updaterStore.getState().require("0.6.0");
    await flush();
    expect(checks()).toHaveLength(1);
    expect(checks()[0].args).toEqual({ required: "0.6.0" });
    expect(updaterStore.getState().status).toBe("latest");
    for (const [delay, count] of [[60_000, 2], [120_000, 3], [300_000, 4], [600_000, 5], [600_000, 6]] as const) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(checks()).toHaveLength(count - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(checks()).toHaveLength(count);
    }
    // The minimum lifted: no more retries.
    updaterStore.getState().require(null);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(checks()).toHaveLength(6);
  });

  it("a failure without a minimum waits for the regular check", async () => {
    answers = [{ reject: "the feed is down" }];
    await updaterStore.getState().check();
    expect(updaterStore.getState().status).toBe("failed");
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(checks()).toHaveLength(1);
  });

  it("a check asked for while one runs runs once, right after", async () => {
    bridge(true);
    const first = updaterStore.getState().check();
    void updaterStore.getState().check();
    void updaterStore.getState().check();
    expect(checks()).toHaveLength(1);
    held!();
    await first;
    await flush();
    expect(checks()).toHaveLength(2);
    held!();
    await flush();
    expect(checks()).toHaveLength(2);
  });

  it("a ready update that meets the minimum stops the checks; a higher minimum makes it critical or checks again", async () => {
    answers = [{ current: "0.5.0", version: "0.7.0", critical: false, below: false }];
    await updaterStore.getState().check();
    expect(updaterStore.getState()).toMatchObject({ ready: "0.7.0", critical: false, status: "idle" });
    await updaterStore.getState().check();
    expect(checks()).toHaveLength(1);
    // The running version is too old and the ready one is enough: the dialog must show.
    updaterStore.getState().require("0.6.0");
    expect(updaterStore.getState().critical).toBe(true);
    expect(checks()).toHaveLength(1);
    // A minimum above the ready version: a new check.
    answers = [{ current: "0.5.0", version: "0.8.0", critical: true, below: true }];
    updaterStore.getState().require("0.8.0");
    await flush();
    expect(checks()).toHaveLength(2);
    expect(updaterStore.getState()).toMatchObject({ ready: "0.8.0", critical: true });
  });

  it.each(["0.5", "1.2.3-beta", "", null])("a minimum of %j is ignored", (v) => {
    updaterStore.getState().require(v as string | null);
    expect(updaterStore.getState().required).toBeNull();
    expect(checks()).toHaveLength(0);
  });

  it("restart asks the program and ignores a failure", async () => {
    window.__VY__ = { invoke: (c: string) => { calls.push({ command: c, args: null }); return Promise.reject("gone"); }, listen: async () => 1, unlisten: async () => null } as never;
    updaterStore.getState().restart();
    await flush();
    expect(calls.map((c) => c.command)).toContain("update_restart");
  });
});
