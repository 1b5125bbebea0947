export { MessageBubble, type BubbleProps, type BubbleActions } from "./screen/message_bubble";
export { PendingBubble, type PendingView } from "./screen/pending_bubble";
export { RichText, CodePanel } from "./screen/rich_text";
export { PollView, NewPollDialog } from "./screen/poll_view";
export { LinkPreviewCard } from "./screen/link_preview_card";
export type { Message, ConversationFacts, Poll, Attachment, LinkPreview, Sticker } from "./parts/records";
export {
  split_code_fences, tokenize_message_text, code_language_of, first_link_of, message_plain_text,
  caret_in_code_fence, mention_query_at, insert_mention, rank_mention_candidate, rank_mentions, mention_offers,
} from "./parts/rich_text";
export { resolve_mention } from "./parts/mentions";
export { compute_waveform, load_waveform } from "./parts/waveform";
export { VoiceRecorder, type Recording, type StartError } from "./parts/voice_recorder";
export { selected_quote, send_block, may_pin, is_group_like, pending_failure_reason } from "./parts/bubble_rules";
export { show_failure } from "./parts/notice";
export { system_message_text } from "./parts/system_text";
