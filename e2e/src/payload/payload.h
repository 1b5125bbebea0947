// The plaintext of every end-to-end encrypted message: one `Payload` {v, id, at,
// b} in CBOR, whose `Body` is one of eight kinds of content. `encode_body` writes
// the one canonical form; `read_payload_map` reads it back tolerantly, and the
// opening (padding.h) accepts only what encodes back to the very same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "payload/cbor_reader.h"
#include "payload/cbor_record.h"
#include "payload/types.h"

namespace murmelo::e2e::payload {

// A mention of a user inside a text; `at` and `len` count characters (Unicode
// scalar values) of the text.
struct Mention {
  UserId user;
  std::uint32_t at = 0;
  std::uint32_t len = 0;
  friend bool operator==(const Mention&, const Mention&) = default;
};

// One attached file. `thumb` is itself a file reference; only one level is valid.
struct FileRef {
  UploadId upload;
  FileKey key;
  std::uint64_t size = 0;
  Digest sha256;
  UntrustedName name;
  std::string mime;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint64_t> duration_ms;
  std::optional<Bytes> waveform;
  OptionalBox<FileRef> thumb;

  [[nodiscard]] FileRef clone() const;
  friend bool operator==(const FileRef&, const FileRef&) = default;
};

struct Body {
  struct Text {
    std::string text;
    std::optional<MessageId> reply;
    std::vector<Mention> mentions;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Files {
    std::vector<FileRef> files;
    std::optional<std::string> caption;
    std::optional<MessageId> reply;
    bool voice = false;
    friend bool operator==(const Files&, const Files&) = default;
  };
  struct Edit {
    MessageId target;
    std::string text;
    friend bool operator==(const Edit&, const Edit&) = default;
  };
  struct Delete {
    MessageId target;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct React {
    MessageId target;
    std::string emoji;
    bool on = false;
    friend bool operator==(const React&, const React&) = default;
  };
  struct Poll {
    std::string question;
    std::vector<std::string> options;
    bool multi = false;
    friend bool operator==(const Poll&, const Poll&) = default;
  };
  struct Vote {
    MessageId target;
    std::vector<std::uint8_t> choices;
    friend bool operator==(const Vote&, const Vote&) = default;
  };
  struct LinkPreview {
    MessageId target;
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> site;
    std::optional<Bytes> image;
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
    friend bool operator==(const LinkPreview&, const LinkPreview&) = default;
  };
  using Variant = std::variant<Text, Files, Edit, Delete, React, Poll, Vote, LinkPreview>;

  Variant value;

  // The message this body acts on: Edit, Delete, React, Vote and LinkPreview.
  [[nodiscard]] std::optional<MessageId> target() const;
  friend bool operator==(const Body&, const Body&) = default;
};

// The tags of the variants, in declaration order.
inline constexpr std::array<std::string_view, 8> kBodyTags = {"text",  "files", "edit", "delete",
                                                             "react", "poll",  "vote", "link_preview"};

struct Payload {
  std::uint8_t v = 1;
  MessageId id;
  std::int64_t at = 0;  // the sender's clock in Unix milliseconds; 0 before 1970
  Body b;
  friend bool operator==(const Payload&, const Payload&) = default;
};

inline constexpr std::uint8_t kPayloadVersion = 1;

// ---- record declarations ----------------------------------------------------------

constexpr auto cbor_record(cbor::Tag<Mention>) {
  return cbor::record("Mention",
                      cbor::required("user", &Mention::user),
                      cbor::required("at", &Mention::at),
                      cbor::required("len", &Mention::len))
      .numbered();
}

constexpr auto cbor_record(cbor::Tag<FileRef>) {
  return cbor::record("FileRef",
                      cbor::required("upload", &FileRef::upload),
                      cbor::required("key", &FileRef::key),
                      cbor::required("size", &FileRef::size),
                      cbor::required("sha256", &FileRef::sha256),
                      cbor::required("name", &FileRef::name),
                      cbor::required("mime", &FileRef::mime),
                      cbor::optional("width", &FileRef::width),
                      cbor::optional("height", &FileRef::height),
                      cbor::optional("duration_ms", &FileRef::duration_ms),
                      cbor::optional("waveform", &FileRef::waveform),
                      cbor::optional("thumb", &FileRef::thumb))
      .numbered();
}

constexpr auto cbor_record(cbor::Tag<Body::Text>) {
  return cbor::record("Text",
                      cbor::required("text", &Body::Text::text),
                      cbor::optional("reply", &Body::Text::reply),
                      cbor::omit_empty("mentions", &Body::Text::mentions));
}

constexpr auto cbor_record(cbor::Tag<Body::Files>) {
  return cbor::record("Files",
                      cbor::required("files", &Body::Files::files),
                      cbor::optional("caption", &Body::Files::caption),
                      cbor::optional("reply", &Body::Files::reply),
                      cbor::defaulted("voice", &Body::Files::voice));
}

constexpr auto cbor_record(cbor::Tag<Body::Edit>) {
  return cbor::record("Edit", cbor::required("target", &Body::Edit::target), cbor::required("text", &Body::Edit::text));
}

constexpr auto cbor_record(cbor::Tag<Body::Delete>) {
  return cbor::record("Delete", cbor::required("target", &Body::Delete::target));
}

constexpr auto cbor_record(cbor::Tag<Body::React>) {
  return cbor::record("React",
                      cbor::required("target", &Body::React::target),
                      cbor::required("emoji", &Body::React::emoji),
                      cbor::required("on", &Body::React::on));
}

constexpr auto cbor_record(cbor::Tag<Body::Poll>) {
  return cbor::record("Poll",
                      cbor::required("question", &Body::Poll::question),
                      cbor::required("options", &Body::Poll::options),
                      cbor::required("multi", &Body::Poll::multi));
}

constexpr auto cbor_record(cbor::Tag<Body::Vote>) {
  return cbor::record("Vote", cbor::required("target", &Body::Vote::target),
                      cbor::via<cbor::Sequence<std::uint8_t>>(cbor::required("choices", &Body::Vote::choices)));
}

constexpr auto cbor_record(cbor::Tag<Body::LinkPreview>) {
  return cbor::record("LinkPreview",
                      cbor::required("target", &Body::LinkPreview::target),
                      cbor::required("url", &Body::LinkPreview::url),
                      cbor::optional("title", &Body::LinkPreview::title),
                      cbor::optional("description", &Body::LinkPreview::description),
                      cbor::optional("site", &Body::LinkPreview::site),
                      cbor::optional("image", &Body::LinkPreview::image),
                      cbor::optional("width", &Body::LinkPreview::width),
                      cbor::optional("height", &Body::LinkPreview::height));
}

// ---- writing and reading ------------------------------------------------------------

// The canonical bytes of a payload. Writing into memory cannot fail.
Bytes encode_body(const Payload& payload);

// Appends one FileRef map (a present thumb nested by the same step).
void write_file_ref(Bytes& out, const FileRef& file);
// Reads one FileRef or Mention from a held item; the first failure's text.
cbor::Status read_file_ref(const Tree& t, const Node& n, FileRef& out);
cbor::Status read_mention(const Tree& t, const Node& n, Mention& out);

// Reads the entries of the top-level map, whose head the caller has read
// (nothing for an indefinite map), into a payload.
ReadResult<Payload> read_payload_map(Decoder& decoder, std::optional<std::uint64_t> entry_count);

}  // namespace murmelo::e2e::payload
