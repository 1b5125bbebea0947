// The computers of group tests: each a core against the fake service over TLS with
// its own files and e2e.db (SQLCipher), its encryption set up or recovered, and the
// helpers that start, join, read and send in a chat's group.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "e2e_engine/identity/api_e2e.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "identity/device_identity.h"
#include "local_db/local_db.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "runtime/runtime.h"
#include "../signed_in_computer.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {

namespace fake = vy::testing::fake;
namespace groups = e2e::groups;
using e2e::identity::E2eStore;

inline std::string code_of(const ClientError& e) { return client_error_code(e); }

// The parameter is the cipher suite number that the fake service announces, so each test body runs
// once per instantiated suite. Computers are locals of the test body, so they are gone before the
// fixture's members are.
class E2eGroupsTest : public ::testing::TestWithParam<int> {
 protected:
  // Members are initialised before this body runs, so the service exists. The suite and mode are
  // set here, ahead of the first computer a test makes.
  E2eGroupsTest() {
    service->with_world([&](fake::World& w) {
      w.e2e.suite = static_cast<std::uint16_t>(GetParam());
      w.e2e.mode = "all";
    });
  }
  // Runs before any member is destroyed, so tasks still ending can reach the service and the
  // temporary files.
  ~E2eGroupsTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) { return add_member_account(service, name); }
  // A computer of the account, its encryption set up (or recovered with the words).
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key,
                                     std::string* words = nullptr) {
    auto c = signed_in_computer(runtime, service, dir / name, user, key);
    // An empty string asks for a new setup and gets its words; passing the same string again
    // recovers from them. So "ann" fills ann_words and "ann2" then joins her account.
    if (words && !words->empty()) {
      auto r = run(e2e_recover(*c->client, c->chat->chat_parts(), SecretText(*words)));
      EXPECT_TRUE(r) << code_of(r.error());
      return c;
    }
    auto begun = run(e2e_begin_setup(*c->client));
    EXPECT_TRUE(begun) << code_of(begun.error());
    std::string text(begun->view());
    std::vector<std::string> list;
    std::stringstream in(text);
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> typed;
    // Setup is confirmed by typing back three words. Positions count from 0, so the list needs at
    // least 12 words.
    for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list[p])});
    auto done = run(e2e_finish_setup(*c->client, c->chat->chat_parts(), std::move(typed)));
    EXPECT_TRUE(done) << code_of(done.error());
    if (words) *words = text;
    return c;
  }
  // The same computer after a restart: its files, a new core.
  std::unique_ptr<Computer> restart(std::unique_ptr<Computer> c, const std::string& name, std::uint8_t key) {
    const std::string user = c->user.to_string();
    const std::string token = c->token;
    // The old core has to close before a new one opens the same directory. User and token are
    // copied first because this destroys them.
    c.reset();
    auto again = signed_in_computer(runtime, service, dir / name, user, key, token);
    return again;
  }
  Uuid conversation(const std::string& kind, const std::string& creator, std::vector<std::string> members) {
    return *Uuid::parse(service->add_conversation(
        {.kind = kind, .title = std::nullopt, .created_by = creator, .member_ids = std::move(members), .channel = {}}));
  }
  Result<void> start(Computer& c, const Uuid& chat) {
    // A chat just added on the service isn't in the local list yet, and starting a chat that isn't
    // listed ends in "e2e.not_found".
    EXPECT_TRUE(run(refresh_chat_list(c.chat->chat_parts())));
    return run(start_chat_encryption(c.chat->chat_parts(), chat));
  }

  // Runs f on the computer's opened e2e.db under the engine lock.
  template <class F>
  auto on_store(Computer& c, F f) {
    using R = decltype(f(std::declval<E2eStore&>()));
    // The coroutine's captures live in this temporary lambda, which lasts until run() returns
    // because run() blocks within the same full expression.
    return run([&]() -> Task<R> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      co_return f(guard.engine()->store);
    }());
  }
  GroupBytes group_of(Computer& c, const Uuid& chat) {
    // Empty bytes mean that no group is bound to the chat; tests compare against that.
    return on_store(c, [&](E2eStore& s) { return groups::group_for_chat(s, chat.to_string())->value_or(GroupBytes{}); });
  }
  std::uint64_t epoch_of(Computer& c, const GroupBytes& g) {
    // Loads the group from the database, so the epoch is the stored one: 1 after a start that
    // added devices, 0 for a group with nobody else in it.
    return on_store(c, [&](E2eStore& s) { return e2e::identity::load_group(s, g)->epoch(); });
  }
  std::vector<groups::JournaledCommit> journal(Computer& c) {
    return on_store(c, [&](E2eStore& s) { return *groups::read_journaled_commits(s); });
  }
  fake::E2eDeviceInbox inbox(Computer& c) {
    // A copy taken now: items delivered later need another call. A device without an inbox gets an
    // empty one.
    return service->with_world([&](fake::World& w) { return w.e2e.inboxes[c.device.to_string()]; });
  }
  std::size_t key_packages_on_service(Computer& c) {
    return service->with_world([&](fake::World& w) {
      for (const auto& d : w.e2e.accounts[c.user.to_string()].devices)
        if (d.device_id == c.device.to_string()) return d.key_packages.size();
      // Zero covers both an unlisted device and one whose packages are used up. The explicit type
      // matches size(), as the lambda's returns must agree.
      return std::size_t{0};
    });
  }
  // Joins from the newest Welcome of the device's inbox and binds the group.
  void join(Computer& c, const Uuid& chat) {
    auto box = inbox(c);
    ASSERT_FALSE(box.welcomes.empty());
    on_store(c, [&](E2eStore& s) {
      auto tx = e2e::identity::begin_write(s);
      // The last Welcome matters for a device that was removed and added again, since an earlier
      // one belongs to its former membership.
      auto m = e2e::mls::decode_mls_message(box.welcomes.back().data);
      auto staged = e2e::mls_storage::stage_welcome(s.conn, std::get<e2e::mls::Welcome>(m->message));
      EXPECT_TRUE(staged) << staged.error().text();
      auto g = e2e::mls::Group::from_welcome(std::move(*staged), groups::chat_join_config());
      EXPECT_TRUE(g && e2e::mls_storage::store_new_group(s.conn, *g));
      EXPECT_TRUE(tx->commit());
      // Without this binding group_of() finds nothing for the chat, and send() would pass an empty
      // group id.
      EXPECT_TRUE(groups::bind_group_to_chat(s, g->group_id(), chat.to_string()));
      return 0;
    });
  }
  // Takes the device's inbox items from `from` on: commits merged, messages decrypted.
  std::vector<std::string> read(Computer& c, const GroupBytes& g, std::size_t from = 0) {
    auto box = inbox(c);
    return on_store(c, [&](E2eStore& s) {
      std::vector<std::string> out;
      auto group = e2e::identity::load_group(s, g);
      // `from` counts items of the whole inbox, not unread ones. After bob has read a commit at
      // index 0, he passes 1 to get just the message that follows.
      for (std::size_t i = from; i < box.items.size(); ++i) {
        auto p = group->process(*e2e::mls::decode_mls_message(box.items[i].data));
        if (!p) {
          // A failure becomes an entry and the loop goes on, so results stay aligned with items.
          // Removed cat gets two: the commit, then an "error " text for the message she can't
          // open.
          out.push_back("error " + p.error().message());
          continue;
        }
        if (p->staged) {
          // Merged before the next item is processed: a message sent at epoch 2 can't be decrypted
          // by a group still at epoch 1.
          EXPECT_TRUE(group->merge_staged_commit(std::move(*p->staged)));
          out.push_back("commit");
        } else {
          out.emplace_back(p->application_data.begin(), p->application_data.end());
        }
      }
      // Saves the advanced epoch and message keys once, after the loop; otherwise the next read()
      // would load the old state.
      EXPECT_TRUE(e2e::mls_storage::store_group(s.conn, *group));
      return out;
    });
  }
  // An error is a failed send, while a success holding no id means the service answered without
  // one and the message is still unconfirmed.
  Result<std::optional<Uuid>> send(Computer& c, const Uuid& chat, const Uuid& client_msg_id, const std::string& text) {
    return run([&]() -> Task<Result<std::optional<Uuid>>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      auto group = groups::group_for_chat(guard.engine()->store, chat.to_string());
      e2e::payload::Body body;
      body.value = e2e::payload::Body::Text{text, std::nullopt, {}};
      // The raw bytes of the text are the plaintext, which is why read() returns exactly the same
      // string; the structured body is handed over beside them.
      co_return co_await send_encrypted_message(c.client->session, **slot, guard, c.token, chat, client_msg_id,
                                                group->value_or(GroupBytes{}), GroupBytes(text.begin(), text.end()),
                                                body);
    }());
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  // Needs the service's CA bundle, so it must stay declared after `service`.
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};


}  // namespace murmelo::core::test
