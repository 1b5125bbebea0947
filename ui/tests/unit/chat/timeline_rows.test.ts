import { describe, expect, it } from "vitest";
import { sameMessageRow } from "../../../src/features/conversation/screen/timeline_rows";
import { msg } from "../message/fixture";

// The rows are built afresh for every change of the timeline; a row draws again only when
// what it shows changed, so a message arriving draws one row, not the whole list.
describe("a message row draws again only when what it shows changed", () => {
  const m = msg({ seq: 4 });
  const row = { kind: "message" as const, key: m.id, message: m, first: true, last: true, spacer: false, showName: true, read: false, leaving: false };
  const base = {
    row, me: "me", isGroup: true, facts: {} as never, quote: { name: "Ana", text: "hi", seq: 2 } as { name: string; text: string; seq: number | null } | null,
    myUsername: "me", nameOf: (id: string) => id, flash: false, picking: false, selected: false, saved: false, actions: {} as never,
  };
  it.each([
    ["a new row object with the same content", { row: { ...row } }, true],
    ["a new quote object with the same text", { quote: { name: "Ana", text: "hi", seq: 2 } }, true],
    ["the message changed", { row: { ...row, message: { ...m, body: "edited" } } }, false],
    ["it stopped being its group's last", { row: { ...row, last: false } }, false],
    ["it was read", { row: { ...row, read: true } }, false],
    ["the quoted text changed", { quote: { name: "Ana", text: "hello", seq: 2 } }, false],
    ["the quote went", { quote: null }, false],
    ["it flashes", { flash: true }, false],
    ["the actions changed", { actions: {} as never }, false],
  ])("%s", (_name, change, same) => {
    expect(sameMessageRow(base, { ...base, ...change })).toBe(same);
  });
});
