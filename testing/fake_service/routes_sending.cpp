// Sending routes beside the send itself: editing a message's text. The sender alone
// may edit, within the edit window, a message that is not deleted.

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"
#include "fake_service/util.h"

namespace vy::testing::fake {
namespace {

// Replaces a message's body on behalf of its sender. The handler scans the caller's conversations
// for the id, runs its refusals in order, and writes nothing until all of them have passed. It
// then sets body, edit time and revision together, publishes a frame to the members who still see
// the message, and answers with the caller's view.
std::string trim_blanks(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

Response edit_message(Ctx& ctx) {
  const std::string id = lower_ascii(ctx.params.at(0));
  const std::string& me = ctx.me->id;
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto text = get_string(*body, "body");
  if (!text) return ctx.problem(400, "request.invalid");
  for (auto& [cid, c] : ctx.w.conversations) {
    if (!c.member(me)) continue;
    for (auto& m : c.messages) {
      // Cleared or hidden messages count as absent, so they end in the 404 rather than a 403.
      if (m.id != id || m.seq <= c.cleared_seq || m.hidden_for.count(me)) continue;
      if (m.sender_id != me) return ctx.problem(403, "message.not_own");
      if (m.deleted_at) return ctx.problem(400, "message.deleted");
      if (m.editable_until && *m.editable_until < ctx.w.now_text()) return ctx.problem(403, "message.edit_window_expired");
      // Trimming serves this test alone: " hi " is stored with its blanks, and they count towards
      // the length limit.
      if (trim_blanks(*text).empty()) return ctx.problem(400, "message.empty");
      if (utf8_length(*text) > ctx.w.max_message_chars) return ctx.problem(400, "message.too_long");
      m.body = *text;
      m.edited_at = ctx.w.now_text();
      // With last_rev at 7, both the conversation and the message become 8.
      m.rev = ++c.last_rev;
      for (const auto& mem : c.members) {
        if (m.hidden_for.count(mem.user_id)) continue;
        ctx.service.publish(mem.user_id, message_updated_frame(message_json(ctx.w, c, m, mem.user_id)));
      }
      return Response::json(200, message_json(ctx.w, c, m, me));
    }
  }
  return ctx.problem(404, "message.not_found");
}

}  // namespace

void add_sending_routes(std::vector<Route>& r) { r.push_back({"PATCH", "v1/messages/{}", true, edit_message}); }

}  // namespace vy::testing::fake
