// The chat events subscribed to as the start asks who is signed in, before the shell
// draws: the snapshot asked for only once subscribed and signed in, what arrives meanwhile
// handed to the shell's router in its order, and a feed no shell takes over ended.
import { afterEach, describe, expect, it } from "vitest";
import { adoptChatFeed, askChatSnapshot, dropChatFeed, openChatFeed } from "../../src/app/chat_feed";
import type { ShellApi } from "../../src/ipc/bridge";
import { ChatEventRouter } from "../../src/ipc/events";
import { chat } from "./fixtures";

type Deliver = (payloads: unknown[]) => void;

function fakeShell() {
  const log: string[] = [];
  let deliver: Deliver = () => undefined;
  let subscribed: () => void = () => undefined;
  const api: ShellApi = {
    invoke: async (command) => { log.push(command); return null; },
    listen: (event, fn) => {
      log.push(`listen ${event}`);
      deliver = (payloads) => fn({ event, id: 7, payloads });
      return new Promise((r) => { subscribed = () => r(7); });
    },
    unlisten: async (event, id) => { log.push(`unlisten ${event} ${id}`); return null; },
  };
  window.__VY__ = api;
  return { log, deliver: (p: unknown[]) => deliver(p), subscribed: () => subscribed() };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const typing = (n: number) => ({ kind: "conversation", item: chat(`00000000-0000-4000-8000-00000000000${n}`) });

afterEach(() => { dropChatFeed(); delete window.__VY__; });

describe("the chat feed started before the shell", () => {
  it("asks for the snapshot once subscribed, after ending left-over calls, and hands what it held over in order", async () => {
    const shell = fakeShell();
    openChatFeed();
    openChatFeed();
    askChatSnapshot();
    await settle();
    expect(shell.log).toEqual(["listen vy://chat", "call_abandon"]);
    shell.subscribed();
    await settle();
    expect(shell.log).toEqual(["listen vy://chat", "call_abandon", "chat_snapshot"]);
    shell.deliver([typing(1), typing(2)]);
    shell.deliver([typing(3)]);
    const router = new ChatEventRouter();
    const seen: string[] = [];
    router.onEvery((e) => seen.push((e as { item: { id: string } }).item.id.slice(-1)));
    const off = adoptChatFeed(router);
    expect(off).not.toBeNull();
    expect(seen).toEqual(["1", "2", "3"]);
    shell.deliver([typing(4)]);
    expect(seen).toEqual(["1", "2", "3", "4"]);
    // taken over once: a later shell subscribes on its own
    expect(adoptChatFeed(new ChatEventRouter())).toBeNull();
  });

  it("ends a feed no shell takes over, without asking for a snapshot", async () => {
    const shell = fakeShell();
    openChatFeed();
    shell.subscribed();
    await settle();
    dropChatFeed();
    askChatSnapshot();
    await settle();
    expect(shell.log).toEqual(["listen vy://chat", "unlisten vy://chat 7"]);
    expect(adoptChatFeed(new ChatEventRouter())).toBeNull();
  });
});
