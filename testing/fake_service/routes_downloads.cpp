// Download routes: the attachment record and the file's bytes, whole or by Range, its
// thumbnail, link-preview images and photos, to those who may see them; a test can cut
// answers off.

#include <algorithm>
#include <charconv>

#include "fake_service/records.h"
#include "fake_service/service.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

// The entry is stored under the id exactly as given, while visible_file looks ids up in lower
// case, so a seeded id must be lower case to be found. Seeding an id again replaces the whole
// entry, its served count and cut settings included.
void seed_download(World& w, const Attachment& attachment, const std::string& conversation_id, std::string bytes) {
  StoredDownload d;
  d.record = attachment_json(attachment);
  d.conversation_id = conversation_id;
  d.bytes = std::move(bytes);
  w.downloads.files[attachment.id] = std::move(d);
}

// The preview starts with no conversation, so get_preview_image answers 404 for it until
// attach_link_preview has put it on a message. The returned id is both the map key and the id
// inside the record.
std::string seed_link_preview(World& w, const std::string& url, const std::string& title, std::string image,
                              std::string image_type) {
  StoredLinkPreview p;
  const std::string id = new_uuid();
  p.url = url;
  p.image = std::move(image);
  p.image_type = std::move(image_type);
  // has_image is read from p.image, so the image has to be moved into p before this line; the
  // parameter itself has been moved from by now.
  p.record = boost::json::object{{"id", id},          {"url", url},  {"site_name", nullptr}, {"title", title},
                                 {"description", nullptr}, {"has_image", !p.image.empty()},
                                 {"image_width", nullptr}, {"image_height", nullptr}, {"image_preview", nullptr}};
  w.downloads.link_previews[id] = std::move(p);
  return id;
}

namespace {

// A real service makes a small picture of every photo it can read; this one serves the
// file itself as its thumbnail.
bool thumbnail_type(const std::optional<std::string>& type) {
  // The match is exact: no type at all, or "image/JPEG" in capitals, gives no thumbnail.
  return type && (*type == "image/jpeg" || *type == "image/png" || *type == "image/webp" || *type == "image/gif");
}

}  // namespace

// Makes the uploads a message names downloadable by the members of its conversation. parts is
// changed in place, so the has_thumb flag shows up in the message's own JSON as well as in the
// stored record.
void publish_attachments(World& w, const std::string& conversation_id, boost::json::object& parts) {
  auto publish = [&](boost::json::value& v) {
    if (!v.is_object()) return;
    auto& record = v.as_object();
    auto id = record.if_contains("id");
    if (!id || !id->is_string()) return;
    // An id without an upload is skipped without an error, which leaves an entry made by
    // seed_download as it was.
    auto u = w.uploads.uploads.find(std::string(id->as_string()));
    if (u == w.uploads.uploads.end()) return;
    const auto type = record.if_contains("content_type");
    // record refers into parts, and the flag must be set before the copy below, because
    // get_thumbnail reads it from the stored copy.
    if (type && type->is_string() && thumbnail_type(std::string(type->as_string()))) record["has_thumb"] = true;
    StoredDownload d;
    d.record = record;
    d.conversation_id = conversation_id;
    // Copied, not moved: the upload keeps its bytes, and get_photo serves photos from there.
    d.bytes = u->second.bytes;
    w.downloads.files[u->first] = std::move(d);
  };
  if (auto* one = parts.if_contains("attachment")) publish(*one);
  if (auto* many = parts.if_contains("attachments"); many && many->is_array())
    for (auto& v : many->as_array()) publish(v);
}

// Takes the first preview, in the order of the map, whose url occurs in the text, and stops there,
// so a message with several links carries one preview.
void attach_link_preview(World& w, const std::string& conversation_id, const std::string& text,
                         boost::json::object& parts) {
  for (auto& [id, p] : w.downloads.link_previews) {
    if (text.find(p.url) == std::string::npos) continue;
    parts["link_preview"] = p.record;
    // This opens the image to the members of this conversation: get_preview_image goes through
    // this set.
    p.conversations.insert(conversation_id);
    return;
  }
}

namespace {

// The stored file when the caller may see it; else none (answered 404 like a missing one).
StoredDownload* visible_file(Ctx& ctx) {
  auto it = ctx.w.downloads.files.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.downloads.files.end()) return nullptr;
  auto c = ctx.w.conversations.find(it->second.conversation_id);
  // Membership is looked up again on each request, and a conversation that is gone hides its
  // files. The returned pointer leads into the map, so get_file can change the entry's counters
  // through it.
  if (c == ctx.w.conversations.end() || !c->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

std::optional<std::uint64_t> number(std::string_view t) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be digits: "", "12x", "-1" and a number too big for 64 bits all give none.
  // Comparing end with the end of the text is what catches "12x", where from_chars itself
  // succeeds.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against `total`; none when it cannot be served.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(std::string_view header, std::uint64_t total) {
  // An empty file has no byte to serve, and total - 1 below would wrap around to a huge number.
  if (!header.starts_with("bytes=") || total == 0) return std::nullopt;
  header.remove_prefix(6);
  auto dash = header.find('-');
  // A comma means several ranges at once, which are refused and not answered in part.
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
  auto first = header.substr(0, dash), last = header.substr(dash + 1);
  // Both ends are inclusive, as in the header itself, so the last byte of 10 is number 9.
  std::uint64_t start = 0, end = total - 1;
  if (first.empty()) {
    auto n = number(last);
    if (!n || *n == 0) return std::nullopt;
    // With a total of 10, "bytes=-3" starts at 7 and ends at 9; "bytes=-50" asks for more than
    // there is and gets the whole file, 0 to 9.
    start = *n >= total ? 0 : total - *n;
  } else {
    auto s = number(first);
    if (!s) return std::nullopt;
    start = *s;
    if (!last.empty()) {
      auto e = number(last);
      if (!e) return std::nullopt;
      // An end past the file is pulled back: "bytes=4-99" of 10 bytes becomes 4 to 9.
      end = std::min(*e, total - 1);
    }
  }
  // Refuses "bytes=10-" of 10 bytes, which starts just past the end, and "bytes=5-3", which runs
  // backwards.
  if (start >= total || end < start) return std::nullopt;
  return std::make_pair(start, end);
}

Response get_attachment(Ctx& ctx) {
  StoredDownload* f = visible_file(ctx);
  if (!f) {
    // Stored downloads come first; own_upload_attachment is asked when none is visible, and 404
    // follows if it has no answer either.
    if (auto own = own_upload_attachment(ctx, ctx.params.at(0))) return std::move(*own);
    return ctx.problem(404, "file.not_found");
  }
  return Response::json(200, f->record);
}

Response get_file(Ctx& ctx) {
  StoredDownload* f = visible_file(ctx);
  if (!f) return ctx.problem(404, "file.not_found");
  const auto status = f->record.if_contains("status");
  // A record without a text status counts as ready.
  if (status && status->is_string() && status->as_string() != "ready") {
    // Not 409: a transfer client reads that as an offset conflict.
    return ctx.problem(status->as_string() == "deleted" ? 404 : 425,
                       status->as_string() == "deleted" ? "file.not_found" : "file.not_ready");
  }
  // Counted before the range is checked, so a request answered 416 counts as served, while the 404
  // and 425 answers above do not.
  ++f->served;
  Response res;
  res.content_type = "application/octet-stream";
  if (auto ct = f->record.if_contains("content_type"); ct && ct->is_string()) {
    res.content_type = std::string(ct->as_string());
  }
  res.headers.emplace_back("Accept-Ranges", "bytes");
  if (ctx.req.range) {
    auto r = byte_range(*ctx.req.range, f->bytes.size());
    if (!r) {
      res.status = 416;
      res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(f->bytes.size()));
      return res;
    }
    res.status = 206;
    res.headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) +
                                                  "/" + std::to_string(f->bytes.size()));
    // One is added because both ends are inclusive: 7 to 9 is three bytes, announced as "bytes
    // 7-9/10".
    res.body = f->bytes.substr(r->first, r->second - r->first + 1);
  } else {
    res.body = f->bytes;
  }
  // Each whole or partial answer uses up one cut, so with cut_times at 2 the third goes out whole.
  // The cut point is held within this answer's body, which may be a short range, and a 416 answer
  // uses no cut.
  if (f->cut_times > 0) {
    --f->cut_times;
    res.cut_after = std::min(f->cut_after, res.body.size());
  }
  return res;
}

Response picture(std::string type, std::string bytes) {
  Response res;
  res.content_type = std::move(type);
  res.body = std::move(bytes);
  return res;
}

Response get_thumbnail(Ctx& ctx) {
  StoredDownload* f = visible_file(ctx);
  if (!f) return ctx.problem(404, "file.not_found");
  const auto has = f->record.if_contains("has_thumb");
  const auto type = f->record.if_contains("content_type");
  // Both parts are needed: the flag and a type to send. The served count and the cuts belong to
  // get_file and are left alone here.
  if (!has || !has->is_bool() || !has->as_bool() || !type || !type->is_string())
    return ctx.problem(404, "file.not_found");
  return picture(std::string(type->as_string()), f->bytes);
}

Response get_preview_image(Ctx& ctx) {
  auto it = ctx.w.downloads.link_previews.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.downloads.link_previews.end() || it->second.image.empty()) return ctx.problem(404, "file.not_found");
  // Being in one of the conversations that showed the preview is enough. A stranger gets the same
  // 404 as for an unknown id, so the answer does not reveal that the preview exists.
  const bool member = std::any_of(it->second.conversations.begin(), it->second.conversations.end(), [&](const auto& id) {
    auto c = ctx.w.conversations.find(id);
    return c != ctx.w.conversations.end() && c->second.member(ctx.me->id);
  });
  if (!member) return ctx.problem(404, "file.not_found");
  return picture(it->second.image_type, it->second.image);
}

// A photo is the upload it was made from; the caller sees it while it is someone's
// photo (the owner's privacy allowing), or that of a chat or space the caller is in.
Response get_photo(Ctx& ctx) {
  const std::string id = lower_ascii(ctx.params.at(0));
  auto u = ctx.w.uploads.uploads.find(id);
  if (u == ctx.w.uploads.uploads.end() || u->second.deleted) return ctx.problem(404, "file.not_found");
  bool visible = false;
  // The same upload can be the photo of several owners, so the loops add up: one owner, chat or
  // space that lets the caller see it is enough.
  for (const auto& [uid, a] : ctx.w.accounts) {
    if (!a.photo || a.photo->id != id) continue;
    const std::string rule = a.privacy ? a.privacy->photo : "everyone";
    // It is the owner's contact list that must hold the caller, not the other way round. Any rule
    // other than "everyone" and "contacts" leaves the photo to its owner.
    visible = visible || uid == ctx.me->id || rule == "everyone" ||
              (rule == "contacts" && ctx.w.contacts_of(uid).contains(ctx.me->id));
  }
  for (const auto& [cid, c] : ctx.w.conversations)
    visible = visible || (c.photo && c.photo->id == id && c.member(ctx.me->id));
  for (auto& [sid, s] : ctx.w.spaces.spaces)
    visible = visible || (s.photo_id == id && s.member(ctx.me->id));
  if (!visible) return ctx.problem(404, "file.not_found");
  const auto type = u->second.metadata.find("filetype");
  return picture(type == u->second.metadata.end() ? "application/octet-stream" : type->second, u->second.bytes);
}

}  // namespace

// Each handler reads ctx.params.at(0), which throws when there is no parameter, so each pattern
// must keep its {}.
void add_download_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "v1/attachments/{}", true, get_attachment});
  routes.push_back({"GET", "v1/files/{}", true, get_file});
  routes.push_back({"GET", "v1/files/{}/thumbnail", true, get_thumbnail});
  routes.push_back({"GET", "v1/link-previews/{}/image", true, get_preview_image});
  routes.push_back({"GET", "v1/photos/{}", true, get_photo});
}

}  // namespace vy::testing::fake
