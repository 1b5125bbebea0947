import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "../../../tests/unit/render";
import { accountApi, chatApi, photoApi } from "../../ipc/api";
import type { User } from "../../ipc/types";
import { PersonExtras } from "./person_extras";
import { CommandError } from "../../ipc/invoke";
import { toastState } from "../toast";
import { activeStatus, statusExpiry } from "./status";
import { normalizeUsername, onUsernameChanged, ownChange, usernameNotice, usernameProblem } from "./username";
import { usePhotoActions } from "./photo_picker";
import { useUsernameCheck, type CheckState } from "./username_view";

const settle = async (f: () => void) => { await act(async () => { f(); await Promise.resolve(); await Promise.resolve(); }); };

describe("username rules", () => {
  it.each([
    [" @Some.Name ", "some.name", null],
    ["ab", "ab", "short"],
    ["", "", "short"],
    ["all", "all", "short"],
    ["everyone", "everyone", "reserved"],
    ["has space", "has space", "chars"],
    ["a".repeat(16), "a".repeat(16), "long"],
    ["ok_name-1", "ok_name-1", null],
  ])("%j", (text, candidate, problem) => {
    expect(normalizeUsername(text)).toBe(candidate);
    expect(usernameProblem(candidate)).toBe(problem);
  });
});

describe("custom status", () => {
  it("shows a status only with content and before its end", () => {
    const now = Date.parse("2026-06-01T12:00:00Z");
    expect(activeStatus(null, now)).toBeNull();
    expect(activeStatus({ emoji: null, text: null }, now)).toBeNull();
    expect(activeStatus({ text: "x", expires_at: "2026-06-01T12:00:00Z" }, now)).toBeNull();
    expect(activeStatus({ text: "x", expires_at: "2026-06-01T12:00:01Z" }, now)?.text).toBe("x");
    expect(activeStatus({ emoji: "🌴" }, now)?.emoji).toBe("🌴");
  });

  it("turns a clear-after choice into an absolute end", () => {
    const late = new Date(2026, 5, 1, 23, 59, 0, 0); // a Monday, local time
    expect(statusExpiry("never", late)).toBeNull();
    expect(statusExpiry("30m", late)).toBe(new Date(late.getTime() + 1_800_000).toISOString());
    expect(Date.parse(statusExpiry("today", late)!) - late.getTime()).toBe(60_000);
    const week = new Date(statusExpiry("week", late)!);
    expect(week.getDay()).toBe(1);
    expect(week.getHours()).toBe(0);
    expect(week.getDate()).toBe(8);
    expect(statusExpiry("1h", late)!.endsWith("Z")).toBe(true);
  });
});

describe("username check", () => {
  let state: CheckState;
  let ensure: (n: string) => Promise<unknown>;
  function Probe({ name, on }: { name: string; on: boolean }) {
    const c = useUsernameCheck(name, on);
    state = c.state;
    ensure = c.ensure;
    return null;
  }
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => { vi.useRealTimers(); vi.restoreAllMocks(); });

  it("asks only for a name left alone for 350 ms and reuses a fresh answer", async () => {
    const check = vi.spyOn(accountApi, "checkUsername").mockImplementation(async (username) =>
      ({ username, status: "available", reason: null, can_change: true, blocked: null, changeable_at: null }) as never);
    const host = document.createElement("div");
    const { createRoot } = await import("react-dom/client");
    const root = createRoot(host);
    await settle(() => root.render(<Probe name="abcd" on />));
    await settle(() => vi.advanceTimersByTime(200));
    await settle(() => root.render(<Probe name="abcde" on />));
    await settle(() => vi.advanceTimersByTime(349));
    expect(check).not.toHaveBeenCalled();
    expect(state.kind).toBe("checking");
    await settle(() => vi.advanceTimersByTime(1));
    expect(check.mock.calls).toEqual([["abcde"]]);
    expect(state.kind).toBe("answer");
    await settle(() => { void ensure("abcde"); });
    expect(check).toHaveBeenCalledTimes(1);
    await settle(() => vi.advanceTimersByTime(12_000));
    await settle(() => { void ensure("abcde"); });
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("turns itself off when the command is unusable", async () => {
    vi.spyOn(accountApi, "checkUsername").mockRejectedValue(new CommandError("client.ipc", null));
    render(<Probe name="abcd" on />);
    await settle(() => vi.advanceTimersByTime(350));
    expect(state.kind).toBe("unknown");
    let answer: unknown = "x";
    await settle(() => { void ensure("abcd").then((a) => { answer = a; }); });
    expect(answer).toBeNull();
  });
});

describe("photo actions", () => {
  let actions: ReturnType<typeof usePhotoActions>;
  function Probe() { actions = usePhotoActions("me", "00000000-0000-4000-8000-000000000001"); return null; }
  afterEach(() => vi.restoreAllMocks());

  it("a cancelled dialog does nothing; a refused picture is discarded and worded", async () => {
    const pick = vi.spyOn(photoApi, "pick").mockResolvedValue(null as never);
    const set = vi.spyOn(photoApi, "set").mockRejectedValue(new CommandError("photo.type_invalid", null));
    const discard = vi.spyOn(photoApi, "discard").mockResolvedValue(null as never);
    const show = vi.spyOn(toastState.now(), "show");
    render(<Probe />);
    await settle(() => { void actions.change(); });
    expect(set).not.toHaveBeenCalled();
    expect(show).not.toHaveBeenCalled();
    pick.mockResolvedValue({ token: "t1" } as never);
    await settle(() => { void actions.change(); });
    expect(discard).toHaveBeenCalledWith("t1");
    expect(show).toHaveBeenCalledWith("error", "Use a JPEG, PNG or WebP picture.");
    expect(actions.busy).toBe(false);
  });
});

describe("a username change announced by the service", () => {
  afterEach(() => vi.restoreAllMocks());

  it("toasts unless this window made that change within the minute; an admin's change leaves a notice", () => {
    vi.spyOn(accountApi, "authState").mockRejectedValue(new CommandError("client.ipc", null));
    const show = vi.spyOn(toastState.now(), "show");
    show.mockClear();
    ownChange.name = "new.name"; ownChange.at = 1_000;
    onUsernameChanged({ username: "new.name", previous_username: "old", by_admin: false }, (n) => `now ${n}`, 6_000);
    expect(show).not.toHaveBeenCalled();
    onUsernameChanged({ username: "new.name", previous_username: "old", by_admin: false }, (n) => `now ${n}`, 71_000);
    expect(show).toHaveBeenCalledWith("ok", "now new.name");
    usernameNotice.getState().dismiss();
    onUsernameChanged({ username: "fixed", previous_username: "new.name", by_admin: true }, (n) => n, 80_000);
    expect(usernameNotice.getState().notice).toBeNull(); // no signed-in account known here
  });
});

describe("person extras", () => {
  afterEach(() => vi.restoreAllMocks());

  it("shows the phone the service answers and nothing without status or phone", async () => {
    const get = vi.spyOn(chatApi, "user").mockResolvedValue({ id: "u1", phone: "+964 750 000 0000" } as never);
    const user = { id: "u1", username: "sami", display_name: "Sami", custom_status: null, phone: null } as unknown as User;
    let host!: HTMLElement;
    await settle(() => { host = render(<PersonExtras user={user} />); });
    expect(get).toHaveBeenCalledWith("u1");
    expect(host.querySelector(".person-phone-number")?.textContent).toBe("+964 750 000 0000");
    get.mockResolvedValue({ id: "u2", phone: null } as never);
    let empty!: HTMLElement;
    await settle(() => { empty = render(<PersonExtras user={{ ...user, id: "u2" }} />); });
    expect(empty.innerHTML).toBe("");
  });
});
