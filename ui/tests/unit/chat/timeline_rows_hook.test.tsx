// Each message read in the open chat comes back as the own read mark in the chat's details.
// The rows show only how far the others have read: a new rows list there would have the
// timeline lay out, scroll to the bottom and mark read once more for every message.
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { useTimelineRows } from "../../../src/features/conversation/screen/use_timeline_rows";
import { readUpTo } from "../../../src/features/chat";
import type { Conversation } from "../../../src/ipc/types";
import { render } from "../render";
import { ANA, ME, msg } from "../message/fixture";
import { chat, details, member, user } from "../fixtures";

const messages = [msg({ seq: 1, sender_id: ME }), msg({ seq: 2, sender_id: ANA }), msg({ seq: 3, sender_id: ME })];
const entry = chat("c", { kind: "group" });
const NO_PENDING: never[] = [];
const withReads = (mine: number, ana: number) => details("c", [member(user(ME, "Me", "me"), mine), member(user(ANA, "Ana", "ana"), ana)]);

function rowsFor(states: Conversation[]) {
  const seen: unknown[] = [];
  let set: (d: Conversation) => void = () => undefined;
  function Probe({ d }: { d: Conversation }) {
    const rows = useTimelineRows({
      c: "c", entry, me: ME, messages, pendingAll: NO_PENDING, hasMoreBefore: false, dividerAfter: null, receipts: true, othersRead: readUpTo(d, ME), typing: undefined,
    }).rows;
    seen.push(rows);
    return null;
  }
  function Host() {
    const [d, setD] = useState(states[0]);
    set = setD;
    return <Probe d={d} />;
  }
  render(<Host />);
  for (const d of states.slice(1)) act(() => set(d));
  return seen;
}

describe("the timeline's rows and the read marks", () => {
  it("stay the same rows when only the own read mark moves", () => {
    const seen = rowsFor([withReads(1, 1), withReads(2, 1), withReads(3, 1)]);
    expect(seen.length).toBe(3);
    expect(seen[1]).toBe(seen[0]);
    expect(seen[2]).toBe(seen[0]);
  });
  it("are built again when another member reads, with the own messages read up to there", () => {
    const seen = rowsFor([withReads(3, 1), withReads(3, 3)]);
    expect(seen[1]).not.toBe(seen[0]);
    const read = (rows: unknown) => (rows as { kind: string; read?: boolean; message?: { seq: number } }[])
      .flatMap((r) => (r.kind === "message" ? [[r.message!.seq, r.read]] : []));
    expect(read(seen[0])).toEqual([[1, true], [2, false], [3, false]]);
    expect(read(seen[1])).toEqual([[1, true], [2, false], [3, true]]);
  });
});
