/*
 * Handles the uploads an encrypted message names in two steps. The check reads the list and fills
 * `ids` without changing the model, so a refused message publishes nothing; publishing then turns
 * those ids into downloads for the chat, and must run on ids that passed the check.
 */
#include "fake_service/e2e_files.h"

#include "fake_service/downloads_state.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

std::optional<Response> check_e2e_attachments(Ctx& ctx, const boost::json::object& body,
                                              std::vector<std::string>& ids) {
  ids.clear();
  const auto* list = body.if_contains("attachment_ids");
  if (!list) return std::nullopt;
  if (!list->is_array()) return ctx.problem(400, "request.invalid");
  for (const auto& v : list->as_array()) {
    if (!v.is_string()) return ctx.problem(400, "request.invalid");
    std::string id = lower_ascii(std::string(v.as_string()));
    // A missing, deleted, foreign or half-received upload gets the same answer, so the caller
    // cannot tell which it was. On a problem `ids` may already hold the entries before the bad
    // one.
    auto it = ctx.w.uploads.uploads.find(id);
    if (it == ctx.w.uploads.uploads.end() || it->second.deleted || it->second.owner != ctx.me->id ||
        it->second.bytes.size() != it->second.length)
      return ctx.problem(400, "attachment.not_found");
    ids.push_back(std::move(id));
  }
  return std::nullopt;
}

void publish_e2e_attachments(Ctx& ctx, const std::string& conversation_id, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    // at() throws for an unknown id, hence the need for the check first.
    const Upload& u = ctx.w.uploads.uploads.at(id);
    Attachment a;
    a.id = u.id;
    a.kind = u.metadata.count("kind") && u.metadata.at("kind") == "voice" ? "voice" : "file";
    a.filename = u.metadata.count("filename") ? u.metadata.at("filename") : "encrypted";
    a.content_type = "application/octet-stream";
    a.size_bytes = static_cast<std::int64_t>(u.length);
    a.encrypted = true;
    a.created_at = ctx.w.now_text();
    seed_download(ctx.w, a, conversation_id, u.bytes);
  }
}

}  // namespace vy::testing::fake
