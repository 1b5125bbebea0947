import { afterEach, describe, expect, it } from "vitest";
import {
  encryptionStore, isEncryptedChat, normalizeWords, pickCheckPositions,
} from "../../../src/features/encryption/store/encryption_store";
import { deletableForEveryone, deletePlan, deleteSets, type DeleteFacts } from "../../../src/features/membership/parts/delete_messages";
import { AuthStore } from "../../../src/features/auth/store/auth_store";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { stepChat } from "../../../src/features/chat_list/store/chat_list";
import { chat } from "../fixtures";
import { composerNote } from "../../../src/features/conversation/screen/chat_pane";
import type { Message } from "../../../src/ipc/types";
import { ME, ANA } from "../fixtures";

type Answer = { result?: unknown; reject?: unknown; wait?: Promise<void> };
function bridge(script: Record<string, Answer | (() => Answer)>) {
  const calls: { command: string; args: unknown }[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: unknown) => {
      calls.push({ command, args });
      const entry = script[command];
      const a = typeof entry === "function" ? entry() : entry;
      if (a?.wait) await a.wait;
      if (a && "reject" in a) throw a.reject;
      return a?.result ?? null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as never;
  return calls;
}
afterEach(() => {
  delete window.__VY__;
  encryptionStore.getState().reset();
  localStorage.clear();
});

describe("normalizeWords", () => {
  it.each([
    ["line breaks and extra spaces", "  Alpha\nbravo \t charlie\r\n", "alpha bravo charlie"],
    ["commas, full stops and semicolons", "alpha,bravo. charlie;delta", "alpha bravo charlie delta"],
    ["the Arabic comma and no-break space", "ALPHA\u060Cbravo\u00A0charlie", "alpha bravo charlie"],
    ["nothing but separators", " ,.;\u060C \n", ""],
    ["an empty text", "", ""],
  ])("%s", (_n, text, want) => expect(normalizeWords(text)).toBe(want));
});

describe("pickCheckPositions", () => {
  it("shuffles from the last index down with draws below i + 1, then sorts the first k", () => {
    const bounds: number[] = [];
    const picked = pickCheckPositions(12, 3, (n) => { bounds.push(n); return 0; });
    expect(bounds).toEqual([12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2]);
    // Swapping each i with 0 from 11 down to 1 leaves [1, 2, ..., 11, 0].
    expect(picked).toEqual([1, 2, 3]);
  });

  it("with the real random source gives three distinct ascending positions below 12", () => {
    for (let run = 0; run < 50; run++) {
      const p = pickCheckPositions(12, 3);
      expect(p).toHaveLength(3);
      expect(new Set(p).size).toBe(3);
      expect([...p].sort((a, b) => a - b)).toEqual(p);
      expect(p.every((x) => x >= 0 && x < 12)).toBe(true);
    }
  });
});

describe("encryptionStore", () => {
  it("a load asked while one runs shares it and reads once more, ending with the later answer", async () => {
    let release!: () => void;
    const wait = new Promise<void>((r) => { release = r; });
    // The first read began before set-up finished; only the second one sees it done.
    const answers: Answer[] = [{ result: "needs_setup", wait }, { result: "ready" }];
    const calls = bridge({ e2e_status: () => answers.shift() ?? { result: "ready" }, e2e_required: { result: true } });
    const a = encryptionStore.getState().load();
    const b = encryptionStore.getState().load();
    const c = encryptionStore.getState().load();
    expect(b).toBe(a);
    expect(c).toBe(a);
    // The set-up dialog marks the status ready at once; the older read must not undo it.
    encryptionStore.setState({ status: "ready" });
    const seen: (string | null)[] = [];
    const stop = encryptionStore.subscribe((st) => seen.push(st.status));
    release();
    await a;
    stop();
    expect(seen).not.toContain("needs_setup");
    expect(calls.map((x) => x.command)).toEqual(["e2e_status", "e2e_status", "e2e_required"]);
    expect(encryptionStore.getState()).toMatchObject({ status: "ready", required: true, unencrypted: false, lost: null });
    await encryptionStore.getState().load();
    expect(calls.filter((x) => x.command === "e2e_status")).toHaveLength(3);
  });

  it("a load still running when the store resets leaves the fresh state alone", async () => {
    let release!: () => void;
    const wait = new Promise<void>((r) => { release = r; });
    bridge({ e2e_status: { result: "ready", wait }, e2e_required: { result: true } });
    const a = encryptionStore.getState().load();
    encryptionStore.getState().reset();
    release();
    await a;
    expect(encryptionStore.getState()).toMatchObject({ status: null, required: false });
  });

  it("a replaced answer without an earlier loss still marks encryption lost", async () => {
    bridge({ e2e_status: { result: "replaced" }, e2e_required: { result: false } });
    await encryptionStore.getState().load();
    expect(encryptionStore.getState()).toMatchObject({ status: "replaced", lost: "e2e.device_revoked" });
  });

  it("keeps the loss's own code and the old status on failures; only the unencrypted server is acted on", async () => {
    encryptionStore.getState().setLost("e2e.removed");
    bridge({ e2e_status: { result: "replaced" }, e2e_required: { result: true } });
    await encryptionStore.getState().load();
    expect(encryptionStore.getState().lost).toBe("e2e.removed");

    bridge({ e2e_status: { reject: { code: "network.offline" } }, e2e_required: { reject: { code: "network.offline" } } });
    await encryptionStore.getState().load();
    expect(encryptionStore.getState()).toMatchObject({ status: "replaced", required: true, unencrypted: false });

    bridge({ e2e_status: { reject: { code: "e2e.server_unencrypted" } }, e2e_required: { result: false } });
    await encryptionStore.getState().load();
    expect(encryptionStore.getState()).toMatchObject({ unencrypted: true, required: false });

    bridge({ e2e_status: { result: "needs_setup" }, e2e_required: { result: false } });
    await encryptionStore.getState().load();
    expect(encryptionStore.getState().unencrypted).toBe(false);
  });

  it("held marks: set per chat, cleared only where one exists", () => {
    const s = encryptionStore.getState();
    s.setHeld("c1", "e2e.key_changed");
    const before = encryptionStore.getState();
    s.clearHeld("c2");
    expect(encryptionStore.getState()).toBe(before);
    s.clearHeld("c1");
    expect(encryptionStore.getState().held).toEqual({});
  });

  it("isEncryptedChat treats a direct message as encrypted when encryption is required", () => {
    expect(isEncryptedChat({ encrypted: true, kind: "group" }, false)).toBe(true);
    expect(isEncryptedChat({ encrypted: false, kind: "dm" }, true)).toBe(true);
    expect(isEncryptedChat({ encrypted: false, kind: "dm" }, false)).toBe(false);
    expect(isEncryptedChat({ encrypted: false, kind: "group" }, true)).toBe(false);
  });
});

describe("who can be written to encrypted, asked before a direct chat's first send", () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));
  it("keeps each answer, keeps the last one when a lookup fails, and drops one that comes after a reset", async () => {
    const answers: Answer[] = [{ result: false }, { reject: { code: "network.offline" } }, { result: true }];
    const calls = bridge({ e2e_person_ready: () => answers.shift()! });
    encryptionStore.getState().askReachable(ANA);
    await flush();
    expect(encryptionStore.getState().reachable).toEqual({ [ANA]: false });
    encryptionStore.getState().askReachable(ANA);
    await flush();
    expect(encryptionStore.getState().reachable).toEqual({ [ANA]: false });
    encryptionStore.getState().askReachable(ANA);
    await flush();
    expect(encryptionStore.getState().reachable).toEqual({ [ANA]: true });
    expect(calls).toEqual(Array(3).fill({ command: "e2e_person_ready", args: { userId: ANA } }));

    let release!: () => void;
    const wait = new Promise<void>((r) => { release = r; });
    bridge({ e2e_person_ready: { result: false, wait } });
    encryptionStore.getState().askReachable(ANA);
    encryptionStore.getState().reset();
    release();
    await flush();
    expect(encryptionStore.getState().reachable).toEqual({});
  });

  it("the chat's note says why before one types, only for a direct chat whose send starts its encryption", () => {
    const dm = chat("c1", { kind: "dm", other_user: { id: ANA, username: "ana", display_name: "Ana" } as never });
    const cases: [string, Parameters<typeof composerNote>, ReturnType<typeof composerNote>][] = [
      ["not set up", [dm, false, ME, false, true, false, true, false], { key: "e2e.personNotSetUp" }],
      ["set up", [dm, false, ME, false, true, false, true, true], null],
      ["not asked yet or the lookup failed", [dm, false, ME, false, true, false, true, undefined], null],
      ["already encrypted", [{ ...dm, encrypted: true }, false, ME, false, true, false, true, false], null],
      ["direct chats stay plain", [dm, false, ME, false, true, false, false, false], null],
      ["this computer not set up comes first", [dm, false, ME, false, false, false, true, false], { key: "e2e.notOnHere" }],
      ["a block comes first", [dm, true, ME, false, true, false, true, false], "blocked"],
      ["a group", [chat("g1"), false, ME, false, true, false, true, false], null],
    ];
    for (const [what, args, note] of cases) expect(composerNote(...args), what).toEqual(note);
  });
});

describe("sign-out and erase", () => {
  const signedIn = { kind: "signed_in", me: { id: ME, locale: "en" } } as never;
  it("a failed erase is reported, keeps the screen, and runs again at the next start", async () => {
    AuthStore.setState({ phase: { kind: "ready", auth: signedIn }, eraseFailed: null });
    bridge({ auth_sign_out: { reject: { code: "client.storage" } } });
    expect(await AuthStore.getState().signOut(true)).toBe("client.storage");
    expect(AuthStore.getState().phase).toEqual({ kind: "ready", auth: signedIn });
    expect(AuthStore.getState().eraseFailed).toBe("client.storage");

    const calls = bridge({ auth_restore: { result: signedIn }, auth_sign_out: { result: { kind: "signed_out", reason: null } } });
    await AuthStore.getState().boot();
    expect(calls.map((c) => [c.command, c.args])).toEqual([["auth_restore", {}], ["auth_sign_out", { erase: true }]]);
    expect(AuthStore.getState().phase).toEqual({ kind: "ready", auth: { kind: "signed_out", reason: null } });
    expect(AuthStore.getState().eraseFailed).toBeNull();

    const later = bridge({ auth_restore: { result: signedIn } });
    await AuthStore.getState().boot();
    expect(later.map((c) => c.command)).toEqual(["auth_restore"]);
  });

  it("a plain sign-out that fails still lands signed out", async () => {
    AuthStore.setState({ phase: { kind: "ready", auth: signedIn } });
    bridge({ auth_sign_out: { reject: { code: "network.offline" } } });
    expect(await AuthStore.getState().signOut(false)).toBeNull();
    expect(AuthStore.getState().phase).toEqual({ kind: "ready", auth: { kind: "signed_out", reason: null } });
  });
});

describe("deleting for everyone", () => {
  const NOW = Date.parse("2026-06-01T12:00:00Z");
  const at = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000).toISOString();
  const m = (id: string, sender: string, minutesAgo: number, over: Partial<Message> = {}): Message =>
    ({ id, conversation_id: "c1", seq: 1, sender_id: sender, kind: "text", created_at: at(minutesAgo), ...over }) as Message;
  const ctx = (over: Partial<DeleteFacts> = {}): DeleteFacts =>
    ({ me: ME, saved: false, windowSeconds: 3600, now: NOW, canModerate: false, ...over });

  it.each([
    ["own, inside the window", m("a", ME, 10), ctx(), true],
    ["own, older than the window", m("a", ME, 61), ctx(), false],
    ["own, older than the window, even as a moderator", m("a", ME, 61), ctx({ canModerate: true }), false],
    ["own, any age with a window of 0", m("a", ME, 100000), ctx({ windowSeconds: 0 }), true],
    ["own, any age in the Saved chat", m("a", ME, 100000), ctx({ saved: true }), true],
    ["someone else's as a member", m("a", ANA, 1), ctx(), false],
    ["someone else's as a moderator, any age", m("a", ANA, 100000), ctx({ canModerate: true }), true],
    ["already deleted", m("a", ME, 1, { deleted_at: at(0) }), ctx(), false],
    ["a system message", m("a", ME, 1, { kind: "system" }), ctx({ canModerate: true }), false],
  ])("%s", (_n, message, c, want) => expect(deletableForEveryone(message, c)).toBe(want));

  it("a moderator's two own and three others: unticked at first; ticked deletes all five, unticked hides all five", () => {
    const list = [m("o1", ME, 1), m("o2", ME, 2), m("x1", ANA, 1), m("x2", ANA, 1), m("x3", ANA, 1)];
    const plan = deletePlan(list, ctx({ canModerate: true }));
    expect(plan).toMatchObject({ othersCandidate: true, showBox: true, boxDefault: false });
    expect(deleteSets(list, plan, true)).toEqual({ everyone: ["o1", "o2", "x1", "x2", "x3"], me: [] });
    expect(deleteSets(list, plan, false)).toEqual({ everyone: [], me: ["o1", "o2", "x1", "x2", "x3"] });
  });

  it("a member's own message and a foreign one: the own is deleted for everyone, the foreign hidden", () => {
    const list = [m("o1", ME, 1), m("x1", ANA, 1)];
    const plan = deletePlan(list, ctx());
    expect(plan).toMatchObject({ othersCandidate: false, showBox: true, boxDefault: true });
    expect(deleteSets(list, plan, true)).toEqual({ everyone: ["o1"], me: ["x1"] });
  });

  it("the Saved chat offers no choice", () => {
    const plan = deletePlan([m("o1", ME, 9999)], ctx({ saved: true }));
    expect(plan.showBox).toBe(false);
  });
});

describe("opening a chat", () => {
  afterEach(() => chatStore.getState().reset());
  it("a failed open is asked again when the chat is opened again; a good one is not", async () => {
    let fail = true;
    const calls = bridge({ chat_open: () => (fail ? { reject: { code: "network.offline" } } : { result: null }) });
    chatStore.getState().apply({ kind: "conversations", items: [chat("c1")] });
    await expect(chatStore.getState().open("c1")).rejects.toBeTruthy();
    expect(chatStore.getState().openId).toBe("c1");
    fail = false;
    await chatStore.getState().open("c1");
    await chatStore.getState().open("c1");
    expect(calls.filter((c) => c.command === "chat_open")).toHaveLength(2);
  });

  it("Alt+Up with no chat open starts from the last chat", () => {
    const list = [chat("a1"), chat("b2"), chat("c3")];
    expect(stepChat(list, null, -1)?.id).toBe("c3");
    expect(stepChat(list, null, 1)?.id).toBe("a1");
    expect(stepChat(list, "a1", -1)?.id).toBe("c3");
  });
});
