#pragma once
// The stored content of a locally decrypted message (the body of its e2e_message row)
// and the records nested in it: file entries, reactions, the poll with its votes and
// the link preview. These are the encrypted history's own forms, not the message
// model's; nothing converts between the two here.
//
// Optional members are written only when present, never as null. Byte strings are
// strict padded base64. Stored content is never written as arrays, so only the object
// form is read. The records are declared in contract/contract.json
// (model/stored_content.gen.h).

#include <string>
#include <string_view>

#include "json/json.h"
#include "model/stored_content.gen.h"
#include "model/stored_file_parts.h"

namespace murmelo::core {

// A content whose nesting opens a 128th level fails, which bounds thumbnail chains.
json::Result<Content> read_content_json(std::string_view text);
std::string write_content_json(const Content& content);

}  // namespace murmelo::core

namespace murmelo::json {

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
