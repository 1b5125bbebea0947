#pragma once
// The stored content of a locally decrypted message (the body of its e2e_message row)
// and the records nested in it: file entries, reactions, the poll with its votes and
// the link preview. These are the encrypted history's own forms, not the message
// model's; nothing converts between the two here.
//
// Optional members are written only when present, never as null. Byte strings are
// strict padded base64. Stored content is never written as arrays, so only the object
// form is read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/untrusted_text.h"

namespace murmelo::core {

using json::Uuid;

// A file's content key: zeroed when released.
struct FileKeyBytes {
  std::vector<std::uint8_t> bytes;
  FileKeyBytes() = default;
  explicit FileKeyBytes(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  FileKeyBytes(const FileKeyBytes&) = default;
  FileKeyBytes(FileKeyBytes&&) noexcept = default;
  FileKeyBytes& operator=(const FileKeyBytes& other);
  FileKeyBytes& operator=(FileKeyBytes&& other) noexcept;
  ~FileKeyBytes();
  friend bool operator==(const FileKeyBytes&, const FileKeyBytes&) = default;
};

struct StoredFile;

// The thumbnail of a file entry, itself a file entry; owned, copied deeply.
class StoredThumb {
 public:
  StoredThumb();
  explicit StoredThumb(StoredFile file);
  StoredThumb(const StoredThumb& other);
  StoredThumb(StoredThumb&&) noexcept = default;
  StoredThumb& operator=(const StoredThumb& other);
  StoredThumb& operator=(StoredThumb&&) noexcept = default;
  ~StoredThumb();
  const StoredFile& file() const { return *file_; }
  StoredFile& file() { return *file_; }
  friend bool operator==(const StoredThumb& a, const StoredThumb& b);

 private:
  std::unique_ptr<StoredFile> file_;
};

struct StoredFile {
  Uuid upload;  // the id the encrypted file was uploaded under
  FileKeyBytes key;
  std::int64_t size = 0;
  json::Base64Bytes sha256;
  UntrustedText name;  // the sender's file name and type: shown, never trusted
  UntrustedText mime;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::int64_t> duration_ms;
  std::optional<json::Base64Bytes> waveform;
  std::optional<StoredThumb> thumb;
  friend bool operator==(const StoredFile&, const StoredFile&) = default;
};
constexpr auto json_record(json::Tag<StoredFile>) {
  return json::record("StoredFile", json::required("upload", &StoredFile::upload),
                      json::required("key", &StoredFile::key), json::required("size", &StoredFile::size),
                      json::required("sha256", &StoredFile::sha256), json::required("name", &StoredFile::name),
                      json::required("mime", &StoredFile::mime),
                      json::optional("width", &StoredFile::width).omit_when_none(),
                      json::optional("height", &StoredFile::height).omit_when_none(),
                      json::optional("duration_ms", &StoredFile::duration_ms).omit_when_none(),
                      json::optional("waveform", &StoredFile::waveform).omit_when_none(),
                      json::optional("thumb", &StoredFile::thumb).omit_when_none())
      .object_only();
}

struct ReactionEntry {
  std::string emoji;
  std::vector<Uuid> users;
  friend bool operator==(const ReactionEntry&, const ReactionEntry&) = default;
};
constexpr auto json_record(json::Tag<ReactionEntry>) {
  return json::record("ReactionEntry", json::required("emoji", &ReactionEntry::emoji),
                      json::required("users", &ReactionEntry::users))
      .object_only();
}

struct PollVote {
  Uuid user;
  std::vector<std::uint8_t> choices;  // indexes into the poll's options
  friend bool operator==(const PollVote&, const PollVote&) = default;
};
constexpr auto json_record(json::Tag<PollVote>) {
  return json::record("PollVote", json::required("user", &PollVote::user),
                      json::required("choices", &PollVote::choices))
      .object_only();
}

struct StoredPoll {
  std::vector<std::string> options;
  bool multi = false;
  std::vector<PollVote> votes;
  friend bool operator==(const StoredPoll&, const StoredPoll&) = default;
};
constexpr auto json_record(json::Tag<StoredPoll>) {
  return json::record("StoredPoll", json::required("options", &StoredPoll::options),
                      json::defaulted("multi", &StoredPoll::multi), json::defaulted("votes", &StoredPoll::votes))
      .object_only();
}

// A preview's image sizes are 16-bit, unlike a file entry's.
struct StoredPreview {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_name;
  std::optional<json::Base64Bytes> image;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  friend bool operator==(const StoredPreview&, const StoredPreview&) = default;
};
constexpr auto json_record(json::Tag<StoredPreview>) {
  return json::record("StoredPreview", json::required("url", &StoredPreview::url),
                      json::optional("title", &StoredPreview::title).omit_when_none(),
                      json::optional("description", &StoredPreview::description).omit_when_none(),
                      json::optional("site_name", &StoredPreview::site_name).omit_when_none(),
                      json::optional("image", &StoredPreview::image).omit_when_none(),
                      json::optional("width", &StoredPreview::width).omit_when_none(),
                      json::optional("height", &StoredPreview::height).omit_when_none())
      .object_only();
}

// The stored content: every key may be absent. Written: text always; mentions,
// reactions and files when not empty, voice when true, the optional ones when present.
struct Content {
  std::string text;
  std::optional<Uuid> reply_to;
  std::vector<Uuid> mentions;
  std::optional<std::string> edited_at;
  std::vector<ReactionEntry> reactions;
  std::vector<StoredFile> files;
  bool voice = false;
  std::optional<StoredPoll> poll;
  std::optional<StoredPreview> link_preview;
  friend bool operator==(const Content&, const Content&) = default;
};
constexpr auto json_record(json::Tag<Content>) {
  return json::record("Content", json::defaulted("text", &Content::text),
                      json::optional("reply_to", &Content::reply_to).omit_when_none(),
                      json::defaulted("mentions", &Content::mentions).omit_when_empty(),
                      json::optional("edited_at", &Content::edited_at).omit_when_none(),
                      json::defaulted("reactions", &Content::reactions).omit_when_empty(),
                      json::defaulted("files", &Content::files).omit_when_empty(),
                      json::defaulted("voice", &Content::voice).omit_when_false(),
                      json::optional("poll", &Content::poll).omit_when_none(),
                      json::optional("link_preview", &Content::link_preview).omit_when_none())
      .object_only();
}

// A content whose nesting opens a 128th level fails, which bounds thumbnail chains.
json::Result<Content> read_content_json(std::string_view text);
std::string write_content_json(const Content& content);

}  // namespace murmelo::core

namespace murmelo::json {

template <>
struct Codec<core::FileKeyBytes> {
  static constexpr std::string_view expected = Codec<Base64Bytes>::expected;
  template <class Src>
  static Result<void> read(Src& src, core::FileKeyBytes& out) {
    Base64Bytes b;
    if (auto r = Codec<Base64Bytes>::read(src, b); !r) return r;
    out = core::FileKeyBytes(std::move(b.bytes));
    return {};
  }
  static void write(Writer& w, const core::FileKeyBytes& v) { w.string(base64_encode(v.bytes)); }
};

template <>
struct Codec<core::StoredThumb> {
  static constexpr std::string_view expected = "struct StoredFile";
  template <class Src>
  static Result<void> read(Src& src, core::StoredThumb& out) {
    core::StoredFile file;
    if (auto r = Codec<core::StoredFile>::read(src, file); !r) return r;
    out = core::StoredThumb(std::move(file));
    return {};
  }
  static void write(Writer& w, const core::StoredThumb& v) { Codec<core::StoredFile>::write(w, v.file()); }
};

}  // namespace murmelo::json
