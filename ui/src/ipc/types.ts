// Records that travel between the program and the page. Records owned by other
// areas (messages, calls, stickers, spaces) are kept open: the page stores them as
// they come and reads only the fields named here.
import type {
  ConnectionState, ConversationKind, LastSeen, MessageKind, PendingStateKind, ScheduledStatus,
} from "./contract.gen";

export type Uuid = string;

export interface AppInfo { version: string; platform: string }
export interface UpdateCheck { current: string; version: string | null; critical: boolean; below: boolean }
export interface GeneralPrefs { open_at_login: boolean; start_hidden: boolean; tray: boolean }
export interface NotifyPrefs {
  desktop: boolean; mode: string; sound: boolean; show: string;
  paused_until: string | null; quiet: boolean; quiet_from: string; quiet_to: string;
  [more: string]: unknown;
}

export type PrivacyValue = "contacts" | "everyone" | "nobody";
export interface PrivacyChange { last_seen?: PrivacyValue; photo?: PrivacyValue; phone?: PrivacyValue; find?: PrivacyValue; messages?: PrivacyValue }
export interface Session {
  id: Uuid; device: { id: Uuid; name: string; platform: string; app_version: string }; auth_method: string; created_at: string; last_used_at: string; current: boolean;
}
export interface TotpSetupReply { secret: string; qr_data_uri: string }
export interface SignupConfig { mode: "closed" | "invite" | "open"; waitlist: boolean; open_until: string | null }
export interface PersonRef { id: Uuid; username: string; display_name: string }
export interface InviteCode { code: string; created_at: string; used_at: string | null; used_by: PersonRef | null }
export interface Invites { left: number; frozen: boolean; codes: InviteCode[] }
export interface Privacy { last_seen: PrivacyValue; photo: PrivacyValue; phone: PrivacyValue; find: PrivacyValue; messages: PrivacyValue }
export interface Photo { id: Uuid; updated_at: string }
export interface CustomStatus { text?: string | null; expires_at?: string | null; emoji?: string | null }
export interface Me {
  id: Uuid; username: string; display_name: string; email: string | null; phone: string | null;
  photo: Photo | null; locale: string; role: string; must_change_password: boolean; totp_enabled: boolean;
  last_seen_visible: boolean; privacy: Privacy; custom_status: CustomStatus | null;
  username_locked: boolean; username_changeable_at: string | null;
}
export type AuthState =
  | { kind: "signed_out"; reason?: "session_ended" | "code_expired" | null }
  | { kind: "needs_code" }
  | { kind: "must_change_password"; me: Me; needs_current: boolean }
  | { kind: "signed_in"; me: Me };

export interface User {
  id: Uuid; username: string; display_name: string; status?: string | null; last_seen?: LastSeen | null;
  last_seen_at?: string | null; photo?: Photo | null; custom_status?: CustomStatus | null;
  phone?: string | null; deleted?: boolean;
}
export interface Member { user: User; role: "owner" | "member"; admin: boolean; last_read_seq: number; restricted_until: string | null }
export interface ChatSettings {
  muted_until: string | null; sound: string; mention_alerts: boolean; pinned_at: string | null;
  pinned_position: number | null; archived_at: string | null; marked_unread: boolean;
}
export interface Draft { thread_root_id?: Uuid | null; text: string; reply_to_id?: Uuid | null; reply_quote?: string | null; updated_at?: string | null }
export interface ChatPermissions { send: string; add_members: string; edit_info: string; pin: string }
export interface Moderation {
  permissions: ChatPermissions; slow_mode_seconds: number; is_owner: boolean; can_moderate: boolean;
  can_send: boolean; restricted_until: string | null; next_send_at: string | null;
}
export interface ChatRequest { state: string; by_user_id: Uuid }
export interface ChannelInfo {
  space_id: Uuid; description: string | null; visibility: string; is_default: boolean; posting_policy: string;
  allow_thread_replies: boolean; topic: string | null; read_only: boolean; can_post: boolean;
}
export interface Message {
  id: Uuid; conversation_id: Uuid; seq: number; sender_id: Uuid | null; body?: string | null;
  kind?: MessageKind; client_msg_id?: Uuid | null; created_at?: string; attachments?: Attachment[];
  [more: string]: unknown;
}
export interface Attachment { id: Uuid; filename: string; content_type?: string; size_bytes?: number; [more: string]: unknown }
export interface ConversationSummary {
  id: Uuid; kind: ConversationKind; encrypted: boolean; title: string | null; other_user: User | null;
  last_seq: number; last_read_seq: number; last_rev: number; unread_count: number; muted: boolean;
  settings: ChatSettings; draft: Draft | null; scheduled_count: number; last_message: Message | null;
  last_message_at: string | null; member_count: number; large: boolean; channel: ChannelInfo | null;
  photo: Photo | null; cleared_seq: number; moderation: Moderation | null; request: ChatRequest | null;
}
export interface Conversation {
  id: Uuid; kind: ConversationKind; encrypted: boolean; title: string | null; created_by: Uuid;
  last_seq: number; last_rev: number; created_at: string; members: Member[]; member_count: number;
  large: boolean; channel: ChannelInfo | null; photo: Photo | null; cleared_seq: number;
  moderation: Moderation | null; request: ChatRequest | null;
}
export type PendingState =
  | { kind: Exclude<PendingStateKind, "failed"> }
  | { kind: "failed"; code: string };
export interface PendingAttachment {
  kind: "file" | "voice"; filename: string; content_type: string; size_bytes: number;
  duration_ms: number | null; sent_bytes: number;
}
export interface PendingMessage {
  client_msg_id: Uuid; conversation_id: Uuid; body: string; reply_to_id: Uuid | null; reply_quote: string | null;
  silent: boolean; no_preview: boolean; send_at: string | null; thread_root_id: Uuid | null; also_in_chat: boolean;
  state: PendingState; attachment: PendingAttachment | null; attachments: PendingAttachment[]; sticker: unknown | null;
}
export interface ScheduledMessage {
  id: Uuid; conversation_id: Uuid; client_msg_id: Uuid; kind: MessageKind; body: string | null;
  reply_to_id: Uuid | null; reply_quote: string | null; attachments: Attachment[]; silent: boolean;
  link_preview: boolean; send_at: string; hold: boolean; status: ScheduledStatus; failure_code: string | null;
  message_id: Uuid | null; created_at: string; updated_at: string; thread_root_id: Uuid | null;
}
export interface Folder {
  id: Uuid; position: number; pinned_chat_ids: Uuid[]; name: string; icon: string; include_types: string[];
  include_spaces: Uuid[]; include_chat_ids: Uuid[]; exclude_chat_ids: Uuid[]; exclude_muted: boolean;
  exclude_read: boolean; exclude_archived: boolean;
}
export interface FolderList { version: number; folders: Folder[] }
export interface MyStickers { picker: Uuid[]; packs: unknown[] }
export interface Contact { user: User; source: "added" | "chat"; added_at: string }
export interface BlockedPerson { user: User; blocked_at: string }
export type ReportReason = "spam" | "harassment" | "hate" | "violence" | "sexual" | "child_safety" | "illegal" | "other";
/** The report as the dialog sends it; context_ids are the messages its preview showed. */
export interface ReportDraft {
  conversation_id: Uuid; message_id: Uuid | null; user_id: Uuid | null; reason: ReportReason;
  comment: string | null; block: boolean; context_ids?: Uuid[];
}
export interface Space { id: Uuid; name?: string; [more: string]: unknown }
/** The `channel` argument of channel_create. */
export interface NewChannel {
  title: string; public: boolean; topic?: string | null; admins_only?: boolean; allow_thread_replies?: boolean;
  member_ids?: Uuid[];
}
export interface Call { id: Uuid; conversation_id: Uuid; [more: string]: unknown }
export interface CallOpen { [more: string]: unknown }
export interface UsernameAvailability { [more: string]: unknown }
export interface LinkPreviewDraft { [more: string]: unknown }
export interface StickerPack { id: Uuid; [more: string]: unknown }
export interface Sticker { id: Uuid; [more: string]: unknown }
export interface MyDevice {
  device_id: Uuid;
  name: string;
  platform: string;
  app_version: string;
  created_at: string;
  last_used_at: string;
  signed_in: boolean;
  current: boolean;
}
export interface CallKeys { call_id: Uuid; epoch: number; keys: unknown }

export interface SendOptions {
  reply_to_id: Uuid | null; reply_quote: string | null; silent: boolean; no_preview: boolean;
  send_at: string | null; thread_root_id: Uuid | null; also_in_chat: boolean; link_preview?: unknown;
}
export interface SearchQuery {
  q: string; conversation_id: Uuid | null; from: Uuid | null; after: string | null; before: string | null;
  kind: string | null; newest: boolean; offset: number; limit: number; facets: boolean;
}
export interface Range { start: number; end: number }
export interface SearchHit {
  id: Uuid; conversation_id: Uuid; seq: number; sender_id: Uuid | null; body: string | null;
  attachments: { id: Uuid; filename: string }[]; thread_root_id: Uuid | null; also_in_chat: boolean;
}
export interface SearchResult {
  items: SearchHit[];
  highlights: Record<Uuid, { body?: [number, number][]; files?: { attachment_id: Uuid; ranges: [number, number][] }[] }>;
  facets: unknown; estimated_total: number; next_offset: number | null;
}
export interface StagedFile { token: string; name: string; size?: number; content_type?: string; [more: string]: unknown }
export interface DragEvent { kind: string; x: number; y: number; items: StagedFile[]; refused: unknown[]; skipped: boolean }
export interface OpenChat { conversation_id: Uuid; thread_root_id: Uuid | null }
export interface ForwardItem { message_id: Uuid; client_msg_id: Uuid }
export interface SharedPage { items: Message[]; has_more: boolean }
export type { ConnectionState };
