// The message as the core writes it into events and command results (one JSON form).
export type Uuid = string;
export type MessageKind = "text" | "file" | "voice" | "system" | "encrypted";

export interface ReplyPreview { id: Uuid; seq: number; sender_id: Uuid; kind: MessageKind; snippet: string | null; deleted: boolean }
export interface ForwardInfo { sender_id: Uuid; message_id: Uuid | null; sent_at: string }
export interface Reaction { emoji: string; count: number; user_ids: Uuid[] }
export interface PollOption { text: string; voters: Uuid[] }
export interface Poll { question: string; options: PollOption[]; multi: boolean; my_choices: number[]; voters: number }
export interface LinkPreview {
  id: Uuid; url: string; site_name: string | null; title: string | null; description: string | null;
  has_image: boolean; image_width: number | null; image_height: number | null; image_preview: string | null;
}
export interface ThreadSummary {
  reply_count: number; last_reply_at: string | null; last_reply_seq: number | null; repliers: Uuid[];
  following: boolean | null; last_read_seq: number | null;
}
export type StickerFormat = "static" | "webp_anim" | "lottie" | "webm";
export interface Sticker {
  id: Uuid; pack_id: Uuid; emoji: string; format: StickerFormat; content_type: string;
  width: number; height: number; size_bytes: number; sha256: string;
}
export type AttachmentStatus = "uploading" | "scanning" | "ready" | "infected" | "rejected" | "deleted";
export interface Attachment {
  id: Uuid; kind: "file" | "voice"; filename: string; content_type: string | null; size_bytes: number;
  duration_ms: number | null; status: AttachmentStatus; encrypted: boolean; rejected_reason: string | null;
  sha256: string | null; width: number | null; height: number | null; has_thumb: boolean; preview: string | null;
  created_at: string;
}
export interface Message {
  id: Uuid; conversation_id: Uuid; seq: number; rev: number; sender_id: Uuid; client_msg_id: Uuid;
  kind: MessageKind; body: string | null; reply_to_id: Uuid | null; reply_to: ReplyPreview | null;
  reply_quote: string | null; forwarded_from: ForwardInfo | null; silent: boolean; reactions: Reaction[];
  poll?: Poll; pinned_at: string | null; pinned_by: Uuid | null; mentions: Uuid[]; edited_at: string | null;
  deleted_at: string | null; deleted_by: Uuid | null; created_at: string; editable_until: string | null;
  attachment: Attachment | null; attachments: Attachment[]; links: string[]; link_preview: LinkPreview | null;
  thread_root_id: Uuid | null; also_in_chat: boolean; thread: ThreadSummary | null; sticker: Sticker | null;
}

export interface ChatPermissions { send: string; add_members: string; edit_info: string; pin: string }
export interface Moderation {
  permissions: ChatPermissions; slow_mode_seconds: number; is_owner: boolean; can_moderate: boolean;
  can_send: boolean; restricted_until: string | null; next_send_at: string | null;
}
/** The conversation facts a bubble reads. */
export interface ConversationFacts {
  kind: string; encrypted: boolean; moderation: Moderation | null;
  request: { state: string; by_user_id: Uuid } | null;
}
