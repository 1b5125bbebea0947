// The records' JSON form held to a golden file: a base record is changed one key at a
// time (left out, null, of another type, at a number's edges, an enumeration's other
// forms, a record as the array of its values, an extra key) and each change is read by
// the service rules and the stored rules, from text and from a parsed value, and
// written back. The file holds what the readers and writers answered when the records
// were declared by hand, so a declaration made any other way answers the same, byte
// for byte: an error's text, or the written value of the changed key with every other
// key as the base writes it.
//
// After a deliberate change of form, VY_GOLDEN_WRITE=1 rewrites the file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/chat_settings.h"
#include "model/conversation.h"
#include "model/folder_records.h"
#include "model/message.h"
#include "model/page_records.h"
#include "model/people.h"
#include "model/space_records.h"
#include "model/stickers.h"
#include "model/stored_content.h"
#include "model/users.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;

// A key's place: object keys, and 0 for a list's first item.
using Path = std::vector<std::string>;

// Joins the steps with dots, so the path attachments, 0, kind reads "attachments.0.kind". The
// result starts the case's name in the golden file, so another spelling here changes those lines.
std::string path_text(const Path& path) {
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
  return out.empty() ? "(whole)" : out;
}

// Walks the first `depth` steps of `path` from `v`: the full size gives the value itself, one less
// gives its parent. The pointer leads into the tree it was given, so it lasts only until that part
// of the tree is replaced. `depth` must not exceed the path's length.
bj::value* at(bj::value& v, const Path& path, std::size_t depth) {
  bj::value* cur = &v;
  for (std::size_t i = 0; i < depth; ++i) {
    if (cur->is_object()) {
      // A missing key gives null here, which the check after the branches turns into the answer.
      cur = cur->as_object().if_contains(path[i]);
    } else if (cur->is_array() && !cur->as_array().empty()) {
      // The step's text is not looked at for a list: the first item is taken, whatever the path
      // says.
      cur = &cur->as_array()[0];
    } else {
      // A scalar or an empty list has nothing beneath it, so the rest of the path leads nowhere.
      return nullptr;
    }
    if (!cur) return nullptr;
  }
  return cur;
}

// The object less one key, the others in their order (erase would move the last key).
bj::object without(const bj::object& o, std::string_view key) {
  bj::object out;
  for (const auto& kv : o)
    if (kv.key() != key) out.emplace(kv.key(), kv.value());
  return out;
}

// One edit of a base record. The name goes into the golden file as it stands, the path tells
// `outcome` which key to report, and `apply` edits a copy of the whole record.
struct Change {
  std::string name;
  Path path;  // of the key changed, whose written value is reported
  // Takes the root, not the value to change: it runs later on a fresh copy, so it must find the
  // place again by its path.
  std::function<void(bj::value&)> apply;
};

// The changes of one value at `path` (its parent is an object).
void changes_of(const bj::value& v, const Path& path, std::vector<Change>& out) {
  // Adds a case that puts `to` in place of the value. The stored function holds its own copies of
  // the path and the new value, since it is called after this function has returned; the
  // references captured by `set` itself are used only during the call.
  auto set = [&](std::string what, bj::value to) {
    out.push_back({path_text(path) + " " + what, path, [path, to](bj::value& root) {
                     if (auto* p = at(root, path, path.size())) *p = to;
                   }});
  };
  // Leaving a key out is an edit of its parent, hence one step less; the path must therefore not
  // be empty. Where the parent is a list, as for mentions.0, the object check fails and the record
  // stays as it was, so that case answers as the unchanged base does.
  out.push_back({path_text(path) + " absent", path, [path](bj::value& root) {
                   if (auto* parent = at(root, path, path.size() - 1))
                     if (parent->is_object()) *parent = without(parent->as_object(), path.back());
                 }});
  set("null", nullptr);
  // JSON does not tell an enumeration from free text, so each string gets the same cases. For a
  // kind of "file" the one-key form is {"file":null}, and "bogus" is a name no enumeration is
  // expected to know; in a plain text field it is just another text.
  if (v.is_string()) {
    set("number", 1);
    set("empty", "");
    set("other text", "bogus");
    set("one-key form", bj::object{{std::string(v.as_string()), nullptr}});
  } else {
    set("text", "x");
  }
  // The numbers sit just outside the integer widths: 256 is one past an unsigned byte, 2147483648
  // one past a signed 32-bit integer and -2147483649 one below it, 4294967296 one past an unsigned
  // 32-bit integer. 9223372036854775808 is one past a signed 64-bit integer, so the JSON value
  // holds it as unsigned.
  if (v.is_number()) {
    set("fraction", 1.5);
    set("-1", -1);
    set("256", 256);
    set("2^31", 2147483648LL);
    set("-2^31-1", -2147483649LL);
    set("2^32", 4294967296LL);
    set("2^63", 9223372036854775808ULL);
  }
  if (v.is_bool()) set("0", 0);
  // A list is tried empty and as an object first; the cases of its content follow, and come from
  // its first item alone.
  if (v.is_array()) {
    set("empty", bj::array{});
    set("object", bj::object{});
    // An empty list in a base gives no cases for its items, so a base must hold at least one item
    // in a list whose items are to be tested.
    if (!v.as_array().empty()) {
      set("item null", bj::array{nullptr});
      Path item = path;
      item.push_back("0");
      const auto& first = v.as_array()[0];
      // A record in a list is entered directly: its keys get cases, such as attachments.0.kind,
      // but the item as a whole gets only the null case above, with no "absent" or "as array" of
      // its own.
      if (first.is_object()) {
        for (const auto& kv : first.as_object()) {
          Path p = item;
          p.push_back(kv.key());
          changes_of(kv.value(), p, out);
        }
      } else {
        // A plain item is changed like a key's value, under names such as "mentions.0 number".
        changes_of(first, item, out);
      }
    }
  }
  if (v.is_object()) {
    // The values without their keys, in the order the base text lists them:
    // {"id":"a","updated_at":"u"} becomes ["a","u"]. Reordering the keys of a base therefore
    // changes what this case feeds the reader.
    bj::array values;
    for (const auto& kv : v.as_object()) values.push_back(kv.value());
    set("as array", values);
    // The added key goes last, after the known ones, so their order stays as it was.
    bj::object extra = v.as_object();
    extra["zz_extra"] = 1;
    set("extra key", extra);
    set("array", bj::array{});
    // The object's own cases come before those of its keys, and the keys follow in the base's
    // order. This keeps the order of lines fixed, which the line by line comparison relies on.
    for (const auto& kv : v.as_object()) {
      Path p = path;
      p.push_back(kv.key());
      changes_of(kv.value(), p, out);
    }
  }
}

// The written text of what `read` gave, or its error.
template <class T>
using Reader = std::function<json::Result<T>(const bj::value&, const std::string&)>;

// Puts a read into one text: "error ..." when it failed, "ok 7" when the changed key is written as
// 7 and the rest matches the base, or "ok 7 and more: ..." with the whole record when something
// else changed too.
template <class T>
std::string outcome(const json::Result<T>& r, const bj::value& base_out, const Path& path) {
  if (!r) return "error " + r.error().describe();
  // Written and parsed again, so that the result can be searched by the same path as the input.
  bj::value out = bj::parse(json::write_text(*r));
  // Stays "absent" when the parent object is written without the key, which keeps a key left out
  // apart from one written as null.
  std::string written = "absent";
  // The parent is looked up rather than the value, so that a missing key and a missing parent give
  // different answers. An empty path has no parent, and its size less one would wrap around, so it
  // is kept out.
  bj::value* parent = path.empty() ? nullptr : at(out, path, path.size() - 1);
  if (path.empty()) {
    written = bj::serialize(out);
  } else if (parent && parent->is_object()) {
    if (const auto* v = parent->as_object().if_contains(path.back())) written = bj::serialize(*v);
  } else if (parent && parent->is_array()) {
    // For a list's item the first written item is reported, or "no item" when the list came back
    // empty.
    written = parent->as_array().empty() ? "no item" : bj::serialize(parent->as_array()[0]);
  } else {
    written = "no parent";
  }
  // Every other key as the base writes it.
  if (!path.empty()) {
    // Copies, because the changed key is cut out of both sides before they are compared, while
    // `out` is still needed whole for the message.
    bj::value rest = out;
    bj::value base = base_out;
    auto* rp = at(rest, path, path.size() - 1);
    auto* bp = at(base, path, path.size() - 1);
    // When the parents differ in kind or one is missing, nothing is cut, so the difference shows
    // in the comparison. For an item both lists are emptied: a change to poll.options.0 reports
    // the first option, and the second one is not compared.
    if (rp && bp && rp->is_object() && bp->is_object()) {
      *rp = without(rp->as_object(), path.back());
      *bp = without(bp->as_object(), path.back());
    } else if (rp && bp && rp->is_array() && bp->is_array()) {
      *rp = bj::array{};
      *bp = bj::array{};
    }
    // Compared as text, so the order of keys counts as well as their values. That is why the key
    // is cut with `without`, which keeps the order.
    if (bj::serialize(rest) != bj::serialize(base)) return "ok " + written + " and more: " + bj::serialize(out);
  }
  return "ok " + written;
}

// Adds the lines of one record type: the written base, the written default, then three lines for
// each change, with tabs between the fields. The base must be readable under the service rules, or
// no lines are added.
template <class T>
void cases_of(const std::string& name, std::string_view base_text, std::vector<std::string>& lines) {
  const bj::value base = bj::parse(base_text);
  auto base_read = json::read_text<T>(base_text, json::Rules::service);
  // A failed assertion leaves only this function, not the test that called it, so the callers
  // check for it themselves.
  ASSERT_TRUE(base_read) << name << ": " << base_read.error().describe();
  const std::string base_written = json::write_text(*base_read);
  lines.push_back(name + "\tbase\t" + base_written);
  lines.push_back(name + "\tdefault\t" + json::write_text(T{}));
  // The comparison is with the base as written, not with the base text, since writing may differ
  // from the input even when nothing was changed.
  const bj::value base_out = bj::parse(base_written);

  std::vector<Change> changes;
  // The cases start from the top-level keys, because the record itself has no parent for "absent"
  // to edit. Its form as an array is added separately below.
  for (const auto& kv : base.as_object()) changes_of(kv.value(), Path{kv.key()}, changes);
  {
    bj::array values;
    for (const auto& kv : base.as_object()) values.push_back(kv.value());
    // The empty path makes `outcome` report the whole written record instead of one key.
    changes.push_back({"as array", {}, [values](bj::value& root) { root = values; }});
  }
  for (const auto& change : changes) {
    // A fresh copy for each change, so that changes do not pile up.
    bj::value v = base;
    change.apply(v);
    // The text and the parsed value come from the same changed record, so a difference between
    // "stored" and "parsed" comes from the way of reading alone.
    const std::string text = bj::serialize(v);
    const std::string service = outcome(json::read_text<T>(text, json::Rules::service), base_out, change.path);
    const std::string stored = outcome(json::read_text<T>(text, json::Rules::stored), base_out, change.path);
    const std::string value = outcome(json::read_value<T>(v, json::Rules::stored), base_out, change.path);
    lines.push_back(name + "\t" + change.name + "\tservice\t" + service);
    // "same" refers to the line before: stored is held against service, and parsed against stored.
    // If service gives an error and the other two both accept the value, the stored line shows the
    // value in full and the parsed line says "same".
    lines.push_back(name + "\t" + change.name + "\tstored\t" + (stored == service ? "same" : stored));
    lines.push_back(name + "\t" + change.name + "\tparsed\t" + (value == stored ? "same" : value));
  }
}

// Every nested record present and every optional key set, so that each key can be
// left out, nulled and retyped.
constexpr std::string_view kMessage =
    R"({"id":"00000000-0000-4000-8000-000000000001","conversation_id":"00000000-0000-4000-8000-0000000000c1",)"
    R"("seq":7,"rev":2,"sender_id":"00000000-0000-4000-8000-0000000000a1",)"
    R"("client_msg_id":"00000000-0000-4000-8000-0000000000e1","kind":"file","body":"hi",)"
    R"("reply_to_id":"00000000-0000-4000-8000-000000000002",)"
    R"("reply_to":{"id":"00000000-0000-4000-8000-000000000002","seq":3,"sender_id":"00000000-0000-4000-8000-0000000000a2","kind":"voice","snippet":"s","deleted":true},)"
    R"("reply_quote":"quoted","forwarded_from":{"sender_id":"00000000-0000-4000-8000-0000000000a3","message_id":"00000000-0000-4000-8000-000000000004","sent_at":"t"},)"
    R"("silent":true,"reactions":[{"emoji":"+1","count":5,"user_ids":["00000000-0000-4000-8000-0000000000a1"]}],)"
    R"("poll":{"question":"Lunch?","options":[{"text":"Yes","voters":["00000000-0000-4000-8000-0000000000a2"]}],"multi":true,"my_choices":[3],"voters":4},)"
    R"("pinned_at":"p","pinned_by":"00000000-0000-4000-8000-0000000000a2",)"
    R"("mentions":["00000000-0000-4000-8000-0000000000a2"],"edited_at":"e",)"
    R"("deleted_at":"d","deleted_by":"00000000-0000-4000-8000-0000000000a4","created_at":"c","editable_until":"u",)"
    R"("attachment":{"id":"00000000-0000-4000-8000-0000000000f1","kind":"voice","filename":"a.ogg","content_type":"audio/ogg","size_bytes":5,"duration_ms":6,"status":"ready","encrypted":true,"rejected_reason":"r","sha256":"ab","width":7,"height":8,"has_thumb":true,"preview":"AAAA","created_at":"t"},)"
    R"("attachments":[{"id":"00000000-0000-4000-8000-0000000000f2","kind":"file","filename":"b.png","content_type":"image/png","size_bytes":10,"duration_ms":9,"status":"rejected","encrypted":true,"rejected_reason":"executable","sha256":"cd","width":5,"height":2,"has_thumb":true,"preview":"AAAA","created_at":"t"}],)"
    R"("links":["https://example.org/a"],)"
    R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"https://example.org/a","site_name":"Ex","title":"T","description":"d","has_image":true,"image_width":1,"image_height":300,"image_preview":"/9j/"},)"
    R"("thread_root_id":"00000000-0000-4000-8000-000000000003","also_in_chat":true,)"
    R"("thread":{"reply_count":4,"last_reply_at":"l","last_reply_seq":12,"repliers":["00000000-0000-4000-8000-0000000000a2"],"following":true,"last_read_seq":10},)"
    R"("sticker":{"id":"00000000-0000-4000-8000-0000000000d1","pack_id":"00000000-0000-4000-8000-0000000000d2","emoji":"x","format":"lottie","content_type":"application/x-tgsticker","width":512,"height":512,"size_bytes":9,"sha256":"cd"}})";

std::string golden_file(const std::string& name) { return std::string(VY_GOLDEN_DIR) + "/" + name; }

// Either rewrites the golden file from `lines` or compares the two line by line, stopping at the
// first difference.
void check_golden(const std::string& file, const std::vector<std::string>& lines) {
  std::string actual;
  for (const auto& l : lines) actual += l + "\n";
  // Any value counts, even an empty one or 0, since only the variable's presence is tested.
  // Nothing is compared in this mode.
  if (std::getenv("VY_GOLDEN_WRITE")) {
    // Binary here and in the read below keeps line ends as they are on platforms that would
    // translate them.
    std::ofstream(golden_file(file), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden_file(file), std::ios::binary);
  ASSERT_TRUE(in) << "the golden file " << golden_file(file) << " is missing";
  std::stringstream expected;
  expected << in.rdbuf();
  std::istringstream want(expected.str()), got(actual);
  std::string w, g;
  int line = 0;
  while (true) {
    // Both sides are read before either is tested, so the loop ends only when both have run out.
    // If one ends early, its string is left empty and differs from the other side's next line,
    // which carries text.
    const bool more_w = static_cast<bool>(std::getline(want, w));
    const bool more_g = static_cast<bool>(std::getline(got, g));
    ++line;
    if (!more_w && !more_g) break;
    ASSERT_EQ(g, w) << file << " line " << line;
  }
}

TEST(RecordsGoldenTest, MessageAndItsRecordsAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  cases_of<Message>("Message", kMessage, lines);
  // Without this check a base that failed to read would still reach the golden file with lines
  // missing, and in write mode would overwrite it with them.
  ASSERT_FALSE(HasFatalFailure());
  check_golden("message.txt", lines);
}

// Also nested in members, chats, blocked people, contacts and space managers, so a change here
// alters people.txt, conversation.txt and people_spaces.txt together.
constexpr std::string_view kUser =
    R"({"id":"00000000-0000-4000-8000-000000000001","username":"ana","display_name":"Ana","status":"disabled",)"
    R"("last_seen":"within_week","last_seen_at":"t","photo":{"id":"00000000-0000-4000-8000-000000000002","updated_at":"u"},)"
    R"("custom_status":{"emoji":"x","text":"busy","expires_at":"e"},"phone":"+1","deleted":true})";

TEST(RecordsGoldenTest, TheAccountAndChatPeopleAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  cases_of<Me>("Me",
               R"({"id":"00000000-0000-4000-8000-000000000001","username":"ana","display_name":"Ana","email":"a@b",)"
               R"("role":"auditor","locale":"ar","must_change_password":true,"totp_enabled":true,"last_seen_visible":true,)"
               R"("privacy":{"last_seen":"contacts","photo":"nobody","phone":"contacts","find":"nobody","messages":"contacts"},)"
               R"("photo":{"id":"00000000-0000-4000-8000-000000000002","updated_at":"u"},"phone":"+1",)"
               R"("custom_status":{"emoji":"x","text":"busy","expires_at":"e"},"username_locked":true,"username_changeable_at":"c"})",
               lines);
  cases_of<User>("User", kUser, lines);
  cases_of<Member>("Member",
                   R"({"user":)" + std::string(kUser) +
                       R"(,"role":"owner","last_read_seq":4,"admin":true,"restricted_until":"r"})",
                   lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("people.txt", lines);
}

TEST(RecordsGoldenTest, ChatSettingsDraftsAndStickerPacksAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  cases_of<ChatSettings>("ChatSettings",
                         R"({"muted_until":"m","sound":"none","mention_alerts":false,"pinned_at":"p",)"
                         R"("pinned_position":3,"archived_at":"a","marked_unread":true})",
                         lines);
  cases_of<Draft>("Draft",
                  R"({"thread_root_id":"00000000-0000-4000-8000-000000000001","text":"hi",)"
                  R"("reply_to_id":"00000000-0000-4000-8000-000000000002","reply_quote":"q","updated_at":"u"})",
                  lines);
  // Used as an object in StickerInfo and as a list's item in MyStickers, so its keys are tested
  // under both pack.title and packs.0.title.
  const std::string pack =
      R"({"id":"00000000-0000-4000-8000-0000000000d2","owner_id":"00000000-0000-4000-8000-000000000001",)"
      R"("title":"Cats","visibility":"shared","company":true,"source":"s","sticker_count":1,)"
      R"("stickers":[{"id":"00000000-0000-4000-8000-0000000000d1","pack_id":"00000000-0000-4000-8000-0000000000d2","emoji":"x","format":"static","content_type":"image/webp","width":512,"height":512,"size_bytes":9,"sha256":"cd"}],)"
      R"("created_at":"c","updated_at":"u"})";
  cases_of<StickerInfo>("StickerInfo",
                        R"({"sticker":{"id":"00000000-0000-4000-8000-0000000000d1","pack_id":"00000000-0000-4000-8000-0000000000d2","emoji":"x","format":"webm","content_type":"video/webm","width":512,"height":512,"size_bytes":9,"sha256":"cd"},"pack":)" +
                            pack + "}",
                        lines);
  cases_of<MyStickers>("MyStickers", R"({"picker":["00000000-0000-4000-8000-0000000000d2"],"packs":[)" + pack + "]}",
                       lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("settings_stickers.txt", lines);
}

// A message of its required keys and a body, for the records that carry one.
constexpr std::string_view kShortMessage =
    R"({"id":"00000000-0000-4000-8000-000000000005","conversation_id":"00000000-0000-4000-8000-0000000000c1",)"
    R"("seq":9,"sender_id":"00000000-0000-4000-8000-0000000000a1","client_msg_id":"00000000-0000-4000-8000-0000000000e5",)"
    R"("kind":"text","body":"last","created_at":"c"})";

// This and the three constants after it are complete objects, braces included, ready to stand as
// the value of a key.
constexpr std::string_view kChannelInfo =
    R"({"space_id":"00000000-0000-4000-8000-000000000080","visibility":"private","is_default":true,)"
    R"("posting_policy":"admins","allow_thread_replies":true,"topic":"t","description":"d","read_only":true,"can_post":false})";
constexpr std::string_view kModeration =
    R"({"permissions":{"send":"admins","add_members":"owner","edit_info":"admins","pin":"nobody"},)"
    R"("slow_mode_seconds":30,"is_owner":true,"can_moderate":true,"can_send":false,"restricted_until":"r","next_send_at":"n"})";
constexpr std::string_view kChatRequest = R"({"state":"pending","by_user_id":"00000000-0000-4000-8000-0000000000a2"})";
constexpr std::string_view kPhoto = R"({"id":"00000000-0000-4000-8000-000000000091","updated_at":"u"})";

TEST(RecordsGoldenTest, ChatListEntriesAndChatDetailsAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  // Starts with a comma and ends with the outer record's closing brace, so it has to come last and
  // after at least one key.
  const std::string tail = R"(,"channel":)" + std::string(kChannelInfo) + R"(,"photo":)" + std::string(kPhoto) +
                           R"(,"cleared_seq":4,"moderation":)" + std::string(kModeration) + R"(,"request":)" +
                           std::string(kChatRequest) + "}";
  cases_of<ConversationSummary>(
      "ConversationSummary",
      R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"channel","encrypted":true,"title":"News","other_user":)" +
          std::string(kUser) +
          R"(,"last_seq":9,"last_read_seq":7,"last_rev":11,"unread_count":2,"muted":true,)"
          R"("settings":{"muted_until":"m","sound":"none","mention_alerts":false,"pinned_at":"p","pinned_position":3,"archived_at":"a","marked_unread":true},)"
          R"("draft":{"thread_root_id":"00000000-0000-4000-8000-000000000001","text":"hi","reply_to_id":"00000000-0000-4000-8000-000000000002","reply_quote":"q","updated_at":"u"},)"
          R"("scheduled_count":1,"last_message":)" +
          std::string(kShortMessage) + R"(,"last_message_at":"t","member_count":3,"large":true)" + tail,
      lines);
  cases_of<Conversation>(
      "Conversation",
      R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"group","encrypted":true,"title":"Team",)"
      R"("created_by":"00000000-0000-4000-8000-0000000000a1","last_seq":9,"last_rev":11,"created_at":"c","members":[{"user":)" +
          std::string(kUser) + R"(,"role":"owner","last_read_seq":4,"admin":true,"restricted_until":"r"}],"member_count":3,"large":true)" +
          tail,
      lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("conversation.txt", lines);
}

// Has the closing brace but no opening one: FolderInput adds just the brace, while Folder puts its
// own keys in front.
constexpr std::string_view kFolderInput =
    R"("name":"Work","icon":"briefcase","include_types":["group"],"include_spaces":["00000000-0000-4000-8000-000000000080"],)"
    R"("include_chat_ids":["00000000-0000-4000-8000-0000000000c1"],"exclude_chat_ids":["00000000-0000-4000-8000-0000000000c2"],)"
    R"("exclude_muted":true,"exclude_read":true,"exclude_archived":true})";

TEST(RecordsGoldenTest, FoldersAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  const std::string folder =
      R"({"id":"00000000-0000-4000-8000-0000000000f1","position":1,"pinned_chat_ids":["00000000-0000-4000-8000-0000000000c1"],)" +
      std::string(kFolderInput);
  cases_of<FolderInput>("FolderInput", "{" + std::string(kFolderInput), lines);
  cases_of<Folder>("Folder", folder, lines);
  cases_of<FolderList>("FolderList", R"({"version":3,"folders":[)" + folder + "]}", lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("folders.txt", lines);
}

TEST(RecordsGoldenTest, BlockedPeopleContactsAndSpacesAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  cases_of<BlockedPerson>("BlockedPerson", R"({"user":)" + std::string(kUser) + R"(,"blocked_at":"b"})", lines);
  cases_of<Contact>("Contact", R"({"user":)" + std::string(kUser) + R"(,"source":"chat","added_at":"a"})", lines);
  // Tested alone as a SpaceMember and again as the first of a space's managers, where the paths
  // grow as deep as managers.0.user.photo.id.
  const std::string manager = R"({"user":)" + std::string(kUser) + R"(,"role":"owner","joined_at":"j"})";
  cases_of<SpaceMember>("SpaceMember", manager, lines);
  cases_of<Space>("Space",
                  R"({"id":"00000000-0000-4000-8000-000000000080","name":"Acme","description":"d","icon":"i",)"
                  R"("visibility":"open","is_company":true,"member_count":5,"created_at":"c","archived_at":"a",)"
                  R"("my_role":"admin","channel_count":2,"managers":[)" +
                      manager + R"(],"photo":)" + std::string(kPhoto) + "}",
                  lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("people_spaces.txt", lines);
}

// The messages here carry few keys, and cases arise only for keys present in a base. The cases for
// a message's optional keys come from the fuller base of the Message test.
TEST(RecordsGoldenTest, HistoryPagesAndChangeFeedsAnswerAsDeclaredByHand) {
  std::vector<std::string> lines;
  cases_of<MessagePage>("MessagePage",
                        R"({"items":[)" + std::string(kShortMessage) +
                            R"(],"has_more":true,"has_more_after":false,"from_seq":1,"to_seq":9})",
                        lines);
  cases_of<MessageChanges>("MessageChanges",
                           R"({"items":[)" + std::string(kShortMessage) +
                               R"(],"has_more":true,"last_rev":5,"hidden_ids":["00000000-0000-4000-8000-000000000006"]})",
                           lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("pages.txt", lines);
}

TEST(RecordsGoldenTest, StoredContentAnswersAsDeclaredByHand) {
  std::vector<std::string> lines;
  // Goes in as the last key of the file record; the literal after it begins with the brace that
  // closes that file.
  const std::string thumb =
      R"({"upload":"00000000-0000-4000-8000-0000000000f4","key":"AAECAw==","size":12,"sha256":"BAU=","name":"t.jpg",)"
      R"("mime":"image/jpeg","width":32,"height":24})";
  cases_of<Content>(
      "Content",
      R"({"text":"hi","reply_to":"00000000-0000-4000-8000-000000000002","mentions":["00000000-0000-4000-8000-0000000000a2"],)"
      R"("edited_at":"e","reactions":[{"emoji":"+1","users":["00000000-0000-4000-8000-0000000000a1"]}],)"
      R"("files":[{"upload":"00000000-0000-4000-8000-0000000000f3","key":"AAECAw==","size":300,"sha256":"BAU=","name":"a.ogg",)"
      R"("mime":"audio/ogg","width":640,"height":480,"duration_ms":1200,"waveform":"AAEC","thumb":)" +
          thumb +
          R"(}],"voice":true,"poll":{"options":["a","b"],"multi":true,"votes":[{"user":"00000000-0000-4000-8000-0000000000a1","choices":[1]}]},)"
          R"("link_preview":{"url":"https://example.org/","title":"T","description":"d","site_name":"Ex","image":"AAEC","width":300,"height":200}})",
      lines);
  ASSERT_FALSE(HasFatalFailure());
  check_golden("stored_content.txt", lines);
}

}  // namespace
}  // namespace murmelo::core
