// The slow-mode wait is the chat's: a send from the composer or from a thread makes both
// wait, and a chat's wait stays its own.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSlowMode } from "../../../src/features/composer";
import { slowModeStore } from "../../../src/features/composer/store/slow_mode";
import type { Moderation } from "../../../src/ipc/types";
import { render } from "../render";

const T0 = Date.parse("2026-12-27T10:00:00Z");
const mod = (over: Partial<Moderation> = {}): Moderation => ({
  permissions: { send: "everyone", add_members: "everyone", edit_info: "everyone", pin: "everyone" },
  slow_mode_seconds: 30, is_owner: false, can_moderate: false, can_send: true, restricted_until: null, next_send_at: null, ...over,
});

type Seen = ReturnType<typeof useSlowMode>;
/** Renders one user of the wait per entry; the array holds what each saw last. */
function users(list: { chat: string; m: Moderation }[]): Seen[] {
  const seen: Seen[] = [];
  function User({ i }: { i: number }) {
    seen[i] = useSlowMode(list[i].chat, list[i].m);
    return null;
  }
  render(<>{list.map((_, i) => <User key={i} i={i} />)}</>);
  return seen;
}
const state = (s: Seen) => ({ waiting: s.waiting, left: s.left });

beforeEach(() => { vi.useFakeTimers({ now: T0 }); slowModeStore.setState({ sentAt: {} }); });
afterEach(() => { vi.useRealTimers(); });

describe("the slow-mode wait", () => {
  it("a thread's send makes the chat's composer wait too, to the end of the interval; another chat does not wait", () => {
    const seen = users([{ chat: "c1", m: mod() }, { chat: "c1", m: mod() }, { chat: "c2", m: mod() }]);
    expect(seen.map(state)).toEqual([{ waiting: false, left: 0 }, { waiting: false, left: 0 }, { waiting: false, left: 0 }]);
    // long after the first render: the wait counts from the send, not from the clock last read
    vi.setSystemTime(T0 + 120_000);
    act(() => seen[1].noteSend());
    expect(seen.map(state)).toEqual([{ waiting: true, left: 30_000 }, { waiting: true, left: 30_000 }, { waiting: false, left: 0 }]);
    act(() => { vi.advanceTimersByTime(10_000); });
    expect(state(seen[0])).toEqual({ waiting: true, left: 20_000 });
    act(() => { vi.advanceTimersByTime(20_000); });
    expect(seen.map(state)).toEqual([{ waiting: false, left: 0 }, { waiting: false, left: 0 }, { waiting: false, left: 0 }]);
  });

  it.each([
    ["a moderator", mod({ can_moderate: true })],
    ["slow mode off", mod({ slow_mode_seconds: 0 })],
  ])("a send notes no wait for %s", (_, m) => {
    const seen = users([{ chat: "c1", m }]);
    act(() => seen[0].noteSend());
    expect(slowModeStore.getState().sentAt).toEqual({});
    expect(state(seen[0])).toEqual({ waiting: false, left: 0 });
  });

  it("waits for the service's next send time when it is later than the own send", () => {
    const seen = users([{ chat: "c1", m: mod({ next_send_at: new Date(T0 + 50_000).toISOString() }) }]);
    expect(state(seen[0])).toEqual({ waiting: true, left: 50_000 });
    act(() => seen[0].noteSend());
    expect(state(seen[0])).toEqual({ waiting: true, left: 50_000 });
  });
});
