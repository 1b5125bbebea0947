import type { Attachment, ConversationFacts, Message, Poll } from "../../../src/features/message/parts/records";

export const ME = "00000000-0000-4000-8000-000000000001";
export const ANA = "00000000-0000-4000-8000-000000000002";

export function msg(over: Partial<Message> = {}): Message {
  return {
    id: "10000000-0000-4000-8000-000000000001", conversation_id: "c1", seq: 1, rev: 1, sender_id: ANA,
    client_msg_id: "20000000-0000-4000-8000-000000000001", kind: "text", body: "hello", reply_to_id: null, reply_to: null,
    reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [],
    edited_at: null, deleted_at: null, deleted_by: null, created_at: "2026-12-26T10:00:00Z", editable_until: null,
    attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false,
    thread: null, sticker: null, ...over,
  };
}

export function file(over: Partial<Attachment> = {}): Attachment {
  return {
    id: "30000000-0000-4000-8000-000000000001", kind: "file", filename: "report.pdf", content_type: "application/pdf",
    size_bytes: 20_000, duration_ms: null, status: "ready", encrypted: false, rejected_reason: null, sha256: null,
    width: null, height: null, has_thumb: false, preview: null, created_at: "2026-12-26T10:00:00Z", ...over,
  };
}

export function poll(over: Partial<Poll> = {}): Poll {
  return { question: "Lunch?", options: [{ text: "A", voters: [] }, { text: "B", voters: [] }, { text: "C", voters: [] }], multi: false, my_choices: [], voters: 0, ...over };
}

export function chat(over: Partial<ConversationFacts> = {}): ConversationFacts {
  return { kind: "group", encrypted: false, moderation: null, request: null, ...over };
}

export function restricted(until: string | null, over: Record<string, unknown> = {}): ConversationFacts {
  return chat({
    moderation: {
      permissions: { send: "everyone", add_members: "everyone", edit_info: "everyone", pin: "everyone" }, slow_mode_seconds: 0,
      is_owner: false, can_moderate: false, can_send: false, restricted_until: until, next_send_at: null, ...over,
    },
  });
}
