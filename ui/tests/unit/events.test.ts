import { describe, expect, it } from "vitest";
import { ChatEventRouter, holdsType, isChatEvent } from "../../src/ipc/events";

const U = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f";

describe("contract types", () => {
  it.each([
    ["uuid", U, true], ["uuid", "nope", false], ["int64", 3, true], ["int64", 1.5, false],
    ["uint64", -1, false], ["string?", null, true], ["uuid[]", [U, 1], false], ["TypingAction", "typing", true],
    ["TypingAction", "shouting", false], ["Message", {}, true], ["Message", [], false], ["bool", "true", false],
  ] as const)("%s holds %j: %s", (type, value, ok) => {
    expect(holdsType(value, type)).toBe(ok);
  });
});

describe("chat event router", () => {
  const typing = { kind: "typing", conversation_id: U, user_id: U, action: "typing" };

  it("delivers a checked event to the subscribers of its kind only", () => {
    const router = new ChatEventRouter();
    const seen: string[] = [];
    router.on("typing", (e) => seen.push(`typing:${e.action}`));
    const off = router.on("read", () => seen.push("read"));
    router.onEvery((e) => seen.push(`every:${e.kind}`));
    expect(router.deliver(typing)).toBe(true);
    off();
    router.deliver({ kind: "read", conversation_id: U, user_id: U, seq: 4 });
    expect(seen).toEqual(["every:typing", "typing:typing", "every:read"]);
  });

  it.each([
    ["an unknown kind", { kind: "typed" }],
    ["a missing key", { kind: "typing", conversation_id: U, user_id: U }],
    ["a key of the wrong type", { ...typing, user_id: 5 }],
    ["an unknown enumeration value", { ...typing, action: "shouting" }],
    ["no object", "typing"],
  ])("drops %s", (_, payload) => {
    const router = new ChatEventRouter();
    let delivered = 0;
    router.onEvery(() => { delivered += 1; });
    expect(router.deliver(payload)).toBe(false);
    expect(isChatEvent(payload)).toBe(false);
    expect(delivered).toBe(0);
    expect(router.dropped).toBe(1);
  });
});
