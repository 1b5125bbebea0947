/*
 * Makes the encrypted side of the service misbehave in two ways. A poison item is written straight
 * into the model, into the inboxes of the user's devices, and announced to the user. A wrong
 * commits answer leaves the model as it is: its body is built up front and queued as a rule in the
 * fault table, which replaces the next matching reads.
 */
#include "fake_service/e2e_faults.h"

#include <boost/json.hpp>

#include "fake_service/realtime_frames.h"
#include "json/base64.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

std::int64_t inject_poison_e2e_item(Service& service, const std::string& conversation_id, const std::string& user_id) {
  return service.with_world([&](World& w) {
    Conversation& c = w.conversations.at(conversation_id);
    E2eInboxItem item;
    item.conversation_id = c.id;
    // Takes a real number from the chat's own counter, so the item has its place in the order:
    // with last_seq at 7 the item gets 8 and the counter stays at 8.
    item.seq = ++c.last_seq;
    item.kind = "application";
    item.epoch = w.e2e.groups.contains(c.id) ? w.e2e.groups.at(c.id).epoch : 0;
    // There is no break, so the last other member listed becomes the sender; with nobody else in
    // the chat sender_id stays empty.
    for (const auto& m : c.members)
      if (m.user_id != user_id) item.sender_id = m.user_id;
    if (auto a = w.e2e.accounts.find(item.sender_id); a != w.e2e.accounts.end() && !a->second.devices.empty())
      item.sender_device_id = a->second.devices.back().device_id;
    item.data = {0x00, 0x01, 0xde, 0xad};
    item.client_msg_id = new_uuid();
    item.created_at = w.now_text();
    if (auto a = w.e2e.accounts.find(user_id); a != w.e2e.accounts.end())
      for (const auto& d : a->second.devices)
        if (!d.revoked) w.e2e.inboxes[d.device_id].items.push_back(item);
    service.publish(user_id, e2e_item_frame(c.id, item.seq));
    return item.seq;
  });
}

const char* commits_answer_name(CommitsAnswer answer) {
  switch (answer) {
    case CommitsAnswer::failing: return "failing";
    case CommitsAnswer::huge: return "huge";
    case CommitsAnswer::other_group: return "another group's commit";
    case CommitsAnswer::old_epoch: return "an older epoch";
    case CommitsAnswer::junk: return "junk";
  }
  return "?";
}

// `since` only shapes the body. The rule matches by method and path, so a read from another epoch
// uses up one of the `times` too.
void inject_commits_answer(Service& service, const std::string& conversation_id, std::int64_t since,
                           CommitsAnswer answer, int times, const std::string& other_chat,
                           std::size_t huge_bytes) {
  HttpFault fault;
  fault.method = "GET";
  fault.path = "v1/conversations/" + conversation_id + "/e2e/commits";
  fault.times = times;
  const auto one = [](std::int64_t epoch, const std::vector<std::uint8_t>& commit) {
    return boost::json::serialize(boost::json::object{
        {"items", boost::json::array{boost::json::object{{"epoch", epoch}, {"commit", murmelo::json::base64_encode(commit)}}}}});
  };
  switch (answer) {
    case CommitsAnswer::failing:
      fault.status = 500;
      fault.code = "server.unexpected";
      break;
    // The body is well-formed JSON, huge_bytes of padding plus 21 bytes around it, so only its
    // size is out of the ordinary. No status is set, which makes it a 200.
    case CommitsAnswer::huge:
      fault.raw_body = R"({"items":[],"pad":")" + std::string(huge_bytes, 'x') + R"("})";
      break;
    case CommitsAnswer::other_group:
      fault.raw_body = service.with_world([&](World& w) {
        const E2eGroup& g = w.e2e.groups.at(other_chat);
        return one(since, g.commits.empty() ? g.start_commit : g.commits.rbegin()->second);
      });
      break;
    case CommitsAnswer::old_epoch:
      fault.raw_body = service.with_world([&](World& w) {
        const E2eGroup& g = w.e2e.groups.at(conversation_id);
        // lower_bound finds the first commit at or after `since`, so the entry before it is the
        // newest older one: with commits of epochs 3, 4 and 5 and `since` 5, that of 4, labelled
        // 4. With none older the start commit is used.
        auto before = g.commits.lower_bound(since);
        const auto& commit = before == g.commits.begin() ? g.start_commit : std::prev(before)->second;
        return one(since - 1, commit);
      });
      break;
    case CommitsAnswer::junk:
      fault.raw_body = one(since, {0x00, 0x01, 0xde, 0xad, 0xbe, 0xef});
      break;
  }
  service.faults().add(std::move(fault));
}

}  // namespace vy::testing::fake
