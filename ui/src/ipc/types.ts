// The records that travel between the program and the page. Their types are generated
// from the contract (contract/contract.json, into contract.gen.ts); this module keeps the
// names the features import.
import type { Audience } from "./contract.gen";

export type {
  AppInfo, Attachment, AuthState, BlockedPerson, Call, CallChat, CallKey, CallKeys, CallOpen,
  CallParticipant, ChannelInfo, ChatPermissions, ChatRequest, ChatSettings, Contact, Conversation,
  ConversationSummary, CustomStatus, DeleteOutcome, Device, Draft, DragEvent, FileHighlight, Folder, FolderList,
  ForwardInfo, ForwardItem, GeneralPrefs, InviteCode, Invites, LinkPreview, LinkPreviewDraft, Me, Member,
  Message, Moderation, MyDevice, MyStickers, NewChannel, NotifyPrefs, OpenChat, OpenedThread, PendingAttachment,
  PendingMessage, PendingState, PersonRef, Photo, Poll, PollOption, Privacy, PrivacyChange, Reaction,
  ReadReceipt, Receipts, RefusedFile, ReplyPreview, ReportDraft, ScheduledMessage, SearchFacets, SearchHighlights, SearchKind, SearchQuery,
  SearchResult, SendOptions, Session, SharedPage, SignupConfig, Space, SpaceMember, StagedFile, Sticker,
  StickerInfo, StickerPack, TelegramImport, TextRange, ThreadCard, ThreadList, ThreadSummary, TotpSetupReply, UpdateCheck, User,
  UsernameAvailability,
} from "./contract.gen";
export type { ConnectionState, ReportReason } from "./contract.gen";

export type Uuid = string;
export type PrivacyValue = Audience;
