/*
 * Copies the profile fields of an update onto a cached user, leaving it untouched when the ids
 * differ.
 */
#include "model/users.h"

namespace murmelo::core {

void clone_user_into(User& cached, const User& update) {
  if (cached.id != update.id) return;
  cached.username = update.username;
  cached.display_name = update.display_name;
  cached.status = update.status;
  cached.photo = update.photo;
  cached.custom_status = update.custom_status;
  cached.deleted = update.deleted;
}

}  // namespace murmelo::core
