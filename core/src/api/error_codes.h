/*
 * Names the error codes that ClientError carries in its Code and Server strings and that callers
 * compare against. Nothing runs here: a constant flows into an error as a std::string when it is
 * raised, and serves again as the right side of a comparison where the error is handled. Matching
 * is by full text, so changing a literal changes the contract with whoever sends or reads that
 * code, while renaming a constant does not. One side of a comparison has to be a std::string or
 * string_view, because == between two of these arrays compares addresses.
 */
#pragma once
// The dotted error codes of the core library, in one list. The user interface sees
// only these texts; every foreign failure (HTTP status, curl result, SQLite result,
// MLS failure) is turned into one of them at its boundary, and a code the service
// answers with is compared by its name here too. Features add their codes here,
// grouped by area. Each is a char array, the very type of the literal it names, so it
// goes wherever that literal went: a std::string, a string_view, a comparison.

#include <string_view>

namespace murmelo::core::codes {

// network
inline constexpr char network_offline[] = "network.offline";
// ClientError has a variant of its own for a timeout, as it has for offline and tls, and none of
// the three carries any text.
inline constexpr char network_timeout[] = "network.timeout";
inline constexpr char network_tls[] = "network.tls";
// No ClientError variant stands for this one, unlike the three codes above, so it has to travel as
// the string inside a Code or a Server.
inline constexpr char network_server_unavailable[] = "network.server_unavailable";

// client
inline constexpr char client_protocol[] = "client.protocol";
// Storage, Protocol and Config errors carry a message besides the code. The message is log text
// and with_context lengthens it, so decisions belong on the code.
inline constexpr char client_storage[] = "client.storage";
// The keyring runs but asked the user (to unlock or make it) and the prompt was dismissed.
inline constexpr char client_keyring_dismissed[] = "client.keyring_dismissed";
// This and client.keyring_dismissed have no ClientError variant of their own; a handler tells them
// from client.storage only by the code string.
inline constexpr char client_keyring_needed[] = "client.keyring_needed";
inline constexpr char client_config[] = "client.config";
// The array includes the closing zero, so sizeof is one more than the text length; go through
// string_view when a length is needed.
inline constexpr char client_wrong_state[] = "client.wrong_state";
inline constexpr char client_unsupported[] = "client.unsupported";

// auth
inline constexpr char auth_unauthenticated[] = "auth.unauthenticated";
// is_session_gone_error accepts this code or auth.unauthenticated, and only in a Server error with
// status 401. The same text in a Code, or with status 403, does not count.
inline constexpr char auth_session_revoked[] = "auth.session_revoked";
inline constexpr char auth_mfa_token_invalid[] = "auth.mfa_token_invalid";
// Easily mistaken for auth_unauthenticated, but it is not one of the two codes that
// is_session_gone_error looks for.
inline constexpr char auth_unauthorized[] = "auth.unauthorized";

// invites
inline constexpr char invites_code_invalid[] = "invites.code_invalid";

// service answers without a problem record
inline constexpr char rate_limited[] = "rate_limited";
// Unlike this code, rate_limited above has no dot, so code that splits at the dot to find the area
// must cope with finding none.
inline constexpr char server_error[] = "server.error";
inline constexpr char server_unexpected[] = "server.unexpected";

// end-to-end encryption
inline constexpr char e2e_not_allowed[] = "e2e.not_allowed";
inline constexpr char e2e_file[] = "e2e.file";
inline constexpr char e2e_already_set_up[] = "e2e.already_set_up";
inline constexpr char e2e_already_started[] = "e2e.already_started";
// Cancelling has one code per area: this one and download.cancelled. A caller that wants to stay
// quiet about both has to test both.
inline constexpr char e2e_cancelled[] = "e2e.cancelled";
inline constexpr char e2e_device_not_registered[] = "e2e.device_not_registered";
inline constexpr char e2e_commits_waiting[] = "e2e.commits_waiting";
inline constexpr char e2e_device_revoked[] = "e2e.device_revoked";
inline constexpr char e2e_epoch_conflict[] = "e2e.epoch_conflict";
// "e2e.file" is a prefix of this text, so a starts_with test for the shorter code would take this
// one too; compare whole strings.
inline constexpr char e2e_file_damaged[] = "e2e.file_damaged";
inline constexpr char e2e_group_mismatch[] = "e2e.group_mismatch";
inline constexpr char e2e_key_changed[] = "e2e.key_changed";
inline constexpr char e2e_key_packages_full[] = "e2e.key_packages_full";
inline constexpr char e2e_link_broken[] = "e2e.link_broken";
inline constexpr char e2e_link_busy[] = "e2e.link_busy";
inline constexpr char e2e_link_code_format[] = "e2e.link_code_format";
inline constexpr char e2e_link_needs_code[] = "e2e.link_needs_code";
inline constexpr char e2e_link_not_found[] = "e2e.link_not_found";
inline constexpr char e2e_local[] = "e2e.local";
inline constexpr char e2e_members_not_ready[] = "e2e.members_not_ready";
inline constexpr char e2e_need_keys[] = "e2e.need_keys";
inline constexpr char e2e_need_recovery_words[] = "e2e.need_recovery_words";
inline constexpr char e2e_needs_setup[] = "e2e.needs_setup";
inline constexpr char e2e_no_recovery[] = "e2e.no_recovery";
inline constexpr char e2e_not_encrypted[] = "e2e.not_encrypted";
inline constexpr char e2e_not_found[] = "e2e.not_found";
// "call.e2e_not_ready" ends in the same words but belongs to the call area, so neither comparison
// matches the other code.
inline constexpr char e2e_not_ready[] = "e2e.not_ready";
inline constexpr char e2e_own_key_mismatch[] = "e2e.own_key_mismatch";
inline constexpr char e2e_recovery_stale[] = "e2e.recovery_stale";
inline constexpr char e2e_server_unencrypted[] = "e2e.server_unencrypted";
inline constexpr char e2e_unavailable[] = "e2e.unavailable";
inline constexpr char e2e_wrong_words[] = "e2e.wrong_words";

// call
inline constexpr char call_e2e_not_ready[] = "call.e2e_not_ready";
inline constexpr char call_e2e_not_started[] = "call.e2e_not_started";
inline constexpr char call_not_allowed[] = "call.not_allowed";
inline constexpr char call_not_found[] = "call.not_found";

// conversation
inline constexpr char conversation_admins_only[] = "conversation.admins_only";
// Several areas end in not_found, such as message, poll, file and user. The part before the dot is
// what tells them apart, so keep it when passing a code on.
inline constexpr char conversation_not_found[] = "conversation.not_found";
// Distinct from member.not_member, which has the same second half under another area.
inline constexpr char conversation_not_member[] = "conversation.not_member";
inline constexpr char conversation_restricted[] = "conversation.restricted";
inline constexpr char conversation_slow_mode[] = "conversation.slow_mode";

// download
inline constexpr char download_cancelled[] = "download.cancelled";

// file
inline constexpr char file_blocked[] = "file.blocked";
inline constexpr char file_changed[] = "file.changed";
inline constexpr char file_corrupt[] = "file.corrupt";
inline constexpr char file_disk_full_or_locked[] = "file.disk_full_or_locked";
inline constexpr char file_empty[] = "file.empty";
inline constexpr char file_infected[] = "file.infected";
// file.missing and file.not_found are two separate codes; a handler for one does not cover the
// other.
inline constexpr char file_missing[] = "file.missing";
inline constexpr char file_no_access[] = "file.no_access";
inline constexpr char file_no_cache[] = "file.no_cache";
inline constexpr char file_not_a_file[] = "file.not_a_file";
// Differs from file.no_cache by a few letters only, and both compile wherever either does, so a
// mix-up shows only at run time.
inline constexpr char file_not_cached[] = "file.not_cached";
inline constexpr char file_not_found[] = "file.not_found";
inline constexpr char file_not_inline[] = "file.not_inline";
inline constexpr char file_not_ready[] = "file.not_ready";
inline constexpr char file_over_ceiling[] = "file.over_ceiling";
inline constexpr char file_rejected[] = "file.rejected";
inline constexpr char file_too_large[] = "file.too_large";
inline constexpr char file_type_blocked[] = "file.type_blocked";
inline constexpr char file_unreadable[] = "file.unreadable";
inline constexpr char file_upload_incomplete[] = "file.upload_incomplete";

// folders
inline constexpr char folders_changed[] = "folders.changed";

// forward
inline constexpr char forward_invalid[] = "forward.invalid";

// member
inline constexpr char member_not_member[] = "member.not_member";

// message
inline constexpr char message_deleted[] = "message.deleted";
inline constexpr char message_edit_window_expired[] = "message.edit_window_expired";
inline constexpr char message_empty[] = "message.empty";
inline constexpr char message_not_found[] = "message.not_found";
// ClientError::code(codes::message_too_long) builds such an error: the array converts to the
// std::string parameter, and the Code then owns its copy.
inline constexpr char message_too_long[] = "message.too_long";

// photo
inline constexpr char photo_too_large[] = "photo.too_large";
inline constexpr char photo_type_invalid[] = "photo.type_invalid";
inline constexpr char photo_unreadable[] = "photo.unreadable";

// poll
inline constexpr char poll_encrypted_only[] = "poll.encrypted_only";
inline constexpr char poll_not_found[] = "poll.not_found";
inline constexpr char poll_option_too_long[] = "poll.option_too_long";
inline constexpr char poll_options_count[] = "poll.options_count";
// The plural matters: this is poll.options_repeat, yet the length code above is
// poll.option_too_long. A literal typed by hand with the wrong form would match nothing.
inline constexpr char poll_options_repeat[] = "poll.options_repeat";
inline constexpr char poll_question_invalid[] = "poll.question_invalid";

// reaction
inline constexpr char reaction_invalid[] = "reaction.invalid";

// realtime
inline constexpr char realtime_ticket_invalid[] = "realtime.ticket_invalid";

// report
inline constexpr char report_comment_too_long[] = "report.comment_too_long";
inline constexpr char report_target[] = "report.target";

// scheduled
inline constexpr char scheduled_already_sent[] = "scheduled.already_sent";
inline constexpr char scheduled_not_found[] = "scheduled.not_found";

// signup
inline constexpr char signup_token_invalid[] = "signup.token_invalid";

// sticker
inline constexpr char sticker_add_pack_first[] = "sticker.add_pack_first";
inline constexpr char sticker_bad_format[] = "sticker.bad_format";
inline constexpr char sticker_bad_size[] = "sticker.bad_size";
// Exists beside sticker.bad_format as a code of its own, so handling one leaves the other
// unhandled.
inline constexpr char sticker_format_invalid[] = "sticker.format_invalid";
inline constexpr char sticker_no_alpha[] = "sticker.no_alpha";
inline constexpr char sticker_not_schedulable[] = "sticker.not_schedulable";
inline constexpr char sticker_resend[] = "sticker.resend";
inline constexpr char sticker_too_large[] = "sticker.too_large";
inline constexpr char sticker_too_long[] = "sticker.too_long";
inline constexpr char sticker_unreadable[] = "sticker.unreadable";
inline constexpr char sticker_webm[] = "sticker.webm";

// sticker_pack
inline constexpr char sticker_pack_full[] = "sticker_pack.full";
// The area itself holds an underscore, so the text cannot be derived from the constant's name:
// turning the first underscore into a dot would give "sticker.pack_not_found", which is not in
// this list.
inline constexpr char sticker_pack_not_found[] = "sticker_pack.not_found";
inline constexpr char sticker_pack_title_invalid[] = "sticker_pack.title_invalid";

// telegram
inline constexpr char telegram_busy[] = "telegram.busy";
inline constexpr char telegram_file_path_invalid[] = "telegram.file_path_invalid";
inline constexpr char telegram_link_invalid[] = "telegram.link_invalid";
inline constexpr char telegram_not_stickers[] = "telegram.not_stickers";
inline constexpr char telegram_nothing_imported[] = "telegram.nothing_imported";
// Not the same as sticker_pack.not_found, although both speak of a pack.
inline constexpr char telegram_pack_not_found[] = "telegram.pack_not_found";
inline constexpr char telegram_token_invalid[] = "telegram.token_invalid";
// Stands apart from the network codes, so a check for the "network." prefix does not catch it.
inline constexpr char telegram_unreachable[] = "telegram.unreachable";

// user
inline constexpr char user_not_found[] = "user.not_found";

// voice
inline constexpr char voice_duration_invalid[] = "voice.duration_invalid";

}  // namespace murmelo::core::codes
