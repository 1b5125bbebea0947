// Resumable uploads (tus 1.0.0) below v1/uploads/ and the upload limits. An upload is
// its owner's alone; its bytes are accepted only at the offset it holds. Faults: a
// stall (the fault table's delay), a cut-off chunk that keeps part of its bytes, and
// offsets answered wrong.

#include <charconv>

#include "fake_service/records.h"
#include "fake_service/service.h"
#include "fake_service/util.h"
#include "json/base64.h"

namespace vy::testing::fake {
namespace {

// Strict on purpose of the callers' 400: a missing header, an empty one, a sign, a blank, a number
// too large for 64 bits and trailing text give none alike. "12x" parses as 12 but stops before the
// x, so the end check turns it away.
std::optional<std::uint64_t> decimal(const std::string* text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

// Turns "kind dm9pY2U=,encrypted MQ==" into kind = voice and encrypted = 1. A key without a value,
// or with one that does not decode, is kept with an empty value; a repeated key keeps its last
// value.
std::map<std::string, std::string> read_metadata(const std::string* header) {
  std::map<std::string, std::string> out;
  if (!header) return out;
  std::size_t start = 0;
  // With a trailing comma start equals the size, which substr still accepts; the entry is then
  // empty and dropped below. The loop ends at the entry that has no comma after it.
  while (start <= header->size()) {
    std::size_t comma = header->find(',', start);
    std::string entry = header->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto blank = entry.find(' ');
    std::string key = entry.substr(0, blank);
    std::string value;
    if (blank != std::string::npos) {
      if (auto bytes = murmelo::json::base64_decode(entry.substr(blank + 1))) value.assign(bytes->begin(), bytes->end());
    }
    if (!key.empty()) out[key] = value;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Takes what follows the last dot, in lower case: "a.tar.GZ" gives "gz". A name whose one dot
// comes first, such as ".profile", has no extension, and "name." gives an empty one too.
std::string extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lower_ascii(name.substr(dot + 1));
}

Response with_offset(Response r, std::uint64_t offset) {
  r.headers.emplace_back("Upload-Offset", std::to_string(offset));
  r.headers.emplace_back("Tus-Resumable", "1.0.0");
  return r;
}

// The offset to answer: the true one, unless a test asked for a wrong one.
std::uint64_t answered_offset(World& w, const Upload& u) {
  // HEAD and PATCH answers draw on the same counter, so a count of 2 spoils the next two of
  // either. The stored bytes stay as they are, and the next chunk is still checked against their
  // true size.
  auto& f = w.uploads.faults;
  if (f.wrong_offset && f.wrong_offset_times > 0) {
    --f.wrong_offset_times;
    return *f.wrong_offset;
  }
  return u.bytes.size();
}

// Unknown, deleted and foreign uploads all come back as null, so the handlers answer them with the
// same 404. Needs a route with a path parameter and a signed-in caller, since ctx.me is read
// unchecked.
Upload* my_upload(Ctx& ctx) {
  auto it = ctx.w.uploads.uploads.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.uploads.uploads.end() || it->second.deleted || it->second.owner != ctx.me->id) return nullptr;
  return &it->second;
}

Response create(Ctx& ctx) {
  const auto length = decimal(ctx.req.header("upload-length"));
  if (!length) return ctx.problem(400, "request.invalid");
  auto meta = read_metadata(ctx.req.header("upload-metadata"));
  // Indexing adds an empty entry for a key the client did not send, so the metadata stored below
  // can hold keys that were not in the header.
  const bool voice = meta["kind"] == "voice";
  const auto& limits = ctx.w.limits;
  // A length equal to the limit passes, and so does zero: such an upload is complete as soon as it
  // exists.
  if (*length > (voice ? limits.max_voice_bytes : limits.max_file_bytes)) return ctx.problem(413, "file.too_large");
  // The name is checked just for files that are neither voice nor marked encrypted. The extension
  // is already in lower case, so a blocked entry matches only if it is written that way and
  // without its dot.
  if (!voice && meta["encrypted"] != "1") {
    const std::string ext = extension_of(meta["filename"]);
    for (const auto& blocked : limits.blocked_extensions)
      if (!ext.empty() && ext == blocked) return ctx.problem(400, "file.type_blocked");
  }
  Upload u;
  u.id = new_uuid();
  u.owner = ctx.me->id;
  u.length = *length;
  u.metadata = std::move(meta);
  Response r;
  r.status = 201;
  r.content_type.clear();
  r.headers.emplace_back("Location", "/v1/uploads/" + u.id);
  r.headers.emplace_back("Vy-Attachment-Id", u.id);
  r.headers.emplace_back("Tus-Resumable", "1.0.0");
  // The headers above read u.id, so they are built before the upload is moved into the table.
  ctx.w.uploads.uploads.emplace(u.id, std::move(u));
  return r;
}

Response head(Ctx& ctx) {
  Upload* u = my_upload(ctx);
  if (!u) return ctx.problem(404, "file.not_found");
  Response r = Response::no_content();
  r.status = 200;
  r.headers.emplace_back("Upload-Length", std::to_string(u->length));
  return with_offset(std::move(r), answered_offset(ctx.w, *u));
}

Response patch(Ctx& ctx) {
  Upload* u = my_upload(ctx);
  if (!u) return ctx.problem(404, "file.not_found");
  const auto* type = ctx.req.header("content-type");
  if (!type || *type != "application/offset+octet-stream") return ctx.problem(415, "request.invalid");
  const auto offset = decimal(ctx.req.header("upload-offset"));
  if (!offset) return ctx.problem(400, "request.invalid");
  // With 40 bytes held, a chunk at 40 goes on; one at 0 or 60 gets a 409 and changes nothing. The
  // 409 names no offset, so a client reads it with HEAD.
  if (*offset != u->bytes.size()) {
    Response conflict = Response::no_content();
    conflict.status = 409;
    return conflict;
  }
  const std::string& body = ctx.req.body;
  // Checked before anything is stored: with 90 of 100 bytes held, 10 more fill the upload, while
  // 11 are refused as a whole.
  if (u->bytes.size() + body.size() > u->length) return ctx.problem(400, "request.invalid");
  auto& faults = ctx.w.uploads.faults;
  // Works once, and on a chunk that passed the checks above. A cut after 20 of 50 bytes stores 20
  // and drops the answer, so the client has to ask where to resume; a cut beyond the body stores
  // it whole but still drops the answer.
  if (faults.cut_after) {
    u->bytes += body.substr(0, std::min<std::size_t>(*faults.cut_after, body.size()));
    faults.cut_after.reset();
    Response dropped;
    dropped.drop = true;
    return dropped;
  }
  u->bytes += body;
  return with_offset(Response::no_content(), answered_offset(ctx.w, *u));
}

Response remove(Ctx& ctx) {
  Upload* u = my_upload(ctx);
  if (!u) return ctx.problem(404, "file.not_found");
  // The entry stays in the table with its bytes; my_upload passes over it from now on, so a second
  // DELETE gets a 404.
  u->deleted = true;
  return Response::no_content();
}

Response limits(Ctx& ctx) { return Response::json(200, upload_limits_json(ctx.w.limits)); }

}  // namespace

void add_upload_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/uploads", true, create});
  // The matcher compares piece by piece, and a trailing slash adds an empty piece, so this form
  // needs its own row.
  r.push_back({"POST", "v1/uploads/", true, create});
  r.push_back({"HEAD", "v1/uploads/{}", true, head});
  r.push_back({"PATCH", "v1/uploads/{}", true, patch});
  r.push_back({"DELETE", "v1/uploads/{}", true, remove});
  r.push_back({"GET", "v1/files/limits", true, limits});
}

}  // namespace vy::testing::fake
