// Clocks that wake only when what they show changes.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAX_TIMEOUT, nextMidnight, useClockUntil } from "../../src/ui/clock";
import { StatusLine } from "../../src/features/profile/status_view";
import { welcomeChangeAt } from "../../src/features/media/screen/welcome_screen";
import type { ConversationSummary } from "../../src/ipc/types";
import { render } from "./render";
import { HeadStatus } from "../../src/features/conversation/screen/head_status";
import { chatStore } from "../../src/features/chat/store/chat_store";
import { TYPING_TTL } from "../../src/features/chat/store/chat_reducer";
import { ANA, ME, chat, user } from "./fixtures";

const START = new Date(2026, 5, 10, 23, 58, 30).getTime();
let renders = 0;
function DayProbe({ at }: { at: number }) {
  const now = useClockUntil((t) => nextMidnight(t));
  renders++;
  return <span>{Math.round((new Date(now).setHours(0, 0, 0, 0) - new Date(at).setHours(0, 0, 0, 0)) / 86_400_000)}</span>;
}

describe("a clock that wakes at the next change", () => {
  beforeEach(() => { vi.useFakeTimers(); vi.setSystemTime(START); renders = 0; });
  afterEach(() => vi.useRealTimers());

  it("waits for midnight in one timer, then renders the new day", () => {
    const host = render(<DayProbe at={START} />);
    expect(host.textContent).toBe("0");
    expect(vi.getTimerCount()).toBe(1);
    const before = renders;
    act(() => vi.advanceTimersByTime(60_000));
    expect(renders).toBe(before);
    act(() => vi.advanceTimersByTime(31_000));
    expect(host.textContent).toBe("1");
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ["never ends", { emoji: "🌴", text: "away", expires_at: null }, 0],
    ["has ended", { emoji: "🌴", text: "away", expires_at: new Date(START - 1000).toISOString() }, 0],
    ["ends later", { emoji: "🌴", text: "away", expires_at: new Date(START + 30 * 60_000).toISOString() }, 1],
  ])("a status that %s keeps %i timers", (_what, status, timers) => {
    render(<StatusLine person={{ custom_status: status }} />);
    expect(vi.getTimerCount()).toBe(timers);
  });

  it("takes a status line down when its status ends, and not before", () => {
    const end = START + 30 * 60_000;
    const host = render(<StatusLine person={{ custom_status: { emoji: "📅", text: "meeting", expires_at: new Date(end).toISOString() } }} />);
    act(() => vi.advanceTimersByTime(end - START - 1000));
    expect(host.textContent).toContain("meeting");
    act(() => vi.advanceTimersByTime(2000));
    expect(host.textContent).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("waits again when the change lies past the longest timeout", () => {
    const end = START + MAX_TIMEOUT + 5 * 86_400_000;
    const host = render(<StatusLine person={{ custom_status: { emoji: "🏠", text: "remote", expires_at: new Date(end).toISOString() } }} />);
    act(() => vi.advanceTimersByTime(MAX_TIMEOUT));
    expect(host.textContent).toContain("remote");
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(end - START - MAX_TIMEOUT + 1));
    expect(host.textContent).toBe("");
  });
});

describe("the welcome screen's next change", () => {
  const chat = (unread: number, muted_until: string | null) => ({ unread_count: unread, settings: { muted_until } }) as unknown as ConversationSummary;
  const hour = new Date(2026, 5, 11, 0, 0, 0).getTime();
  it.each([
    ["no mute", [chat(2, null)], hour],
    ["an unread chat's mute ending before the hour", [chat(2, new Date(START + 60_000).toISOString())], START + 60_000],
    ["a read chat's mute, which shows nothing new", [chat(0, new Date(START + 60_000).toISOString())], hour],
    ["a mute already over", [chat(2, new Date(START - 60_000).toISOString())], hour],
  ])("with %s", (_what, list, at) => {
    expect(welcomeChangeAt(list, START)).toBe(at);
  });
});

describe("a typing line", () => {
  beforeEach(() => { vi.useFakeTimers(); vi.setSystemTime(START); chatStore.getState().reset(); });
  afterEach(() => { vi.useRealTimers(); chatStore.getState().reset(); });

  it("goes from the chat's head when its time runs out, with nothing else changing", () => {
    const ana = user(ANA, "Ana", "ana");
    const entry = chat("00000000-0000-4000-8000-0000000000c7", { kind: "dm", other_user: ana });
    chatStore.setState({ conversations: { [entry.id]: entry } });
    const host = render(<HeadStatus entry={entry} me={ME} />);
    act(() => chatStore.getState().apply({ kind: "typing", conversation_id: entry.id, user_id: ANA, action: "typing" } as never));
    expect(host.textContent).toContain("typing");
    act(() => vi.advanceTimersByTime(TYPING_TTL + 10));
    expect(host.textContent).not.toContain("typing");
  });
});
