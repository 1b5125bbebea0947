#include "fake_service/e2e_faults.h"

#include "fake_service/realtime_frames.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

std::int64_t inject_poison_e2e_item(Service& service, const std::string& conversation_id, const std::string& user_id) {
  return service.with_world([&](World& w) {
    Conversation& c = w.conversations.at(conversation_id);
    E2eInboxItem item;
    item.conversation_id = c.id;
    item.seq = ++c.last_seq;
    item.kind = "application";
    item.epoch = w.e2e.groups.contains(c.id) ? w.e2e.groups.at(c.id).epoch : 0;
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

}  // namespace vy::testing::fake
