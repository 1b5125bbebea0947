// The core's JSON writers against the records the contract declares: every declared
// key in the declared order, no undeclared key, values of the declared types and the
// enumerations' texts; and each record declaration's keys against the contract's.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "account/invites.h"
#include "account/signup.h"
#include "account/totp.h"
#include "auth/account_settings.h"
#include "auth/login.h"
#include "chat/deletion/deletion.h"
#include "chat/threads/threads.h"
#include "chat/folders/folders.h"
#include "chat/forward/forward.h"
#include "chat/pending/pending.h"
#include "chat/people/person_records.h"
#include "chat/profile/username.h"
#include "chat/sending/send_options.h"
#include "chat/spaces/records.h"
#include "chat/stickers/records.h"
#include "contract/record_check.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/search/records.h"
#include "json/json.h"
#include "model/conversation.h"
#include "model/message.h"
#include "realtime/calls.h"
#include "realtime/scheduled_message.h"
#include "session/auth_state.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;

using Problems = std::vector<std::string>;
using vy::testing::contract_keys;
using vy::testing::contract_problems;
using vy::testing::contract_texts;

// ---- fixtures -----------------------------------------------------------------------

Uuid id(int n) { return *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)); }

// Sets a voice kind, a duration, a width, a height and a preview together. No single real file
// needs all of them, but the check is about keys and types, so the aim is to have a value in as
// many places as possible.
Attachment attachment() {
  Attachment a;
  a.id = id(20);
  a.kind = AttachmentKind::voice;
  a.filename = UntrustedText{"note.ogg"};
  a.content_type = UntrustedText{"audio/ogg"};
  a.size_bytes = 10;
  a.duration_ms = 1200;
  a.status = AttachmentStatus::ready;
  a.sha256 = "ab";
  a.width = 1;
  a.height = 1;
  a.preview = "AAAA";
  a.created_at = "2026-01-01T00:00:00Z";
  return a;
}

// Shared by the full message, the pending message, the sticker pack and the sticker info, so a
// change here reaches several tests.
Sticker sticker() {
  Sticker s;
  s.id = id(30);
  s.pack_id = id(31);
  s.emoji = "x";
  s.format = StickerFormat::lottie;
  s.content_type = "application/json";
  return s;
}

// Every nested record present, so each one is checked inside its message.
Message full_message() {
  Message m;
  m.id = id(1);
  m.conversation_id = id(2);
  m.sender_id = id(3);
  m.client_msg_id = id(4);
  m.kind = MessageKind::file;
  m.body = "hi";
  m.reply_to_id = id(5);
  // The nested records are filled by position, so the values must follow the order of the struct's
  // members; a member added or moved in the middle shifts the ones after it.
  m.reply_to = ReplyPreview{id(5), 1, id(3), MessageKind::voice, "snip", false};
  m.reply_quote = "q";
  m.forwarded_from = ForwardInfo{id(6), id(7), "2026-01-01T00:00:00Z"};
  m.reactions = {Reaction{"+1", 1, {id(3)}}};
  // With a poll set, its key appears in the text; the empty message in the first test shows the
  // other case, where the key is absent.
  m.poll = Poll{"?", {PollOption{"a", {id(3)}}}, true, {0}, 1};
  m.pinned_at = "2026-01-01T00:00:00Z";
  m.pinned_by = id(3);
  m.mentions = {id(8)};
  m.created_at = "2026-01-01T00:00:00Z";
  m.attachment = attachment();
  // The same attachment goes into the single field and into the list, so the record is checked
  // both as a plain value and as an array element.
  m.attachments = {attachment()};
  m.links = {"https://example.org"};
  m.link_preview = LinkPreview{id(9), "https://example.org", "site", "t", "d", true, 1, 1, "AAAA"};
  m.thread_root_id = id(10);
  m.thread = ThreadSummary{2, "2026-01-01T00:00:00Z", 3, {id(3)}, true, 2};
  m.sticker = sticker();
  return m;
}

// write_message_json appends to a writer it is handed, so this supplies one and takes the finished
// text out of it.
std::string message_text(const Message& m) {
  json::Writer w;
  write_message_json(m, w);
  return w.take();
}

// Stands in wherever a record embeds a person: the chat summary, a member, a contact, a blocked
// person and a space manager. Deleted, disabled and still carrying a photo is a deliberate mix to
// fill the fields, not a state to copy into behaviour tests.
User full_user() {
  User u;
  u.id = id(40);
  u.username = "ana";
  u.display_name = "Ana";
  u.status = UserStatus::disabled;
  u.last_seen = LastSeen::within_week;
  u.last_seen_at = "2026-01-01T00:00:00Z";
  u.photo = Photo{id(41), "2026-01-01T00:00:00Z"};
  u.custom_status = CustomStatus{"x", "busy", "2026-01-02T00:00:00Z"};
  u.phone = "+1";
  u.deleted = true;
  return u;
}

Me full_me() {
  Me me;
  me.id = id(42);
  me.username = "me";
  me.display_name = "Me";
  me.email = "me@example.org";
  me.role = AccountRole::auditor;
  me.locale = Locale::ar;
  // Default values are enough here, as assigning them makes the nested record present.
  me.privacy = Privacy{};
  me.photo = Photo{id(43), "2026-01-01T00:00:00Z"};
  me.custom_status = CustomStatus{};
  return me;
}

// ---- the writers --------------------------------------------------------------------

TEST(ContractRecords, MessagesEmptyAndFullHoldTheirRecord) {
  // Problems{} is the empty list, so a failure prints what contract_problems found. The default
  // message checks the keys written when there is nothing to say, the full one the nested records;
  // a writer that drops a key for an absent value fails on the first.
  EXPECT_EQ(contract_problems(message_text(Message{}), "Message"), Problems{});
  EXPECT_EQ(contract_problems(message_text(full_message()), "Message"), Problems{});
  // The one key left out when none.
  EXPECT_EQ(bj::parse(message_text(Message{})).as_object().if_contains("poll"), nullptr);
}

TEST(ContractRecords, ChatListAndPeopleHoldTheirRecords) {
  ConversationSummary s;
  s.id = id(50);
  s.kind = ConversationKind::channel;
  s.other_user = full_user();
  // This draft has all its values; the thread test further down uses one whose third and fourth
  // are empty.
  s.draft = Draft{id(51), "d", id(52), "q", "2026-01-01T00:00:00Z"};
  s.last_message = full_message();
  s.channel = ChannelInfo{};
  s.photo = Photo{id(53), "2026-01-01T00:00:00Z"};
  s.moderation = Moderation{};
  s.request = ChatRequest{"pending", id(54)};
  Conversation c;
  c.members = {Member{full_user(), MemberRole::owner, 3, true, "2026-01-01T00:00:00Z"}};
  c.moderation = Moderation{};
  // Each pair holds a JSON text and the contract's name for its record. Records with optional
  // parts appear twice, default and filled, because a mistake in a nested record stays hidden
  // while that record is absent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {json::write_text(ConversationSummary{}), "ConversationSummary"},
      {json::write_text(s), "ConversationSummary"},
      {json::write_text(Conversation{}), "Conversation"},
      {json::write_text(c), "Conversation"},
      {json::write_text(User{}), "User"},
      {json::write_text(full_user()), "User"},
      {json::write_text(BlockedPerson{full_user(), "2026-01-01T00:00:00Z"}), "BlockedPerson"},
      {json::write_text(Contact{full_user(), ContactSource::chat, "2026-01-01T00:00:00Z"}), "Contact"},
      {json::write_text(FolderList{3, {Folder{}}}), "FolderList"},
      {json::write_text(UsernameAvailability{}), "UsernameAvailability"},
      {json::write_text(ScheduledMessage{}), "ScheduledMessage"},
  };
  // EXPECT lets the remaining cases run after a failure, and the streamed text shows which JSON
  // was wrong.
  for (const auto& [text, type] : cases) EXPECT_EQ(contract_problems(text, type), Problems{}) << text;
}

TEST(ContractRecords, AccountRecordsHoldTheirRecords) {
  // The states are built through AuthState's own functions, so the parts that go together are set
  // as the core sets them. Signed out appears with and without a reason, and Me appears once
  // filled and once with defaults.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {write_auth_state_json(AuthState::signed_out()), "AuthState"},
      {write_auth_state_json(AuthState::signed_out(SignOutReason::code_expired)), "AuthState"},
      {write_auth_state_json(AuthState::signed_out_by_another_device(SignOutReason::session_ended)), "AuthState"},
      {write_auth_state_json(AuthState::needs_code()), "AuthState"},
      {write_auth_state_json(AuthState::must_change_password(full_me(), true)), "AuthState"},
      {write_auth_state_json(AuthState::signed_in(Me{})), "AuthState"},
      {json::write_text(Session{}), "Session"},
      {json::write_text(Invites{2, false, {InviteCode{"c", "t", "u", PersonRef{}}}}), "Invites"},
      {json::write_text(SignupConfig{}), "SignupConfig"},
      {json::write_text(TotpSetupReply{}), "TotpSetupReply"},
      {json::write_text(MyDevice{}), "MyDevice"},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(contract_problems(text, type), Problems{}) << text;
}

TEST(ContractRecords, PendingStickersSpacesCallsAndSearchHoldTheirRecords) {
  PendingMessage p;
  // A failed state goes with an error code, so the filled entry sets both; the default entry
  // covers the state a new PendingMessage starts in.
  p.state.kind = PendingState::Kind::failed;
  p.state.code = "network.offline";
  p.attachment = PendingAttachment{AttachmentKind::voice, "a.ogg", "audio/ogg", 3, 900, 1};
  p.attachments = {*p.attachment};
  p.sticker = sticker();
  auto pending = [](const PendingMessage& e) {
    json::Writer w;
    write_pending_message_json(e, w);
    return w.take();
  };
  StickerPack pack;
  pack.stickers = {sticker()};
  Space space;
  space.managers = std::vector<SpaceMember>{SpaceMember{full_user(), "owner", "2026-01-01T00:00:00Z"}};
  Call call;
  call.participants = {CallParticipant{}};
  call.result = CallResult::busy;
  MessageSearchResults found;
  found.items = {full_message()};
  found.next_offset = 20;
  // The ids fit the message above: id(1) is the id full_message gives, and id(20) is the id of its
  // attachment. Keep them in step if those helpers change.
  found.highlights[id(1)] = SearchHighlights{{TextRange{0, 2}}, {FileHighlight{id(20), {TextRange{1, 1}}}}};
  found.facets = SearchFacets{};
  // The contract's name need not match the C++ type: MessageSearchResults is checked as
  // SearchResult. Some records have a writer function of their own and the rest go through
  // json::write_text, so a new case must use the one the core has for its record.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {pending(PendingMessage{}), "PendingMessage"},
      {pending(p), "PendingMessage"},
      {write_sticker_pack_json(pack), "StickerPack"},
      {json::write_text(StickerInfo{sticker(), pack}), "StickerInfo"},
      {json::write_text(MyStickers{{id(31)}, {pack}}), "MyStickers"},
      {json::write_text(space), "Space"},
      {json::write_text(call), "Call"},
      {write_search_results(MessageSearchResults{}), "SearchResult"},
      {write_search_results(found), "SearchResult"},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(contract_problems(text, type), Problems{}) << text;
}

TEST(ContractRecords, ThreadReceiptAndDeletionAnswersHoldTheirRecords) {
  ThreadList threads;
  threads.items = {ThreadCard{full_message(), {full_message()}, 2, true, 7}};
  threads.next_cursor = "c";
  threads.unread_threads = 1;
  Receipts receipts;
  receipts.read = {ReadReceipt{id(61), "2026-01-01T00:00:00Z"}};
  receipts.not_read = {id(62)};
  receipts.read_count = 1;
  // The brackets in the last name ask for an array of records. Its two outcomes cover both shapes,
  // one that succeeded without a code and one that failed with message.not_found.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {write_thread_list_json(ThreadList{}), "ThreadList"},
      {write_thread_list_json(threads), "ThreadList"},
      {write_opened_thread_json(OpenedThread{}), "OpenedThread"},
      {write_opened_thread_json(OpenedThread{Draft{id(63), "d", std::nullopt, std::nullopt, "2026-01-01T00:00:00Z"}, false}),
       "OpenedThread"},
      {json::write_text(Receipts{}), "Receipts"},
      {json::write_text(receipts), "Receipts"},
      {json::write_text(std::vector<DeleteOutcome>{{id(64), true, std::nullopt}, {id(65), false, "message.not_found"}}),
       "DeleteOutcome[]"},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(contract_problems(text, type), Problems{}) << text;
}

// ---- the record declarations --------------------------------------------------------

template <class F>
void append_keys(std::vector<std::string>& out, const F& f);

// Lists a record's keys from its declaration alone, without building or writing a value. It calls
// append_keys for each field, and append_keys calls back here for a flat one, which is why
// append_keys is declared ahead of both.
template <class T>
std::vector<std::string> spec_keys() {
  std::vector<std::string> out;
  // The fold over the comma operator runs left to right, so the keys keep the order of the
  // declaration, which the comparison depends on.
  std::apply([&](const auto&... f) { (append_keys(out, f), ...); }, json::record_spec<T>.fields);
  return out;
}

// Adds one key for an ordinary field, or all keys of the member's record for a flat one, at that
// point in the list. A record declared as a, flat {b, c}, d gives a, b, c, d; a flat record inside
// a flat one unfolds the same way.
template <class F>
void append_keys(std::vector<std::string>& out, const F& f) {
  // This must be if constexpr: the branch not taken is not instantiated, so a field needs
  // member_type only when it is flat and key only when it is not.
  if constexpr (json::is_flat_v<F>) {
    for (auto& k : spec_keys<typename F::member_type>()) out.push_back(std::move(k));
  } else {
    out.emplace_back(f.key);
  }
}

// Compares whole vectors, so a missing key, an extra key and two swapped keys each fail. The type
// and the contract's name are given separately and must be kept matching by hand.
template <class T>
void expect_keys(std::string_view name) {
  EXPECT_EQ(spec_keys<T>(), contract_keys(name)) << name;
}

TEST(ContractRecords, RecordDeclarationsHaveTheContractsKeysInOrder) {
  // The declaration has to list poll as well, although the writer leaves that key out of a message
  // without one.
  expect_keys<Message>("Message");
  expect_keys<Attachment>("Attachment");
  expect_keys<Sticker>("Sticker");
  expect_keys<ReplyPreview>("ReplyPreview");
  expect_keys<ForwardInfo>("ForwardInfo");
  expect_keys<Reaction>("Reaction");
  expect_keys<Poll>("Poll");
  expect_keys<PollOption>("PollOption");
  expect_keys<LinkPreview>("LinkPreview");
  expect_keys<ThreadSummary>("ThreadSummary");
  expect_keys<ConversationSummary>("ConversationSummary");
  expect_keys<Conversation>("Conversation");
  expect_keys<ChatSettings>("ChatSettings");
  expect_keys<Draft>("Draft");
  expect_keys<ChannelInfo>("ChannelInfo");
  expect_keys<ChatPermissions>("ChatPermissions");
  expect_keys<Moderation>("Moderation");
  expect_keys<ChatRequest>("ChatRequest");
  expect_keys<User>("User");
  expect_keys<Member>("Member");
  expect_keys<Me>("Me");
  expect_keys<Photo>("Photo");
  expect_keys<CustomStatus>("CustomStatus");
  expect_keys<Privacy>("Privacy");
  expect_keys<Session>("Session");
  expect_keys<Device>("Device");
  expect_keys<Invites>("Invites");
  expect_keys<InviteCode>("InviteCode");
  expect_keys<PersonRef>("PersonRef");
  expect_keys<SignupConfig>("SignupConfig");
  expect_keys<TotpSetupReply>("TotpSetupReply");
  expect_keys<PrivacyChange>("PrivacyChange");
  expect_keys<StickerPack>("StickerPack");
  expect_keys<StickerInfo>("StickerInfo");
  expect_keys<MyStickers>("MyStickers");
  expect_keys<Folder>("Folder");
  expect_keys<FolderList>("FolderList");
  expect_keys<UsernameAvailability>("UsernameAvailability");
  expect_keys<Space>("Space");
  expect_keys<SpaceMember>("SpaceMember");
  // Records such as this one, ReportDraft, SearchQuery and SendOptions have no case in the writer
  // tests above, so this comparison is their only check here.
  expect_keys<NewChannel>("NewChannel");
  expect_keys<BlockedPerson>("BlockedPerson");
  expect_keys<Contact>("Contact");
  expect_keys<ReportDraft>("ReportDraft");
  expect_keys<ScheduledMessage>("ScheduledMessage");
  expect_keys<Call>("Call");
  expect_keys<CallParticipant>("CallParticipant");
  expect_keys<SearchQuery>("SearchQuery");
  expect_keys<SearchHighlights>("SearchHighlights");
  expect_keys<FileHighlight>("FileHighlight");
  expect_keys<TextRange>("TextRange");
  expect_keys<SearchFacets>("SearchFacets");
  expect_keys<MyDevice>("MyDevice");
  expect_keys<ForwardItem>("ForwardItem");
  expect_keys<SendOptions>("SendOptions");
  expect_keys<LinkPreviewDraft>("LinkPreviewDraft");
  expect_keys<ReadReceipt>("ReadReceipt");
  expect_keys<Receipts>("Receipts");
  // The plain name, without the brackets used for the written answer: keys belong to a single
  // record, not to the array.
  expect_keys<DeleteOutcome>("DeleteOutcome");
}

// Each enumerator written by its codec, in order, against the contract's texts.
template <class E>
void expect_texts(std::string_view name) {
  // The contract's list sets how many enumerators are written: with three texts the loop runs for
  // the values 0, 1 and 2.
  const auto want = contract_texts(name);
  // Without this stop an empty list would pass, since the loop would not run and two empty vectors
  // are equal.
  ASSERT_FALSE(want.empty()) << name;
  std::vector<std::string> got;
  // The cast needs enumerators numbered from 0 without gaps and in the contract's order. Swapping
  // two of them in the enum puts their texts at each other's index and fails the comparison. The
  // codec writes a quoted JSON string, so the text is parsed back before it is compared.
  for (std::size_t i = 0; i < want.size(); ++i)
    got.push_back(std::string(bj::parse(json::write_text(static_cast<E>(i))).as_string()));
  EXPECT_EQ(got, want) << name;
}

// Nothing finds enumerations by itself, so a new one in the contract needs its own line here, just
// as a new record needs one in the test of declarations.
TEST(ContractRecords, EnumerationsHaveTheContractsTexts) {
  expect_texts<MessageKind>("MessageKind");
  expect_texts<AttachmentKind>("AttachmentKind");
  expect_texts<AttachmentStatus>("AttachmentStatus");
  expect_texts<StickerFormat>("StickerFormat");
  expect_texts<UserStatus>("UserStatus");
  expect_texts<LastSeen>("LastSeen");
  expect_texts<MemberRole>("MemberRole");
  expect_texts<ConversationKind>("ConversationKind");
  expect_texts<Audience>("Audience");
  expect_texts<AccountRole>("AccountRole");
  expect_texts<Locale>("Locale");
  expect_texts<SignupMode>("SignupMode");
  expect_texts<ContactSource>("ContactSource");
  expect_texts<ReportReason>("ReportReason");
  expect_texts<PackVisibility>("PackVisibility");
  expect_texts<ScheduledStatus>("ScheduledStatus");
  expect_texts<ParticipantState>("ParticipantState");
  expect_texts<CallStatus>("CallStatus");
  expect_texts<CallResult>("CallResult");
  expect_texts<SearchKind>("SearchKind");
}

}  // namespace
}  // namespace murmelo::core
