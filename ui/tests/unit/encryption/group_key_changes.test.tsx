import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { GroupKeyChanges, PersonKeyChange } from "../../../src/features/encryption";
import { encryptionStore } from "../../../src/features/encryption/store/encryption_store";
import { render } from "../render";

const GROUP = "00000000-0000-4000-8000-0000000000c2";
const BOB = "00000000-0000-4000-8000-0000000000b0";
const CARA = "00000000-0000-4000-8000-0000000000b1";
const names: Record<string, string> = { [BOB]: "Bob", [CARA]: "Cara" };

// The security code each member's directory shows that differs from the one held here.
function bridge(changed: Record<string, string>, failing: string[] = []) {
  const calls: Record<string, unknown>[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      if (command !== "e2e_accept_key_change") return null;
      calls.push(args);
      const who = args.userId as string;
      if (failing.includes(who)) throw { code: "network.offline" };
      if (args.fingerprint) { delete changed[who]; return null; }
      return changed[who] ?? null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
  return calls;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const people = (host: HTMLElement) => [...host.querySelectorAll("[data-testid=held-person]")].map((e) => e.textContent ?? "");

afterEach(() => {
  delete window.__VY__;
  act(() => encryptionStore.getState().reset());
  document.body.innerHTML = "";
});

describe("a group held by a changed security code", () => {
  it("names only the members whose code changed and asks about each one", async () => {
    const calls = bridge({ [CARA]: "ABCD1234" });
    encryptionStore.getState().setHeld(GROUP, "e2e.key_changed");
    const host = render(<GroupKeyChanges conversationId={GROUP} members={[BOB, CARA]} nameOf={(id) => names[id]} />);
    await flush();
    expect(people(host)).toEqual([expect.stringContaining("Cara's security code changed. Check it before you send.")]);
    // one sentence, naming whose: the chat's plain line goes once the members are known
    expect(host.textContent).not.toContain("A security code in this chat changed");
    expect(calls.map((c) => c.userId).sort()).toEqual([BOB, CARA].sort());
    expect(calls.every((c) => c.conversationId === GROUP && c.fingerprint === null)).toBe(true);
    expect(encryptionStore.getState().held[GROUP]).toBe("e2e.key_changed");
  });

  it("lets the note go when nobody's code differs any more; a member whose check failed hides no one else's", async () => {
    bridge({});
    encryptionStore.getState().setHeld(GROUP, "e2e.key_changed");
    render(<GroupKeyChanges conversationId={GROUP} members={[BOB, CARA]} nameOf={(id) => names[id]} />);
    await flush();
    expect(encryptionStore.getState().held[GROUP]).toBeUndefined();

    document.body.innerHTML = "";
    bridge({ [CARA]: "ABCD1234" }, [BOB]);
    encryptionStore.getState().setHeld(GROUP, "e2e.key_changed");
    const host = render(<GroupKeyChanges conversationId={GROUP} members={[BOB, CARA]} nameOf={(id) => names[id]} />);
    await flush();
    expect(people(host)).toEqual([expect.stringContaining("Cara's security code changed.")]);
    expect(encryptionStore.getState().held[GROUP]).toBe("e2e.key_changed");
  });

  it("accepts the code shown for that member, with their id, and clears the note after the last", async () => {
    const calls = bridge({ [CARA]: "ABCD1234" });
    encryptionStore.getState().setHeld(GROUP, "e2e.key_changed");
    const host = render(<GroupKeyChanges conversationId={GROUP} members={[BOB, CARA]} nameOf={(id) => names[id]} />);
    await flush();
    act(() => host.querySelector<HTMLButtonElement>("[data-testid=held-person] button")!.click());
    await flush();
    const confirm = [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === "Accept new security code").at(-1)!;
    act(() => confirm.click());
    await flush();
    expect(calls.at(-1)).toEqual({ conversationId: GROUP, fingerprint: "ABCD1234", userId: CARA });
    expect(people(host)).toEqual([]);
    expect(encryptionStore.getState().held[GROUP]).toBeUndefined();
  });
});

describe("a direct chat held by the other person's changed code", () => {
  const DM = "00000000-0000-4000-8000-0000000000d1";
  it("goes by itself once the code was accepted in another chat, and offers Accept while it differs", async () => {
    bridge({});
    encryptionStore.getState().setHeld(DM, "e2e.key_changed");
    const gone = render(<PersonKeyChange conversationId={DM} userId={BOB} name="Bob" />);
    await flush();
    expect(encryptionStore.getState().held[DM]).toBeUndefined();
    expect(gone.querySelectorAll("button")).toHaveLength(0);

    document.body.innerHTML = "";
    const calls = bridge({ [BOB]: "ABCD1234" });
    encryptionStore.getState().setHeld(DM, "e2e.key_changed");
    let accepted = "";
    const host = render(<PersonKeyChange conversationId={DM} userId={BOB} name="Bob" onAccepted={(id) => { accepted = id; }} />);
    await flush();
    expect(calls[0]).toEqual({ conversationId: DM, fingerprint: null, userId: BOB });
    act(() => host.querySelector<HTMLButtonElement>("button")!.click());
    await flush();
    const confirm = [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === "Accept new security code").at(-1)!;
    act(() => confirm.click());
    await flush();
    expect(calls.at(-1)).toMatchObject({ conversationId: DM, fingerprint: "ABCD1234" });
    expect(encryptionStore.getState().held[DM]).toBeUndefined();
    expect(accepted).toBe(BOB);
  });
});
