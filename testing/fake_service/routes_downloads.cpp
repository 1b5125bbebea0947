// Download routes: the attachment record and the file's bytes, whole or by Range, to
// members of the chat that carries it; a test can cut answers off.

#include <charconv>

#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {

void seed_download(World& w, const Attachment& attachment, const std::string& conversation_id, std::string bytes) {
  StoredDownload d;
  d.record = attachment_json(attachment);
  d.conversation_id = conversation_id;
  d.bytes = std::move(bytes);
  w.downloads.files[attachment.id] = std::move(d);
}

namespace {

// The stored file when the caller may see it; else none (answered 404 like a missing one).
StoredDownload* visible_file(Ctx& ctx) {
  auto it = ctx.w.downloads.files.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.downloads.files.end()) return nullptr;
  auto c = ctx.w.conversations.find(it->second.conversation_id);
  if (c == ctx.w.conversations.end() || !c->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

std::optional<std::uint64_t> number(std::string_view t) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against `total`; none when it cannot be served.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(std::string_view header, std::uint64_t total) {
  if (!header.starts_with("bytes=") || total == 0) return std::nullopt;
  header.remove_prefix(6);
  auto dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
  auto first = header.substr(0, dash), last = header.substr(dash + 1);
  std::uint64_t start = 0, end = total - 1;
  if (first.empty()) {
    auto n = number(last);
    if (!n || *n == 0) return std::nullopt;
    start = *n >= total ? 0 : total - *n;
  } else {
    auto s = number(first);
    if (!s) return std::nullopt;
    start = *s;
    if (!last.empty()) {
      auto e = number(last);
      if (!e) return std::nullopt;
      end = std::min(*e, total - 1);
    }
  }
  if (start >= total || end < start) return std::nullopt;
  return std::make_pair(start, end);
}

Response get_attachment(Ctx& ctx) {
  StoredDownload* f = visible_file(ctx);
  if (!f) {
    if (auto own = own_upload_attachment(ctx, ctx.params.at(0))) return std::move(*own);
    return ctx.problem(404, "file.not_found");
  }
  return Response::json(200, f->record);
}

Response get_file(Ctx& ctx) {
  StoredDownload* f = visible_file(ctx);
  if (!f) return ctx.problem(404, "file.not_found");
  const auto status = f->record.if_contains("status");
  if (status && status->is_string() && status->as_string() != "ready") {
    // Not 409: a transfer client reads that as an offset conflict.
    return ctx.problem(status->as_string() == "deleted" ? 404 : 425,
                       status->as_string() == "deleted" ? "file.not_found" : "file.not_ready");
  }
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
    res.body = f->bytes.substr(r->first, r->second - r->first + 1);
  } else {
    res.body = f->bytes;
  }
  if (f->cut_times > 0) {
    --f->cut_times;
    res.cut_after = std::min(f->cut_after, res.body.size());
  }
  return res;
}

}  // namespace

void add_download_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "v1/attachments/{}", true, get_attachment});
  routes.push_back({"GET", "v1/files/{}", true, get_file});
}

}  // namespace vy::testing::fake
