import type { Conversation, ConversationSummary, Message, User, Member } from "../../src/ipc/types";

export const ME = "00000000-0000-4000-8000-000000000001";
export const ANA = "00000000-0000-4000-8000-0000000000a1";
export const BO = "00000000-0000-4000-8000-0000000000b2";

export function user(id: string, name: string, username: string): User {
  return { id, username, display_name: name, status: null, photo: null, custom_status: null } as unknown as User;
}

export function chat(id: string, over: Partial<ConversationSummary> = {}): ConversationSummary {
  return {
    id, kind: "group", encrypted: false, title: `Chat ${id.slice(-2)}`, other_user: null, last_seq: 10,
    last_read_seq: 10, last_rev: 1, unread_count: 0, muted: false,
    settings: { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false },
    draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false,
    channel: null, photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}

export function member(u: User, lastRead: number): Member {
  return { user: u, role: "member", admin: false, last_read_seq: lastRead, restricted_until: null };
}

export function details(id: string, members: Member[], over: Partial<Conversation> = {}): Conversation {
  return {
    id, kind: "group", encrypted: false, title: "T", created_by: ME, last_seq: 10, last_rev: 1,
    created_at: "2026-01-01T00:00:00Z", members, member_count: members.length, large: false, channel: null,
    photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}

export function msg(chatId: string, seq: number, over: Partial<Message> = {}): Message {
  return { id: `m-${chatId}-${seq}`, conversation_id: chatId, seq, sender_id: ANA, body: `text ${seq}`, ...over } as Message;
}

/** A version-7 id whose time part is `ms`. */
export function v7(ms: number, tail = "0001"): string {
  const hex = ms.toString(16).padStart(12, "0");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-7000-8000-00000000${tail}`;
}
