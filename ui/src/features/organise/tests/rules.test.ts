import { describe, expect, it } from "vitest";
import type { ConversationSummary, Folder, FolderList } from "../../../ipc/types";
import { dropIndex, folderChats, folderNameValid, inFolder, movePin, pinnedIds, rowMenu, togglePin, withChat } from "../parts/rules";

const NOW = Date.parse("2026-06-10T12:00:00Z");
let n = 0;
function chat(kind: string, over: Omit<Partial<ConversationSummary>, "settings"> & { settings?: Partial<ConversationSummary["settings"]> } = {}): ConversationSummary {
  n += 1;
  const { settings, ...rest } = over;
  return {
    id: `c${n}`, kind, encrypted: false, title: `chat ${n}`, other_user: null, last_seq: 5, last_read_seq: 5, last_rev: 0,
    unread_count: 0, muted: false, draft: null, scheduled_count: 0, last_message: null, last_message_at: `2026-06-0${(n % 9) + 1}T00:00:00Z`,
    member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null,
    settings: { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false, ...settings },
    ...rest,
  } as ConversationSummary;
}
function folder(over: Partial<Folder> = {}): Folder {
  return {
    id: "f1", position: 0, pinned_chat_ids: [], name: "Work", icon: "briefcase", include_types: [], include_spaces: [],
    include_chat_ids: [], exclude_chat_ids: [], exclude_muted: false, exclude_read: false, exclude_archived: true, ...over,
  };
}

describe("folder membership", () => {
  const group = chat("group"), dm = chat("dm"), muted = chat("group", { settings: { muted_until: "9999-12-31T23:59:59Z" } });
  const read = chat("group"), archived = chat("group", { settings: { archived_at: "2026-01-01T00:00:00Z" } });
  const unread = chat("dm", { unread_count: 2 });

  it.each([
    ["a kind in include_types", folder({ include_types: ["group"] }), group, true],
    ["a kind not included", folder({ include_types: ["group"] }), dm, false],
    ["listed by id", folder({ include_chat_ids: [dm.id] }), dm, true],
    ["pinned only", folder({ pinned_chat_ids: [dm.id] }), dm, true],
    ["excluded beats pinned and included", folder({ include_types: ["group"], pinned_chat_ids: [group.id], exclude_chat_ids: [group.id] }), group, false],
    ["hidden when muted", folder({ include_types: ["group"], exclude_muted: true }), muted, false],
    ["hidden when read", folder({ include_types: ["group", "dm"], exclude_read: true }), read, false],
    ["shown when unread", folder({ include_types: ["dm"], exclude_read: true }), unread, true],
    ["hidden when archived", folder({ include_types: ["group"] }), archived, false],
    ["archived shown when the option is off", folder({ include_types: ["group"], exclude_archived: false }), archived, true],
  ])("%s", (_n, f, c, want) => {
    expect(inFolder(c, f, NOW)).toBe(want);
  });

  it("'Add to folder' ignores the hide options", () => {
    const f = folder({ include_chat_ids: [muted.id], exclude_muted: true });
    expect(inFolder(muted, f, NOW)).toBe(false);
    expect(inFolder(muted, f, NOW, true)).toBe(true);
  });

  it("a folder lists its pins first in their order, then by activity", () => {
    const a = chat("group", { last_message_at: "2026-06-01T00:00:00Z" });
    const b = chat("group", { last_message_at: "2026-06-09T00:00:00Z" });
    const c = chat("group", { last_message_at: "2026-06-05T00:00:00Z" });
    const f = folder({ include_types: ["group"], pinned_chat_ids: [c.id, a.id] });
    expect(folderChats([a, b, c], f, NOW).map((x) => x.id)).toEqual([c.id, a.id, b.id]);
  });
});

describe("adding and taking out of a folder", () => {
  const g = chat("group"), d = chat("dm");
  it("adding lists the id and lifts an exclusion", () => {
    const def = withChat(folder({ exclude_chat_ids: [g.id] }), g, true);
    expect(def.include_chat_ids).toEqual([g.id]);
    expect(def.exclude_chat_ids).toEqual([]);
  });
  it("taking out a group from a folder of all groups excludes it", () => {
    const def = withChat(folder({ include_types: ["group"], include_chat_ids: [g.id] }), g, false);
    expect(def.include_chat_ids).toEqual([]);
    expect(def.exclude_chat_ids).toEqual([g.id]);
  });
  it("taking out a chat listed only by id just removes the id", () => {
    const def = withChat(folder({ include_types: ["group"], include_chat_ids: [d.id] }), d, false);
    expect(def).toMatchObject({ include_chat_ids: [], exclude_chat_ids: [] });
    expect(Object.keys(def).sort()).toEqual(["exclude_archived", "exclude_chat_ids", "exclude_muted", "exclude_read", "icon", "include_chat_ids", "include_spaces", "include_types", "name"]);
  });
});

describe("pins", () => {
  const chats = Array.from({ length: 11 }, () => chat("group"));
  const byId = Object.fromEntries(chats.map((c) => [c.id, c]));
  const ten = chats.slice(0, 10).map((c) => c.id);
  const list: FolderList = { version: 1, folders: [folder({ pinned_chat_ids: [...ten, "gone"] })] };

  it("an eleventh pin is refused and nothing is sent; unpinning from a full list works", () => {
    expect(togglePin("all", chats[10].id, ten, null)).toEqual({ refused: "org.pinLimit" });
    expect(togglePin("all", ten[0], ten, null)).toEqual({ folderId: null, chatIds: ten.slice(1) });
  });
  it("a folder's pins name only known chats and go with its id", () => {
    expect(pinnedIds("folder:f1", byId, list)).toEqual(ten);
    expect(togglePin("folder:f1", ten[3], ten, list)).toEqual({ folderId: "f1", chatIds: ten.filter((id) => id !== ten[3]) });
  });
  it("moving a pin to its own place or outside the list sends nothing", () => {
    expect(movePin("all", ten[2], 2, ten, null)).toBeNull();
    expect(movePin("all", ten[2], 10, ten, null)).toBeNull();
    expect(movePin("all", ten[2], 0, ten, null)).toEqual({ folderId: null, chatIds: [ten[2], ten[0], ten[1], ...ten.slice(3)] });
  });
  it("the all filter's pins follow pinned_position and leave out the saved chat", () => {
    const p1 = chat("group", { settings: { pinned_position: 2 } }), p0 = chat("dm", { settings: { pinned_position: 1 } });
    const saved = chat("saved", { settings: { pinned_position: 0 } });
    expect(pinnedIds("all", { [p1.id]: p1, [p0.id]: p0, [saved.id]: saved }, null)).toEqual([p0.id, p1.id]);
    expect(pinnedIds("unread", { [p1.id]: p1 }, null)).toEqual([]);
  });
});

describe("row menu", () => {
  it("offers pin in a folder by name, moves at the ends disabled, and the saved chat's limits", () => {
    const a = chat("group"), b = chat("dm");
    const list: FolderList = { version: 1, folders: [folder({ pinned_chat_ids: [a.id, b.id] })] };
    const facts = rowMenu(a, "folder:f1", [a.id, b.id], list, NOW);
    expect(facts).toMatchObject({ pin: { label: "org.unpin" }, moveUp: false, moveDown: true, danger: "chat.clearHistory" });
    const saved = chat("saved");
    expect(rowMenu(saved, "all", [], null, NOW)).toMatchObject({ pin: null, mute: null, archive: null });
    expect(rowMenu(saved, "folder:f1", [a.id, b.id], list, NOW).pin).toEqual({ label: "org.pinHere", pinned: false });
    const archived = chat("dm", { settings: { archived_at: "2026-01-01T00:00:00Z" }, unread_count: 1 });
    expect(rowMenu(archived, "archived", [], null, NOW)).toMatchObject({ pin: null, read: "org.markRead", archive: "org.unarchive", danger: "chat.deleteChat" });
  });
});

describe("folder names", () => {
  it.each([
    ["", false], ["   ", false], ["a", true], ["x".repeat(24), true], ["x".repeat(25), false],
    ["😀".repeat(24), true], ["😀".repeat(25), false], ["  Work  ", true],
  ])("%j", (name, want) => {
    expect(folderNameValid(name)).toBe(want);
  });
});

describe("drag reorder", () => {
  const heights = [40, 40, 40, 40];
  it.each([
    ["no travel stays", 0, 0, 1, 0],
    ["less than half a row stays", 0, 21, 1, 0],
    ["half a row and more moves one", 0, 22, 1, 1],
    ["two rows down", 0, 90, 1, 2],
    ["stops at the last place", 0, 900, 1, 3],
    ["up from the end", 3, -44, 1, 2],
    ["window pixels at zoom 2 are half as far", 0, 90, 2, 1],
    ["zoom 0.5 doubles the travel", 0, 45, 0.5, 2],
  ])("%s", (_n, from, dy, zoom, want) => {
    expect(dropIndex(from, dy, zoom, heights, 4)).toBe(want);
  });
});
