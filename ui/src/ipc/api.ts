// The API objects: one record of small functions per area, fixing each command's
// name and argument keys in one place. Argument shapes are checked against the
// generated contract, so a renamed key fails the build.
import { invokeCommand as inv } from "./invoke";
import type { ForwardItem, SendOptions, SearchQuery } from "./types";
import type { CallWindowMode, Locale, MediaSource, PackVisibility, SharedKind } from "./contract.gen";
import type { GeneralPrefs, NewChannel, PrivacyChange, ReportDraft } from "./types";

type Id = string;
type Json = unknown;

export const accountApi = {
  appInfo: () => inv("app_info", {}),
  takeLink: () => inv("links_take", {}),
  clipboardText: () => inv("clipboard_text", {}),
  restore: () => inv("auth_restore", {}),
  authState: () => inv("auth_state", {}),
  keyring: () => inv("auth_keyring", {}),
  setAsideFiles: () => inv("auth_set_aside_files", {}),
  signIn: (login: string, password: string) => inv("auth_sign_in", { login, password }),
  signInCode: (code: string) => inv("auth_sign_in_code", { code }),
  cancelCode: () => inv("auth_cancel_code", {}),
  changePassword: (current: string | null, next: string) => inv("auth_change_password", { current, new: next }),
  signOut: (erase = false) => inv("auth_sign_out", { erase }),
  deleteAccount: (password: string) => inv("delete_account", { password }),
  setLocale: (locale: string) => inv("set_locale", { locale: locale as Locale }),
  setLastSeenVisible: (on: boolean) => inv("set_last_seen_visible", { on }),
  setPrivacy: (change: PrivacyChange) => inv("set_privacy", { change }),
  setDisplayName: (name: string) => inv("set_display_name", { name }),
  changeUsername: (username: string) => inv("change_username", { username }),
  checkUsername: (username: string) => inv("check_username", { username }),
  setPhone: (phone: string) => inv("set_phone", { phone }),
  setStatus: (status: Json) => inv("set_status", { status }),
};

export const notifyApi = {
  prefs: () => inv("notify_prefs", {}),
  setPrefs: (prefs: Json) => inv("set_notify_prefs", { prefs }),
  previewSound: (name: string) => inv("preview_sound", { name }),
};

export const generalApi = {
  prefs: () => inv("general_prefs", {}),
  setPrefs: (prefs: GeneralPrefs) => inv("set_general_prefs", { prefs }),
  windowReady: () => inv("window_ready", {}),
  setTrayUnread: (unread: boolean) => inv("set_tray_unread", { unread }),
};

export interface ReceiptsOptions { tab?: string | null; cursor?: string | null; countsOnly?: boolean }
export interface ThreadsOptions { conversationId?: Id | null; cursor?: string | null; unreadOnly?: boolean }

export const chatApi = {
  snapshot: () => inv("chat_snapshot", {}),
  refresh: () => inv("chat_refresh", {}),
  open: (conversationId: Id) => inv("chat_open", { conversationId }),
  close: () => inv("chat_close", {}),
  loadOlder: (conversationId: Id) => inv("chat_load_older", { conversationId }),
  /** Where the timeline stands: the oldest seq it shows, or null at the newest messages. */
  viewMoved: (conversationId: Id, oldestSeq: number | null) => inv("chat_view_moved", { conversationId, oldestSeq }),
  send: (conversationId: Id, clientMsgId: Id, body: string, options: SendOptions) =>
    inv("chat_send", { conversationId, clientMsgId, body, options }),
  linkPreview: (text: string) => inv("chat_link_preview", { text }),
  retry: (clientMsgId: Id) => inv("chat_retry", { clientMsgId }),
  discard: (clientMsgId: Id) => inv("chat_discard", { clientMsgId }),
  edit: (messageId: Id, body: string) => inv("chat_edit", { messageId, body }),
  remove: (messageId: Id) => inv("chat_delete", { messageId }),
  saveDraft: (conversationId: Id, draft: Json) => inv("chat_save_draft", { conversationId, draft }),
  keepDraft: (conversationId: Id, draft: Json) => inv("chat_keep_draft", { conversationId, draft }),
  keptDrafts: () => inv("chat_kept_drafts", {}),
  removeMany: (conversationId: Id, ids: Id[]) => inv("chat_delete_many", { conversationId, ids }),
  hide: (conversationId: Id, ids: Id[]) => inv("chat_hide_messages", { conversationId, ids }),
  clear: (conversationId: Id, forBoth: boolean) => inv("chat_clear", { conversationId, forBoth }),
  deleteGroup: (conversationId: Id) => inv("chat_delete_group", { conversationId }),
  receipts: (messageId: Id, options?: ReceiptsOptions) =>
    inv("chat_receipts", {
      messageId, tab: options?.tab ?? null, cursor: options?.cursor ?? null, countsOnly: options?.countsOnly ?? false,
    }),
  markRead: (conversationId: Id, seq: number) => inv("chat_mark_read", { conversationId, seq }),
  openThread: (rootId: Id, aroundSeq: number | null = null) => inv("chat_open_thread", { rootId, aroundSeq }),
  loadDetails: (conversationIds: Id[]) => inv("chat_load_details", { conversationIds }),
  closeThread: () => inv("chat_close_thread", {}),
  loadThread: (rootId: Id, older: boolean) => inv("chat_load_thread", { rootId, older }),
  readThread: (rootId: Id, seq: number) => inv("chat_read_thread", { rootId, seq }),
  followThread: (conversationId: Id, rootId: Id, following: boolean) =>
    inv("chat_follow_thread", { conversationId, rootId, following }),
  threads: (options: ThreadsOptions) =>
    inv("chat_threads", {
      conversationId: options.conversationId ?? null, cursor: options.cursor ?? null, unreadOnly: options.unreadOnly ?? false,
    }),
  typing: (conversationId: Id, action = "typing") => inv("chat_typing", { conversationId, action }),
  react: (messageId: Id, emoji: string, on: boolean) => inv("chat_react", { messageId, emoji, on }),
  sendPoll: (conversationId: Id, question: string, options: string[], multi: boolean) =>
    inv("chat_send_poll", { conversationId, question, options, multi }),
  vote: (messageId: Id, choices: number[]) => inv("chat_vote", { messageId, choices }),
  pin: (messageId: Id, on: boolean) => inv("chat_pin", { messageId, on }),
  changeSettings: (conversationId: Id, change: Json) => inv("chat_change_settings", { conversationId, change }),
  pins: (conversationId: Id) => inv("chat_pins", { conversationId }),
  archive: (conversationId: Id, on: boolean) => inv("chat_archive", { conversationId, on }),
  markUnread: (conversationId: Id, unread: boolean) => inv("chat_mark_unread", { conversationId, unread }),
  setPins: (folderId: Id | null, chatIds: Id[]) => inv("chat_set_pins", { folderId, chatIds }),
  scheduled: (conversationId: Id) => inv("chat_scheduled", { conversationId }),
  reschedule: (id: Id, sendAt: string) => inv("chat_reschedule", { id, sendAt }),
  editScheduled: (id: Id, body: string) => inv("chat_edit_scheduled", { id, body }),
  cancelScheduled: (id: Id) => inv("chat_cancel_scheduled", { id }),
  sendScheduledNow: (id: Id) => inv("chat_send_scheduled_now", { id }),
  shared: (conversationId: Id, kind: SharedKind, beforeSeq: number | null = null) =>
    inv("chat_shared", { conversationId, kind, beforeSeq }),
  forward: (to: Id, items: ForwardItem[], silent: boolean) => inv("chat_forward", { to, items, silent }),
  jumpTo: (conversationId: Id, seq: number) => inv("chat_jump_to", { conversationId, seq }),
  loadNewer: (conversationId: Id) => inv("chat_load_newer", { conversationId }),
  loadLatest: (conversationId: Id) => inv("chat_load_latest", { conversationId }),
  search: (query: SearchQuery) => inv("chat_search", { query }),
  saved: () => inv("chat_saved", {}),
  user: (userId: Id) => inv("users_get", { userId }),
  searchUsers: (query: string) => inv("users_search", { query }),
  findPerson: (query: string) => inv("people_find", { query }),
  myLink: () => inv("people_my_link", {}),
  myLinkQr: () => inv("people_my_link_qr", {}),
  contacts: () => inv("people_contacts", {}),
  addContact: (userId: Id) => inv("people_add_contact", { userId }),
  removeContact: (userId: Id) => inv("people_remove_contact", { userId }),
  blocks: () => inv("people_blocks", {}),
  block: (userId: Id) => inv("people_block", { userId }),
  unblock: (userId: Id) => inv("people_unblock", { userId }),
  acceptRequest: (conversationId: Id) => inv("chat_accept_request", { conversationId }),
  declineRequest: (conversationId: Id) => inv("chat_decline_request", { conversationId }),
  reportPreview: (draft: ReportDraft) => inv("report_preview", { draft }),
  report: (draft: ReportDraft) => inv("report_send", { draft }),
  startDm: (userId: Id) => inv("chat_start_dm", { userId }),
  createGroup: (title: string, memberIds: Id[]) => inv("chat_create_group", { title, memberIds }),
  refreshSpaces: () => inv("spaces_refresh", {}),
  browseSpaces: (query: string, cursor: string | null = null) => inv("spaces_browse", { query, cursor }),
  spaceChannels: (spaceId: Id, query: string, cursor: string | null = null) =>
    inv("space_channels", { spaceId, query, cursor }),
  createSpace: (name: string, icon: string | null, open: boolean, memberIds: Id[], company = false) =>
    inv("space_create", { name, icon, open, memberIds, company }),
  updateSpace: (spaceId: Id, name: string | null, icon: string | null) => inv("space_update", { spaceId, name, icon }),
  joinSpace: (spaceId: Id) => inv("space_join", { spaceId }),
  leaveSpace: (spaceId: Id) => inv("space_leave", { spaceId }),
  space: (spaceId: Id) => inv("space_get", { spaceId }),
  spaceMembers: (spaceId: Id, query: string, cursor: string | null = null) =>
    inv("space_members", { spaceId, query, cursor }),
  addSpaceMembers: (spaceId: Id, userIds: Id[]) => inv("space_add_members", { spaceId, userIds }),
  removeSpaceMember: (spaceId: Id, userId: Id) => inv("space_remove_member", { spaceId, userId }),
  setSpaceRole: (spaceId: Id, userId: Id, role: string) => inv("space_set_role", { spaceId, userId, role }),
  createChannel: (spaceId: Id, channel: NewChannel) => inv("channel_create", { spaceId, channel }),
  joinChannel: (conversationId: Id) => inv("channel_join", { conversationId }),
  membersPage: (conversationId: Id, query: string, cursor: string | null = null) =>
    inv("chat_members_page", { conversationId, query, cursor }),
  rename: (conversationId: Id, title: string) => inv("chat_rename", { conversationId, title }),
  addMembers: (conversationId: Id, userIds: Id[]) => inv("chat_add_members", { conversationId, userIds }),
  removeMember: (conversationId: Id, userId: Id) => inv("chat_remove_member", { conversationId, userId }),
  setMemberAdmin: (conversationId: Id, userId: Id, admin: boolean) =>
    inv("chat_set_member_admin", { conversationId, userId, admin }),
  transferOwnership: (conversationId: Id, userId: Id) => inv("chat_transfer_ownership", { conversationId, userId }),
  restrictMember: (conversationId: Id, userId: Id, seconds: number | null) =>
    inv("chat_restrict_member", { conversationId, userId, seconds }),
  unrestrictMember: (conversationId: Id, userId: Id) => inv("chat_unrestrict_member", { conversationId, userId }),
  updateModeration: (conversationId: Id, update: Json) => inv("chat_update_moderation", { conversationId, update }),
  leave: (conversationId: Id) => inv("chat_leave", { conversationId }),
  openLink: (url: string) => inv("open_link", { url }),
  openContact: (kind: string, value: string) => inv("open_contact", { kind, value }),
  nudge: () => inv("chat_nudge", {}),
  sendFile: (conversationId: Id, clientMsgId: Id, token: string, caption: string, options: SendOptions) =>
    inv("chat_send_file", { conversationId, clientMsgId, token, caption, options }),
  sendAlbum: (conversationId: Id, clientMsgId: Id, tokens: string[], caption: string, options: SendOptions) =>
    inv("chat_send_album", { conversationId, clientMsgId, tokens, caption, options }),
  sendVoice: (conversationId: Id, clientMsgId: Id, token: string, durationMs: number, options: SendOptions) =>
    inv("chat_send_voice", { conversationId, clientMsgId, token, durationMs, options }),
};

export const filesApi = {
  pick: () => inv("files_pick", {}),
  limits: () => inv("files_limits", {}),
  /** The bytes go as the raw body; the name travels percent-encoded in a header. A voice
   *  note's microphone samples say so with their content type ("audio/L16;rate=..."). */
  stageBytes: (name: string, bytes: Uint8Array, kind = "file", contentType?: string) =>
    inv("files_stage_bytes", bytes, {
      headers: {
        "x-vy-name": encodeURIComponent(name), "x-vy-kind": kind,
        ...(contentType ? { "content-type": contentType } : {}),
      },
    }),
  unstage: (token: string) => inv("files_unstage", { token }),
  save: (attachmentId: Id, filename: string) => inv("file_save", { attachmentId, filename }),
  fetch: (attachmentId: Id) => inv("file_fetch", { attachmentId }),
  cached: (attachmentIds: Id[]) => inv("files_cached", { attachmentIds }),
  mediaAddress: () => inv("media_address", {}),
  cancelDownload: (attachmentId: Id) => inv("file_cancel_download", { attachmentId }),
  reveal: (attachmentId: Id) => inv("file_reveal", { attachmentId }),
};

/** The program's own microphone capture for voice notes (PulseAudio): it keeps every
 *  sample a source hands over, however late, where the web view's capture drops some. */
export const voiceApi = {
  start: (deviceLabel: string | null) => inv("voice_capture_start", { deviceLabel }),
  levels: () => inv("voice_capture_levels", {}),
  stop: (maxMs: number) => inv("voice_capture_stop", { maxMs }),
  cancel: () => inv("voice_capture_cancel", {}),
};

export const stickersApi = {
  refresh: () => inv("stickers_refresh", {}),
  browse: (query: string | null = null) => inv("sticker_packs_browse", { query }),
  pack: (id: Id) => inv("sticker_pack", { id }),
  info: (id: Id) => inv("sticker_info", { id }),
  createPack: (title: string, visibility: PackVisibility) => inv("sticker_pack_create", { title, visibility }),
  importTelegram: (link: string, token: string, visibility: PackVisibility) =>
    inv("sticker_import_telegram", { link, token, visibility }),
  updatePack: (id: Id, change: { title?: string | null; visibility?: PackVisibility | null }) =>
    inv("sticker_pack_update", { id, title: change.title ?? null, visibility: change.visibility ?? null }),
  deletePack: (id: Id) => inv("sticker_pack_delete", { id }),
  orderPack: (id: Id, ids: Id[]) => inv("sticker_pack_order", { id, ids }),
  setAdded: (id: Id, on: boolean) => inv("sticker_pack_added", { id, on }),
  reorder: (ids: Id[]) => inv("stickers_reorder", { ids }),
  pick: () => inv("sticker_pick", {}),
  add: (packId: Id, token: string, emoji: string) => inv("sticker_add", { packId, token, emoji }),
  setEmoji: (id: Id, emoji: string) => inv("sticker_set_emoji", { id, emoji }),
  remove: (id: Id) => inv("sticker_delete", { id }),
  send: (conversationId: Id, clientMsgId: Id, stickerId: Id, options: SendOptions) =>
    inv("chat_send_sticker", { conversationId, clientMsgId, stickerId, options }),
};

export const photoApi = {
  pick: () => inv("photo_pick", {}),
  set: (kind: string, id: Id, token: string) => inv("photo_set", { kind, id, token }),
  remove: (kind: string, id: Id) => inv("photo_remove", { kind, id }),
  discard: (token: string) => inv("files_unstage", { token }),
};

export const securityApi = {
  sessions: () => inv("security_sessions", {}),
  revoke: (sessionId: Id) => inv("security_revoke", { sessionId }),
  totpSetup: () => inv("totp_setup", {}),
  totpEnable: (code: string) => inv("totp_enable", { code }),
  totpDisable: (password: string, code: string) => inv("totp_disable", { password, code }),
};

export const foldersApi = {
  refresh: () => inv("folders_refresh", {}),
  create: (def: Json) => inv("folder_create", { def }),
  update: (id: Id, def: Json) => inv("folder_update", { id, def }),
  remove: (id: Id) => inv("folder_delete", { id }),
  reorder: (ids: Id[]) => inv("folders_reorder", { ids }),
};

export const e2eApi = {
  status: () => inv("e2e_status", {}),
  beginSetup: () => inv("e2e_begin_setup", {}),
  finishSetup: (typed: Json) => inv("e2e_finish_setup", { typed }),
  recover: (words: string) => inv("e2e_recover", { words }),
  required: () => inv("e2e_required", {}),
  startOver: (password: string) => inv("e2e_start_over", { password }),
  // Without a fingerprint: the new key's security code; with it: accepts that key only.
  // In a group `userId` names whose code; asked without a fingerprint it answers null
  // when that person's code did not change.
  acceptKeyChange: (conversationId: Id, fingerprint?: string | null, userId?: Id | null) =>
    inv("e2e_accept_key_change", { conversationId, fingerprint: fingerprint ?? null, userId: userId ?? null }),
  start: (conversationId: Id) => inv("e2e_start", { conversationId }),
  linkBegin: () => inv("e2e_link_begin", {}),
  linkStep: () => inv("e2e_link_step", {}),
  linkCancel: () => inv("e2e_link_cancel", {}),
  linkMoved: () => inv("e2e_link_moved", {}),
  links: () => inv("e2e_links", {}),
  linkApprove: (linkId: Id, code: string, words?: string | null) =>
    inv("e2e_link_approve", { linkId, code, words: words ?? null }),
  linkOffer: (linkId: Id, words?: string | null) => inv("e2e_link_offer", { linkId, words: words ?? null }),
  linkApproveStep: () => inv("e2e_link_approve_step", {}),
  linkAbort: () => inv("e2e_link_abort", {}),
  chatPeople: (conversationId: Id) => inv("e2e_chat_people", { conversationId }),
  personReady: (userId: Id) => inv("e2e_person_ready", { userId }),
  myDevices: () => inv("e2e_my_devices", {}),
  removeDevice: (deviceId: Id) => inv("e2e_remove_device", { deviceId }),
};

export const callApi = {
  start: (conversationId: Id, video: boolean) => inv("call_start", { conversationId, video }),
  startGroup: (conversationId: Id, video: boolean) => inv("call_start_group", { conversationId, video }),
  mute: (callId: Id, userId: Id, sources: MediaSource[] = []) => inv("call_mute", { callId, userId, sources }),
  remove: (callId: Id, userId: Id) => inv("call_remove", { callId, userId }),
  join: (callId: Id) => inv("call_join", { callId }),
  decline: (callId: Id) => inv("call_decline", { callId }),
  leave: (callId: Id) => inv("call_leave", { callId }),
  keys: (callId: Id) => inv("call_keys", { callId }),
  live: (conversationId: Id) => inv("call_live", { conversationId }),
  abandon: () => inv("call_abandon", {}),
};

export const callWindowApi = {
  start: (conversationId: Id, video: boolean, group?: { chat: Json }) =>
    inv("call_window_start", group ? { conversationId, video, group: true, chat: group.chat } : { conversationId, video }),
  join: (call: Json, chat: Json = null) => inv("call_window_join", { call, chat }),
  take: () => inv("call_window_take", {}),
  mode: (mode: CallWindowMode, video: boolean) => inv("call_window_mode", { mode, video }),
  show: () => inv("call_window_show", {}),
  close: () => inv("call_window_close", {}),
  peer: (conversationId: Id) => inv("call_peer", { conversationId }),
  me: () => inv("auth_state", {}),
};

export const signupApi = {
  openLegal: (page: string, lang: string) => inv("open_legal", { page, lang }),
  config: () => inv("signup_config", {}),
  email: (email: string, inviteCode: string | null, locale: Locale) => inv("signup_email", { email, inviteCode, locale }),
  verify: (email: string, code: string) => inv("signup_verify", { email, code }),
  complete: (username: string, displayName: string, password: string, locale: Locale) =>
    inv("signup_complete", { username, displayName, password, locale }),
  waitlist: (email: string) => inv("signup_waitlist", { email }),
  forgotPassword: (email: string, locale: Locale) => inv("password_forgot", { email, locale }),
  resetPassword: (email: string, code: string, newPassword: string) =>
    inv("password_reset", { email, code, newPassword }),
};

export const invitesApi = {
  mine: () => inv("my_invites", {}),
  create: () => inv("create_invite", {}),
  revoke: (code: string) => inv("revoke_invite", { code }),
};

export const API_OBJECTS = {
  accountApi, notifyApi, generalApi, chatApi, filesApi, stickersApi, photoApi, securityApi,
  foldersApi, e2eApi, callApi, callWindowApi, signupApi, invitesApi, voiceApi,
} as const;
