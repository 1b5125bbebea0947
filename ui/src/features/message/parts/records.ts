// The message as the core writes it into events and command results: the contract's
// one record (generated), with the conversation facts a bubble reads beside it.
import type { ChatRequest, Moderation } from "../../../ipc/types";

export type {
  Attachment, ForwardInfo, LinkPreview, Message, Poll, PollOption, Reaction, ReplyPreview, Sticker, ThreadSummary,
} from "../../../ipc/types";
export type { AttachmentStatus, MessageKind, StickerFormat } from "../../../ipc/contract.gen";
export type { ChatPermissions, Moderation } from "../../../ipc/types";
export type Uuid = string;

/** The conversation facts a bubble reads. */
export interface ConversationFacts {
  kind: string; encrypted: boolean; moderation: Moderation | null;
  request: ChatRequest | null;
}
