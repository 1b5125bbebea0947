import { afterEach, describe, expect, it } from "vitest";
import { closeEarly, holdEarly, openEarly } from "../../src/app/early_events";

// A shell that records the commands and lets the test send events to what is subscribed.
function fakeShell() {
  const commands: string[] = [];
  const listeners = new Map<number, { event: string; fn: (e: { payload: unknown }) => void }>();
  let next = 1;
  window.__VY__ = {
    invoke: async (command: string) => { commands.push(command); return null; },
    listen: async (event: string, fn: (e: { event: string; id: number; payload: unknown }) => void) => {
      const id = next++;
      listeners.set(id, { event, fn: (e) => fn({ event, id, payload: e.payload }) });
      return id;
    },
    unlisten: async (_event: string, id: number) => { listeners.delete(id); return null; },
  };
  const emit = (event: string, payload: unknown) => {
    for (const l of [...listeners.values()]) if (l.event === event) l.fn({ payload });
  };
  const live = (event: string) => [...listeners.values()].filter((l) => l.event === event).length;
  return { commands, emit, live };
}

const settle = async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); };

afterEach(() => { closeEarly(); delete window.__VY__; });

describe("the signed-in window's early subscriptions", () => {
  it("keeps the events that come before the shell, hands them over in order once, then delivers straight", async () => {
    const shell = fakeShell();
    openEarly("me");
    await settle();
    expect(shell.commands).toEqual(["call_abandon", "chat_snapshot"]);
    shell.emit("vy://chat", { n: 1 });
    shell.emit("vy://call-state", { busy: false });
    shell.emit("vy://chat", { n: 2 });

    const got: unknown[] = [];
    const calls: unknown[] = [];
    const { source, release } = holdEarly("me");
    source.take("vy://call-state", (p) => calls.push(p));
    source.take("vy://chat", (p) => got.push(p));
    expect(got).toEqual([{ n: 1 }, { n: 2 }]);
    expect(calls).toEqual([{ busy: false }]);
    shell.emit("vy://chat", { n: 3 });
    expect(got).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    // The snapshot was asked once, ahead: the shell asked no second one.
    expect(shell.commands.filter((c) => c === "chat_snapshot")).toHaveLength(1);

    release();
    await settle();
    shell.emit("vy://chat", { n: 4 });
    expect(got).toHaveLength(3);
    expect(shell.live("vy://chat")).toBe(0);
  });

  it.each([
    ["no subscriptions opened ahead", null],
    ["subscriptions opened ahead for another account", "other"],
  ])("with %s, the shell opens its own and asks the snapshot", async (_, ahead) => {
    const shell = fakeShell();
    if (ahead) openEarly(ahead);
    await settle();
    const { release } = holdEarly("me");
    await settle();
    expect(shell.commands.filter((c) => c === "chat_snapshot")).toHaveLength(ahead ? 2 : 1);
    expect(shell.live("vy://chat")).toBe(1);
    release();
    await settle();
    expect(shell.live("vy://chat")).toBe(0);
  });

  it("opens nothing more while a shell holds its subscriptions, and closes what no shell took", async () => {
    const shell = fakeShell();
    const { release } = holdEarly("me");
    openEarly("me");
    await settle();
    expect(shell.live("vy://chat")).toBe(1);
    release();
    openEarly("me");
    await settle();
    expect(shell.live("vy://chat")).toBe(1);
    closeEarly();
    await settle();
    expect(shell.live("vy://chat")).toBe(0);
    expect(shell.commands.filter((c) => c === "chat_snapshot")).toHaveLength(2);
  });
});
