export { PollView, NewPollDialog } from "./screen/poll_view";
export { LinkPreviewCard } from "./screen/link_preview_card";
export type { Message, ConversationFacts, Poll, Attachment, LinkPreview, Sticker } from "./parts/records";
export {
  split_code_fences, tokenize_message_text, code_language_of, first_link_of, message_plain_text,
  caret_in_code_fence, mention_query_at, insert_mention, rank_mention_candidate, rank_mentions, mention_offers,
} from "./parts/rich_text";
export { resolve_mention, type KnownUser } from "./parts/mentions";
export { compute_waveform, load_waveform, waveform_refused, LONGEST_NOTE_MS } from "./parts/waveform";
export { VoiceRecorder, stage_held, type Recording, type RecorderState, type StartError } from "./parts/voice_recorder";
export {
  selected_quote, send_block, may_pin, is_group_like, pending_failure_reason, sticker_file_format, sticker_of,
  QUICK_REACTIONS, bubble_kind, can_edit, can_open_thread, content_of, menu_entries, type MenuEntry, type MenuFacts,
} from "./parts/bubble_rules";
export { messageCommands } from "./parts/commands";
export { copy_text } from "./parts/clipboard";
export { is_web_address } from "./parts/safe";
export { load_highlighter } from "./parts/highlight";
export { type Token } from "./parts/rich_text";
export { show_failure } from "./parts/notice";
export { system_message_text, system_event } from "./parts/system_text";
