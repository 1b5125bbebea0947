#pragma once
// The fake service's spaces: who is in each and with which role. Their channels are
// conversations of kind "channel" in the world's conversation table.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vy::testing::fake {

struct SpaceMemberRecord {
  std::string user_id;
  std::string role = "member";  // owner, admin or member
  std::string joined_at;
};

struct SpaceRecord {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> photo_id;  // the photo is apart from the icon
  std::string photo_updated_at;
  std::string visibility = "open";  // open or private
  bool is_company = false;
  std::string created_at;
  std::optional<std::string> archived_at;
  std::vector<SpaceMemberRecord> members;  // in joining order

  SpaceMemberRecord* member(const std::string& user_id);
};

struct SpacesWorld {
  std::map<std::string, SpaceRecord> spaces;
  std::size_t page = 20;  // spaces, channels or members in one page
};

}  // namespace vy::testing::fake
