// The link relay: the computer being linked creates a link; any other computer of the
// same account may take it up. Each side reads only the other side's frames, oldest
// first; the first other computer to post owns the old side. Links expire.

#include <algorithm>

#include "fake_service/service.h"
#include "json/base64.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

json::object link_json(const RelayLink& l) {
  return {{"id", l.id},
          {"new_device_id", l.new_device_id},
          {"device_name", l.device_name},
          {"platform", l.platform},
          {"answered", l.answered},
          {"created_at", rfc3339(l.created)},
          {"expires_at", rfc3339(l.expires)}};
}

const std::string& my_device(const Ctx& ctx) { return ctx.session->device.id; }

// A revoked device does not count as registered, so it may create a link again.
bool device_registered(Ctx& ctx) {
  const auto it = ctx.w.e2e.accounts.find(ctx.me->id);
  if (it == ctx.w.e2e.accounts.end()) return false;
  return std::ranges::any_of(it->second.devices,
                             [&](const E2eDevice& d) { return !d.revoked && d.device_id == my_device(ctx); });
}

// The caller's unexpired link, or none.
RelayLink* find_link(Ctx& ctx) {
  // Expired links are dropped when they are looked up, so no timer is needed. A link of another
  // account gives the same nullptr as an unknown id. A link counts as expired at the very moment
  // of its end time.
  auto& links = ctx.w.links.links;
  const auto it = links.find(lower_ascii(ctx.params.at(0)));
  if (it == links.end() || it->second.user_id != ctx.me->id) return nullptr;
  if (it->second.expires <= ctx.w.now()) {
    links.erase(it);
    return nullptr;
  }
  return &it->second;
}

// The one other computer that serves a link: the first to post to it.
bool may_use(const RelayLink& link, const Ctx& ctx) {
  // While old_device is empty, any other computer of the account may read the frames; reading does
  // not claim the link. Only a post that succeeds fills old_device, and from then on other
  // computers get 404.
  const std::string& me = my_device(ctx);
  return me == link.new_device_id || link.old_device.empty() || link.old_device == me;
}

Response create(Ctx& ctx) {
  if (device_registered(ctx)) return ctx.problem(409, "e2e.already_set_up");
  auto& world = ctx.w.links;
  const auto now = ctx.w.now();
  // Expired links go before the count, so they do not use up the caller's allowance. With max_open
  // 3 and three live links, the next request is refused.
  std::erase_if(world.links, [&](const auto& e) { return e.second.expires <= now; });
  const auto open = std::ranges::count_if(world.links, [&](const auto& e) { return e.second.user_id == ctx.me->id; });
  if (static_cast<std::size_t>(open) >= world.max_open) return ctx.problem(429, "e2e.too_many_links");
  RelayLink link;
  link.id = new_uuid();
  link.user_id = ctx.me->id;
  link.new_device_id = my_device(ctx);
  link.device_name = ctx.session->device.name;
  link.platform = ctx.session->device.platform;
  link.created = now;
  link.expires = now + world.lifetime;
  auto out = link_json(link);
  world.links.emplace(link.id, std::move(link));
  return Response::json(201, out);
}

// The computer that created a link does not see it here, since the list is for those that could
// answer it.
Response list(Ctx& ctx) {
  json::array items;
  const auto now = ctx.w.now();
  for (const auto& [id, l] : ctx.w.links.links)
    if (l.user_id == ctx.me->id && l.expires > now && l.new_device_id != my_device(ctx)) items.push_back(link_json(l));
  return Response::json(200, json::object{{"items", items}});
}

Response frames(Ctx& ctx) {
  RelayLink* link = find_link(ctx);
  if (!link || !may_use(*link, ctx)) return ctx.problem(404, "e2e.link_not_found");
  std::int64_t after = 0;
  if (const auto* a = ctx.req.query_value("after")) {
    try {
      after = std::stoll(*a);
    } catch (...) {
      return ctx.problem(400, "request.invalid");
    }
  }
  const std::string& me = my_device(ctx);
  // Asking for frames after a number also confirms all frames up to it. With after=4 and frames 5
  // and 6 from the other side, the position becomes 6. The maximum keeps a repeated request with a
  // lower number from moving it back.
  auto& delivered = link->read_up_to[me];
  delivered = std::max(delivered, after);
  json::array items;
  for (const auto& f : link->frames)
    if (f.seq > after && f.from_device != me) {
      items.push_back(json::object{{"seq", f.seq}, {"blob", murmelo::json::base64_encode(f.blob)}});
      delivered = std::max(delivered, f.seq);
    }
  return Response::json(200, json::object{{"items", items}});
}

Response post_frame(Ctx& ctx) {
  RelayLink* link = find_link(ctx);
  if (!link || !may_use(*link, ctx)) return ctx.problem(404, "e2e.link_not_found");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto* blob = body->if_contains("blob");
  if (!blob || !blob->is_string()) return ctx.problem(400, "request.invalid");
  auto bytes = murmelo::json::base64_decode(std::string_view(blob->as_string()));
  if (!bytes || bytes->empty()) return ctx.problem(400, "request.invalid");
  auto& world = ctx.w.links;
  const std::string me = my_device(ctx);
  // A countdown of posts to refuse as busy. It is reached only by well-formed posts, so a bad body
  // does not use one up.
  if (world.busy_posts > 0) {
    --world.busy_posts;
    return ctx.problem(429, "e2e.link_busy");
  }
  // Frames the other side has not fetched yet hold the poster back.
  std::int64_t read = 0;
  for (const auto& [device, up_to] : link->read_up_to)
    if (device != me) read = std::max(read, up_to);
  // Frames are not removed once read; the positions kept by the frames route decide. With
  // max_unread 2, own frames 5, 6, 7 and the other side at 5, two are unread and the post is
  // refused until the other side fetches more.
  const auto unread =
      std::ranges::count_if(link->frames, [&](const RelayFrame& f) { return f.from_device == me && f.seq > read; });
  if (static_cast<std::size_t>(unread) >= world.max_unread) return ctx.problem(429, "e2e.link_busy");
  // Comes after all checks, so a refused post does not take over the old side of the link.
  if (me != link->new_device_id) {
    link->old_device = me;
    link->answered = true;
  }
  // The counter is shared by all links, so numbers within one link rise but may have gaps.
  const std::int64_t seq = world.next_seq++;
  link->frames.push_back({seq, me, std::move(*bytes)});
  return Response::json(201, json::object{{"seq", seq}});
}

// Does not ask may_use, so any computer of the account may end the link, even one that has no part
// in it.
Response remove(Ctx& ctx) {
  RelayLink* link = find_link(ctx);
  if (!link) return ctx.problem(404, "e2e.link_not_found");
  ctx.w.links.links.erase(link->id);
  return Response::no_content();
}

}  // namespace

void add_device_link_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/e2e/links", true, create});
  r.push_back({"GET", "v1/e2e/links", true, list});
  r.push_back({"GET", "v1/e2e/links/{}/frames", true, frames});
  r.push_back({"POST", "v1/e2e/links/{}/frames", true, post_frame});
  r.push_back({"DELETE", "v1/e2e/links/{}", true, remove});
}

}  // namespace vy::testing::fake
