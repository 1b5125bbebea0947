/*
 * Dispatches a decrypted body by its kind and turns it into one write to the local history. Texts,
 * files and polls are built into a fresh Content and inserted as a row; edits, reactions, votes
 * and link previews load the row's stored JSON, change it in memory and write the whole of it back
 * with the change's seq. A delete wipes the body and removes the decrypted copies of its files.
 * Throughout, false means that nothing changed, such as a repeat or a target that is not there,
 * and errors are kept for a store, timestamp or sender that fails. The load and the write are
 * separate store calls, so the row must not change between them.
 */
#include "history_store/apply.h"

#include <algorithm>

#include "history_store/errors.h"
#include "history_store/files.h"
#include "logging/log.h"
#include "search_key/search_key.h"
#include "url/link_detect.h"

namespace murmelo::core {

namespace pl = e2e::payload;

namespace {

template <class Id>
Uuid uuid_of(const Id& id) {
  return Uuid(id.bytes);
}

std::string body_text(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

// Empty when the sender string yields no user id; change_by_user turns that into an error, not a
// silent no-op.
std::optional<Uuid> acting_user(const std::string& sender) { return sender_user_uuid(sender); }

Result<bool> changed_or_error(LocalDbResult<bool> r) {
  if (!r) return std::unexpected(e2e_local_error(r.error()));
  return *r;
}

// A change applies only to a live message of the chat it came in.
Result<std::optional<std::pair<LocalMessageRow, Content>>> load_in_chat(const HistoryAccount& account,
                                                                        const Uuid& message_id, const Uuid& chat) {
  // A row of another chat is answered like a missing one: an empty optional, not an error. A wiped
  // message is empty too, as load_stored_content gives nothing for a row without a body, so
  // callers need a single check for "nothing to change".
  auto loaded = load_stored_content(account, message_id);
  if (loaded && *loaded && (*loaded)->first.conversation_id != chat) return std::optional<std::pair<LocalMessageRow, Content>>{};
  return loaded;
}

// Replaces the stored body as a whole, so `content` must be what was loaded plus the change; a
// field left out would be lost. `key` must already be normalized, and nullopt leaves the row's
// search key alone.
Result<bool> write_change(const HistoryAccount& account, const Uuid& id, std::int64_t changed_seq,
                          const Content& content, std::optional<std::string> key) {
  return changed_or_error(update_local_body(account, id, changed_seq, write_content_json(content), key));
}

// A reaction or vote: applied by the sending user to a live message of the chat; the
// search key stays.
template <class Apply>
Result<bool> change_by_user(const HistoryAccount& account, const Uuid& chat, const Uuid& id, std::int64_t changed_seq,
                            const std::string& sender, Apply apply) {
  auto loaded = load_in_chat(account, id, chat);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return false;
  // Looked up after the row, so a change to a message that is not here is a quiet false even when
  // its sender cannot be read.
  auto user = acting_user(sender);
  if (!user) return std::unexpected(error_with_code(codes::e2e_local));
  Content& c = (*loaded)->second;
  // A reaction or vote that is already in place writes nothing, so the row's changed_seq does not
  // move either.
  if (!apply(c, *user)) return false;
  return write_change(account, id, changed_seq, c, std::nullopt);
}

// Takes the search text raw and normalizes it here, unlike write_change, whose key comes in
// normalized.
Result<bool> insert_new(const HistoryAccount& account, const Uuid& chat, const Uuid& id, std::int64_t seq,
                        std::int64_t changed_seq, const std::string& sender, std::int64_t created_at_ms,
                        const Content& content, const std::string& search_text) {
  NewLocalMessage m{id,         chat, seq, sender, created_at_ms, write_content_json(content), normalize_search_key(search_text),
                    changed_seq};
  return changed_or_error(insert_local_message(account, m));
}

}  // namespace

// Copies a payload's file reference into the form kept in the row's JSON, with its own copy of the
// key bytes. A thumbnail is itself a file reference, so it goes through the same function again;
// the recursion ends at a reference without a thumb.
StoredFile stored_file_from_ref(const pl::FileRef& ref) {
  StoredFile f;
  f.upload = uuid_of(ref.upload);
  const auto key = ref.key.view();
  f.key = FileKeyBytes(std::vector<std::uint8_t>(key.begin(), key.end()));
  f.size = static_cast<std::int64_t>(ref.size);
  f.sha256.bytes.assign(ref.sha256.bytes.begin(), ref.sha256.bytes.end());
  f.name = UntrustedText(ref.name.display_text());
  f.mime = UntrustedText(ref.mime);
  f.width = ref.width;
  f.height = ref.height;
  if (ref.duration_ms) f.duration_ms = static_cast<std::int64_t>(*ref.duration_ms);
  if (ref.waveform) f.waveform = json::Base64Bytes{*ref.waveform};
  if (ref.thumb) f.thumb = StoredThumb(stored_file_from_ref(*ref.thumb));
  return f;
}

// The sender, time, deleted flag and chat match come from the row's columns, so they are filled in
// even for a wiped message. `poll` stays empty for a row with no body, a body that does not parse
// or a message that is not a poll; a single-choice poll with three options gives (3, false).
LocalTarget describe_local_target(const LocalMessageRow& row, const Uuid& chat) {
  LocalTarget t{row.sender, std::nullopt, row.created_at_ms, row.deleted, row.conversation_id == chat};
  if (row.body) {
    auto content = read_content_json(body_text(*row.body));
    if (content && content->poll) t.poll = std::pair{content->poll->options.size(), content->poll->multi};
  }
  return t;
}

Result<std::optional<std::pair<LocalMessageRow, Content>>> load_stored_content(const HistoryAccount& account,
                                                                               const Uuid& message_id) {
  using Out = std::optional<std::pair<LocalMessageRow, Content>>;
  auto row = local_message_by_id(account, message_id);
  if (!row) return std::unexpected(e2e_local_error(row.error()));
  // The outer optional is "is there a row", the inner one "does it still have a body"; both end as
  // an empty result rather than an error.
  if (!*row || !(*row)->body) return Out{};
  auto content = read_content_json(body_text(*(*row)->body));
  if (!content) {
    logging::logger(kE2eTarget)->warn("a local message did not parse error={}", content.error().describe());
    return Out{};
  }
  return Out{std::pair{std::move(**row), std::move(*content)}};
}

// Sets or clears one user's reaction, and is safe to repeat: the second identical call returns
// false. With users {A} under an emoji, "off" from B changes nothing, while "off" from A empties
// the list, drops the entry and returns true.
bool apply_stored_reaction(Content& content, const Uuid& user, const std::string& emoji, bool on) {
  auto entry = std::find_if(content.reactions.begin(), content.reactions.end(),
                            [&](const ReactionEntry& e) { return e.emoji == emoji; });
  if (entry == content.reactions.end()) {
    if (!on) return false;
    content.reactions.push_back(ReactionEntry{emoji, {user}});
    return true;
  }
  if (on) {
    if (std::find(entry->users.begin(), entry->users.end(), user) != entry->users.end()) return false;
    entry->users.push_back(user);
    return true;
  }
  const auto before = entry->users.size();
  std::erase(entry->users, user);
  // Taken before the entry may be erased below, since erasing it invalidates the iterator.
  // Dropping an emptied entry keeps emojis with no users out of the content.
  const bool changed = entry->users.size() != before;
  if (entry->users.empty()) content.reactions.erase(entry);
  return changed;
}

// Keeps at most one vote per user: new choices replace the old ones whole, they are not merged,
// and an empty list withdraws the vote. Withdrawing a vote that was never cast returns false.
bool apply_stored_vote(StoredPoll& poll, const Uuid& user, const std::vector<std::uint8_t>& choices) {
  auto vote = std::find_if(poll.votes.begin(), poll.votes.end(), [&](const PollVote& v) { return v.user == user; });
  if (vote == poll.votes.end()) {
    if (choices.empty()) return false;
    poll.votes.push_back(PollVote{user, choices});
    return true;
  }
  if (choices.empty()) {
    poll.votes.erase(vote);
    return true;
  }
  // Compared in order, so {0, 1} after {1, 0} counts as a change and is written.
  if (vote->choices == choices) return false;
  vote->choices = choices;
  return true;
}

Result<bool> store_decrypted_body(const HistoryAccount& account, const Uuid& chat, const Uuid& message_id,
                                  std::int64_t seq, std::int64_t changed_seq, const std::string& sender,
                                  const std::string& created_at, const pl::Body& body) {
  // Parsed ahead of the dispatch, so a timestamp that does not read fails every kind of body
  // before anything is stored, including those that do not use the time.
  auto created = ms_from_rfc3339(created_at);
  if (!created) return std::unexpected(created.error());
  const std::int64_t created_at_ms = *created;

  return std::visit(
      [&](const auto& b) -> Result<bool> {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, pl::Body::Text>) {
          Content c;
          c.text = b.text;
          if (b.reply) c.reply_to = uuid_of(*b.reply);
          // Each user is kept once, at the first mention: A, B, A is stored as A, B.
          for (const auto& m : b.mentions)
            if (std::find(c.mentions.begin(), c.mentions.end(), uuid_of(m.user)) == c.mentions.end())
              c.mentions.push_back(uuid_of(m.user));
          return insert_new(account, chat, message_id, seq, changed_seq, sender, created_at_ms, c, b.text);
        } else if constexpr (std::is_same_v<B, pl::Body::Files>) {
          Content c;
          c.text = b.caption.value_or("");
          if (b.reply) c.reply_to = uuid_of(*b.reply);
          c.voice = b.voice;
          // The caption and the file names form one search text: "hi" with a.pdf gives "hi a.pdf".
          // Names that carry a sticker id are left out, so stickers are not found by them.
          std::string search = c.text;
          for (const auto& f : b.files) {
            c.files.push_back(stored_file_from_ref(f));
            if (!sticker_id_from_file_name(f.name.display_text())) search += " " + f.name.display_text();
          }
          return insert_new(account, chat, message_id, seq, changed_seq, sender, created_at_ms, c, search);
        } else if constexpr (std::is_same_v<B, pl::Body::Poll>) {
          Content c;
          c.text = b.question;
          // A new poll starts without votes; they are added later by the Vote branch. The options
          // join the question in the search text, so the poll is found by either.
          c.poll = StoredPoll{b.options, b.multi, {}};
          std::string search = b.question;
          for (const auto& o : b.options) search += " " + o;
          return insert_new(account, chat, message_id, seq, changed_seq, sender, created_at_ms, c, search);
        } else if constexpr (std::is_same_v<B, pl::Body::Edit>) {
          auto loaded = load_in_chat(account, message_id, chat);
          if (!loaded) return std::unexpected(loaded.error());
          if (!*loaded) return false;
          Content& c = (*loaded)->second;
          c.text = b.text;
          c.edited_at = created_at;
          // An edit changes the caption, not the files: their names stay findable.
          std::string search = b.text;
          // The key is rebuilt from nothing, so the names must be added again, with the same
          // sticker exception as when the files were stored.
          for (const auto& f : c.files)
            if (!sticker_id_from_file_name(f.name.as_received())) search += " " + f.name.as_received();
          return write_change(account, message_id, changed_seq, c, normalize_search_key(search));
        } else if constexpr (std::is_same_v<B, pl::Body::Delete>) {
          // The row is read by itself because load_in_chat gives the same empty answer for another
          // chat's message and for one without a readable body. The first must stop here, while
          // the second still goes on to the wipe.
          auto row = local_message_by_id(account, message_id);
          if (!row) return std::unexpected(e2e_local_error(row.error()));
          if (*row && (*row)->conversation_id != chat) return false;
          // Read before the wipe, because the body is what names the files whose decrypted copies
          // have to go.
          auto loaded = load_stored_content(account, message_id);
          if (!loaded) return std::unexpected(loaded.error());
          if (*loaded) remove_decrypted_copies(account.data_folder, account.account.user, (*loaded)->second.files);
          return changed_or_error(wipe_local_body(account, message_id));
        } else if constexpr (std::is_same_v<B, pl::Body::React>) {
          return change_by_user(account, chat, message_id, changed_seq, sender, [&](Content& c, const Uuid& user) {
            return apply_stored_reaction(c, user, b.emoji, b.on);
          });
        } else if constexpr (std::is_same_v<B, pl::Body::Vote>) {
          return change_by_user(account, chat, message_id, changed_seq, sender, [&](Content& c, const Uuid& user) {
            // A vote on a message that is not a poll ends here as "no change", before the poll is
            // dereferenced.
            return c.poll && apply_stored_vote(*c.poll, user, b.choices);
          });
        } else {
          // Takes the one kind left over. A kind added to the payload without a branch of its own
          // fails to compile here instead of being treated as a link preview.
          static_assert(std::is_same_v<B, pl::Body::LinkPreview>);
          auto loaded = load_in_chat(account, message_id, chat);
          if (!loaded) return std::unexpected(loaded.error());
          if (!*loaded) return false;
          Content& c = (*loaded)->second;
          // The first preview stays: a second one, or one for a message with files or a poll,
          // changes nothing.
          if (c.link_preview || !c.files.empty() || c.poll) return false;
          // The preview must match the first link of the text as it is stored now, so one that
          // arrives after an edit replaced that link is dropped.
          auto link = url::find_first_link(c.text);
          if (!link || *link != b.url) return false;
          StoredPreview p{b.url, b.title, b.description, b.site, std::nullopt, b.width, b.height};
          if (b.image) p.image = json::Base64Bytes{*b.image};
          c.link_preview = std::move(p);
          // The search key is left as it was, so a preview's title and description are not
          // searchable.
          return write_change(account, message_id, changed_seq, c, std::nullopt);
        }
      },
      body.value);
}

Result<bool> store_decrypted_body(SessionCore& session, const Uuid& engine_user, const Uuid& chat,
                                  const Uuid& message_id, std::int64_t seq, std::int64_t changed_seq,
                                  const std::string& sender, const std::string& created_at, const pl::Body& body) {
  auto account = history_account(session);
  // Keeps a body decrypted by one account's engine out of another account's history when the
  // signed-in account has changed meanwhile.
  if (!account || account->account.user != engine_user) return std::unexpected(error_with_code(codes::e2e_local));
  return store_decrypted_body(*account, chat, message_id, seq, changed_seq, sender, created_at, body);
}

}  // namespace murmelo::core
