import { afterEach, describe, expect, it, vi } from "vitest";
import { createUpdater } from "../../src/features/updater/store";
import { createEncryptionStore } from "../../src/features/encryption/store/encryption_store";
import { createChatStore } from "../../src/features/chat/store/chat_store";
import { COUNT_DELAY_MS, createThreadStore } from "../../src/features/threads/store/thread_store";

// A bridge whose answers to the named commands wait until let go.
function bridge(holding: string[], answers: Record<string, unknown>) {
  const calls: string[] = [];
  const held: (() => void)[] = [];
  window.__VY__ = {
    invoke: (command: string) => {
      calls.push(command);
      const answer = answers[command] ?? null;
      if (!holding.includes(command)) return Promise.resolve(answer);
      return new Promise((resolve) => { held.push(() => resolve(answer)); });
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as never;
  return { calls, release: () => { for (const go of held.splice(0)) go(); } };
}
const flush = async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); };

afterEach(() => { vi.useRealTimers(); delete (window as { __VY__?: unknown }).__VY__; });

describe("two stores made apart share nothing", () => {
  it("the updater: one check under way does not hold the other's back", async () => {
    const b = bridge(["update_check"], { update_check: { current: "0.5.0", version: null, critical: false, below: false } });
    const one = createUpdater(), two = createUpdater();
    const first = one.store.getState().check();
    const second = two.store.getState().check();
    expect(b.calls.filter((c) => c === "update_check")).toHaveLength(2);
    b.release();
    await Promise.all([first, second]);
    expect([one.store.getState().status, two.store.getState().status]).toEqual(["latest", "latest"]);
  });

  it("the encryption state: a reset of one does not drop the other's load", async () => {
    const b = bridge(["e2e_status"], { e2e_status: "ready", e2e_required: true });
    const one = createEncryptionStore(), two = createEncryptionStore();
    const load = one.getState().load();
    two.getState().reset();
    b.release();
    await load;
    expect(one.getState()).toMatchObject({ status: "ready", required: true });
    expect(two.getState().status).toBeNull();
  });

  it("the chat state: an open asked of one is not waited for by the other", async () => {
    const b = bridge(["chat_open"], {});
    const one = createChatStore(), two = createChatStore();
    void one.store.getState().open("c1");
    let settled = false;
    void two.whenOpened("c1").then(() => { settled = true; });
    await flush();
    expect(settled).toBe(true);
    let opened = false;
    void one.whenOpened("c1").then(() => { opened = true; });
    await flush();
    expect(opened).toBe(false);
    b.release();
    await flush();
    expect(opened).toBe(true);
  });

  it("the threads: a reset of one leaves the other's count to come", async () => {
    vi.useFakeTimers();
    const b = bridge([], { chat_threads: { items: [], unread_threads: 2 } });
    const one = createThreadStore(), two = createThreadStore();
    one.getState().apply({ kind: "connection", status: "online" } as never);
    two.getState().reset();
    await vi.advanceTimersByTimeAsync(COUNT_DELAY_MS);
    expect(b.calls).toContain("chat_threads");
    expect(one.getState().unreadThreads).toBe(2);
  });
});
