import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Message } from "../../../ipc/types";

const invoke = vi.fn();
vi.mock("../../../ipc/invoke", async (orig) => ({ ...(await orig<object>()), invokeCommand: (...a: unknown[]) => invoke(...a) }));

const { threadStore, reduceThread, mergeReplies } = await import("../store/thread_store");
const { readWidth, dragWidth, keyWidth, canSendText, badgeText, showThreadsButton, readTarget } = await import("../parts/rules");

const m = (seq: number, id = `m${seq}`, over: Partial<Message> = {}): Message => ({ id, conversation_id: "c", seq, sender_id: "u", ...over }) as Message;
const threadEvent = (over: Record<string, unknown> = {}) => ({
  kind: "thread", conversation_id: "c", root: m(1, "root"), messages: [m(2), m(3)], reset: false,
  has_more_before: false, has_more_after: true, following: true, last_read_seq: 2, ...over,
}) as never;

beforeEach(() => { invoke.mockReset(); threadStore.getState().reset(); });
afterEach(() => vi.useRealTimers());

describe("the reducer", () => {
  const open = () => ({ conversationId: "c", rootId: "root", root: null, replies: [m(2, "old2")], hasMoreBefore: false, hasMoreAfter: false, following: false, lastReadSeq: 5, focusSeq: null, draft: null, n: 1 });

  it("a thread event merges by seq, later wins, and keeps the larger read seq", () => {
    const s = reduceThread(open(), threadEvent())!;
    expect(s.replies.map((r) => r.id)).toEqual(["m2", "m3"]);
    expect(s.lastReadSeq).toBe(5);
    expect(s.following).toBe(true);
    expect(reduceThread(open(), threadEvent({ reset: true, messages: [m(4)] }))!.replies.map((r) => r.seq)).toEqual([4]);
    expect(reduceThread(open(), threadEvent({ root: m(1, "other") }))).toEqual(open());
  });

  it("thread_state with null following keeps it; a lower read seq is ignored", () => {
    const s = reduceThread({ ...open(), following: true }, { kind: "thread_state", conversation_id: "c", root_id: "root", following: null, last_read_seq: 3 } as never)!;
    expect(s.following).toBe(true);
    expect(s.lastReadSeq).toBe(5);
  });

  it("hiding the root or clearing past it closes; otherwise replies are pruned", () => {
    const withRoot = { ...open(), root: m(1, "root"), replies: [m(2), m(3)] };
    expect(reduceThread(withRoot, { kind: "messages_hidden", conversation_id: "c", ids: ["root"] } as never)).toBeNull();
    expect(reduceThread(withRoot, { kind: "messages_hidden", conversation_id: "c", ids: ["m2"] } as never)!.replies.map((r) => r.id)).toEqual(["m3"]);
    expect(reduceThread(withRoot, { kind: "history_cleared", conversation_id: "c", cleared_seq: 1 } as never)).toBeNull();
    expect(reduceThread({ ...withRoot, root: m(9, "root") }, { kind: "history_cleared", conversation_id: "c", cleared_seq: 2 } as never)!.replies.map((r) => r.seq)).toEqual([3]);
    expect(reduceThread(withRoot, { kind: "conversation_removed", id: "c" } as never)).toBeNull();
    expect(reduceThread(withRoot, { kind: "conversation_removed", id: "other" } as never)).toBe(withRoot);
  });

  it("merging keeps ascending seq", () => {
    expect(mergeReplies([m(5), m(1)], [m(3), m(1, "new")]).map((x) => x.id)).toEqual(["new", "m3", "m5"]);
  });
});

describe("opening", () => {
  it("the same thread keeps its replies while opening; another starts empty", async () => {
    invoke.mockResolvedValue({ draft: { text: "hi" } });
    await threadStore.getState().openThread("c", "root");
    threadStore.getState().apply(threadEvent());
    let pending!: (v: unknown) => void;
    invoke.mockReturnValue(new Promise((r) => { pending = r; }));
    const again = threadStore.getState().openThread("c", "root", 3);
    expect(threadStore.getState().open!.replies).toHaveLength(2);
    expect(threadStore.getState().open!.focusSeq).toBe(3);
    pending({ draft: null });
    await again;
    const other = threadStore.getState().openThread("c", "root2");
    expect(threadStore.getState().open!.replies).toEqual([]);
    expect(threadStore.getState().open!.root).toBeNull();
    await other;
    expect(invoke).toHaveBeenCalledWith("chat_open_thread", { rootId: "root2", aroundSeq: null });
  });

  it("a failed opening closes the panel only when no later opening happened", async () => {
    let rejectFirst!: (e: unknown) => void;
    invoke.mockReturnValueOnce(new Promise((_r, j) => { rejectFirst = j; })).mockResolvedValueOnce({ draft: null });
    const first = threadStore.getState().openThread("c", "a");
    const second = threadStore.getState().openThread("c", "b");
    rejectFirst({ code: "message.not_found" });
    await expect(first).rejects.toBeTruthy();
    await second;
    expect(threadStore.getState().open?.rootId).toBe("b");
    invoke.mockRejectedValueOnce({ code: "message.not_found" });
    await expect(threadStore.getState().openThread("c", "c3")).rejects.toBeTruthy();
    expect(threadStore.getState().open).toBeNull();
  });

  it("thread events restart one 400 ms timer for the unread count", async () => {
    vi.useFakeTimers();
    invoke.mockResolvedValue({ items: [{}], unread_threads: 3 });
    threadStore.getState().apply({ kind: "new_message", conversation_id: "c", thread_root_id: "r" } as never);
    vi.advanceTimersByTime(300);
    threadStore.getState().apply({ kind: "connection", status: "online" } as never);
    vi.advanceTimersByTime(399);
    expect(invoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await vi.runAllTimersAsync();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("chat_threads", { conversationId: null, cursor: null, unreadOnly: false });
    expect(threadStore.getState()).toMatchObject({ unreadThreads: 3, anyFollowed: true });
  });
});

describe("panel rules", () => {
  it.each([["600", 380], ["abc", 380], [null, 380], ["320", 320], ["520", 520], ["Infinity", 380], ["450", 450]])("stored width %j", (v, want) => {
    expect(readWidth(v as string | null)).toBe(want);
  });
  it("dragging towards the chat widens, clamped, mirrored in right-to-left and scaled by zoom", () => {
    expect(dragWidth(380, 500, 450, false)).toBe(430);
    expect(dragWidth(380, 500, 100, false)).toBe(520);
    expect(dragWidth(380, 500, 900, false)).toBe(320);
    expect(dragWidth(380, 500, 550, true)).toBe(430);
    expect(dragWidth(380, 500, 400, false, 2)).toBe(430);
    expect(keyWidth(380, "ArrowLeft", false)).toBe(400);
    expect(keyWidth(380, "ArrowLeft", true)).toBe(360);
    expect(keyWidth(510, "ArrowLeft", false)).toBe(520);
    expect(keyWidth(380, "Enter", false)).toBeNull();
  });
  it("4000 code points may be sent, 4001 may not, nor blank text or during a wait", () => {
    expect(canSendText("😀".repeat(4000), 0)).toBe(true);
    expect(canSendText("😀".repeat(4001), 0)).toBe(false);
    expect(canSendText("  ", 0)).toBe(false);
    expect(canSendText("hi", 3)).toBe(false);
  });
  it("the threads button hides with nothing followed and nothing unread; 99+ above 99", () => {
    expect(showThreadsButton(false, 0)).toBe(false);
    expect(showThreadsButton(true, 0)).toBe(true);
    expect(showThreadsButton(false, 1)).toBe(true);
    expect(badgeText(100)).toBe("99+");
    expect(badgeText(99)).toBe("99");
  });
  it("read marking takes the last reply that is not deleted, only above the read seq", () => {
    const replies = [{ seq: 4 }, { seq: 5 }, { seq: 6, deleted_at: "x" }];
    expect(readTarget(replies, 3, true, false)).toBe(5);
    expect(readTarget(replies, 5, true, false)).toBeNull();
    expect(readTarget(replies, 3, false, false)).toBeNull();
    expect(readTarget(replies, 3, true, true)).toBeNull();
    expect(readTarget([], 0, true, false)).toBeNull();
  });
});
