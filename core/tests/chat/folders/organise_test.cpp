// Chat organisation against the fake service: the folder list and its version rule,
// versioned folder writes with the 412 retry, pinned chats in the main list and in
// folders, per-chat settings, the unread mark and the archive.

#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include "chat/chat_list/refresh.h"
#include "chat/folders/folders.h"
#include "chat/folders/pinned_chats.h"
#include "chat/folders/settings.h"
#include "chat_fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"

namespace murmelo::core::test {
namespace {

namespace bj = boost::json;

FolderInput folder_input(std::string name) {
  FolderInput f;
  f.name = std::move(name);
  f.icon = "folder";
  f.include_types = {"group"};
  return f;
}

class OrganiseTest : public ChatFixture {
 protected:
  std::optional<FolderList> stored() {
    return with_state([&](ChatState& s) { return stored_folder_list(s); });
  }
  std::vector<bj::value> folder_events() {
    std::vector<bj::value> out;
    for (const auto& e : sink.of<events::Folders>()) out.push_back(bj::parse(e.list.json));
    return out;
  }
  // Writes made to the service's folder endpoints, as "METHOD path If-Match body".
  std::vector<std::string> folder_writes() {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.path.starts_with("v1/me/folders") && r.method != "GET") out.push_back(r.method + " " + r.path + " " + r.body);
    return out;
  }
  std::vector<Uuid> service_folder_ids() {
    return service->with_world([&](fake::World& w) {
      std::vector<Uuid> out;
      for (const auto& f : w.folders[ann].folders) out.push_back(*Uuid::parse(f.id));
      return out;
    });
  }
  // A folder made on another device: the service's version moves on.
  void create_elsewhere(const std::string& name) {
    service->with_world([&](fake::World& w) {
      fake::Folder f;
      f.id = fake::new_uuid();
      f.name = name;
      auto& set = w.folders[ann];
      f.position = static_cast<std::int32_t>(set.folders.size());
      set.folders.push_back(f);
      ++set.version;
      return 0;
    });
  }
  ConversationSummary summary_of(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.summaries.at(chat); });
  }
};

TEST_F(OrganiseTest, TheStoredListIsNeverReplacedByAnOlderOne) {
  FolderList seven{7, {}};
  run(apply_folder_list(parts(), seven));
  run(apply_folder_list(parts(), FolderList{5, {}}));
  EXPECT_EQ(stored()->version, 7);
  EXPECT_EQ(folder_events().size(), 1u);
  Folder f{*Uuid::parse(fake::new_uuid()), 0, {}, folder_input("Work")};
  run(apply_folder_list(parts(), FolderList{7, {f}}));
  EXPECT_EQ(stored()->folders.size(), 1u);
  ASSERT_EQ(folder_events().size(), 2u);
  // Keys in the order the user interface reads them.
  const auto event = folder_events()[1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : event.at("folders").as_array()[0].as_object()) keys.emplace_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "position", "pinned_chat_ids", "name", "icon", "include_types",
                                            "include_spaces", "include_chat_ids", "exclude_chat_ids", "exclude_muted",
                                            "exclude_read", "exclude_archived"}));
}

TEST_F(OrganiseTest, FolderListReplies) {
  const std::string folder = R"({"id":"6a1c3c1e-5b7e-4e0a-9c55-0c1a2b3c4d5e","position":0,"pinned_chat_ids":[],
    "name":"A","icon":"folder","include_types":[],"include_spaces":[],"include_chat_ids":[],"exclude_chat_ids":[],
    "exclude_muted":false,"exclude_read":false,"exclude_archived":false)";
  struct Case {
    std::string body;
    bool reads;
  };
  const std::vector<Case> cases = {
      {R"({"version":0,"folders":[]})", true},
      {R"({"folders":[],"version":3,"extra":1})", true},
      {"[4,[]]", true},
      {R"({"version":1,"folders":[)" + folder + R"(,"color":"red"}]})", true},
      {R"({"version":1,"folders":[)" + folder + "}]} x", false},
      {R"({"version":1})", false},
      {R"({"version":1,"folders":[1]})", false},
      {R"({"version":1,"version":2,"folders":[]})", false},
      {R"({"version":1,"folders":[{"id":"6a1c3c1e-5b7e-4e0a-9c55-0c1a2b3c4d5e","position":0,"name":"A"}]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_folder_list(c.body).has_value(), c.reads) << c.body;
  std::string far = folder;
  far.replace(far.find("\"position\":0"), 12, "\"position\":2147483648");
  EXPECT_FALSE(read_folder_list(R"({"version":1,"folders":[)" + far + "}]}").has_value());

  service->faults().add(answer("GET", "v1/me/folders", 200, {}, R"({"version":1,"folders":[{"id":"x"}]})"));
  auto bad = run(get_folders(parts()));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(client_error_code(bad.error()), "client.protocol");
  EXPECT_FALSE(stored());
}

TEST_F(OrganiseTest, WritesCarryTheVersionAndReloadAfterwards) {
  // No list yet: it is loaded first and its version goes into If-Match.
  ASSERT_TRUE(run(change_folders(parts(), FolderCreate{folder_input("Work")})).has_value());
  ASSERT_EQ(stored()->folders.size(), 1u);
  EXPECT_EQ(stored()->version, 1);
  const auto work = stored()->folders[0].id;
  ASSERT_TRUE(run(change_folders(parts(), FolderUpdate{work, folder_input("Office")})).has_value());
  EXPECT_EQ(stored()->folders[0].input.name, "Office");
  ASSERT_TRUE(run(change_folders(parts(), FolderCreate{folder_input("Home")})).has_value());
  const auto home = stored()->folders[1].id;
  ASSERT_TRUE(run(change_folders(parts(), FolderReorder{{home, work}})).has_value());
  EXPECT_EQ(service_folder_ids(), (std::vector<Uuid>{home, work}));
  ASSERT_TRUE(run(change_folders(parts(), FolderDelete{home})).has_value());
  EXPECT_EQ(stored()->version, 5);
  EXPECT_EQ(folder_writes()[0],
            R"(POST v1/me/folders {"name":"Work","icon":"folder","include_types":["group"],"include_spaces":[],)"
            R"("include_chat_ids":[],"exclude_chat_ids":[],"exclude_muted":false,"exclude_read":false,)"
            R"("exclude_archived":false})");
  EXPECT_EQ(folder_writes()[3], "PUT v1/me/folders/order {\"ids\":[\"" + home.to_string() + "\",\"" +
                                    work.to_string() + "\"]}");

  // The service's refusals pass through; nothing is reloaded.
  service->clear_requests();
  auto gone = run(change_folders(parts(), FolderDelete{home}));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(client_error_code(gone.error()), "folders.not_found");
  auto unnamed = run(change_folders(parts(), FolderCreate{folder_input(" ")}));
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(client_error_code(unnamed.error()), "folders.name_invalid");
  EXPECT_EQ(folder_writes().size(), 2u);
  EXPECT_EQ(requests_to("v1/me/folders"), std::vector<std::string>{"POST v1/me/folders"});  // no reload

  // A success whose reload fails answers the reload's error.
  service->faults().add(answer("GET", "v1/me/folders", 503, "server.unavailable"));
  auto reload = run(change_folders(parts(), FolderCreate{folder_input("Late")}));
  ASSERT_FALSE(reload.has_value());
  EXPECT_EQ(client_error_code(reload.error()), "server.unavailable");
  EXPECT_EQ(service_folder_ids().size(), 2u);

  // A 2xx answer that is not JSON.
  service->faults().add(answer("POST", "v1/me/folders", 200, {}, "not json"));
  auto garbled = run(change_folders(parts(), FolderCreate{folder_input("X")}));
  ASSERT_FALSE(garbled.has_value());
  EXPECT_EQ(client_error_code(garbled.error()), "client.protocol");
}

TEST_F(OrganiseTest, AnOutdatedVersionIsSettledByOneRetry) {
  ASSERT_TRUE(run(change_folders(parts(), FolderCreate{folder_input("A")})).has_value());
  create_elsewhere("B");
  create_elsewhere("C");
  sink.take();
  service->clear_requests();
  ASSERT_TRUE(run(change_folders(parts(), FolderCreate{folder_input("D")})).has_value());
  // The 412 list was stored and announced, then the retry went through.
  const auto statuses = [&] {
    std::vector<unsigned> out;
    for (const auto& r : service->requests())
      if (r.method == "POST") out.push_back(r.status);
    return out;
  }();
  EXPECT_EQ(statuses, (std::vector<unsigned>{412, 200}));
  EXPECT_EQ(folder_events().size(), 2u);
  EXPECT_EQ(stored()->folders.size(), 4u);

  // Reorder A, B, X with X gone elsewhere; the service holds A, B, C, D, in another
  // order after a change made elsewhere: the retry keeps the asked order and appends.
  const auto ids = service_folder_ids();
  service->with_world([&](fake::World& w) {
    auto& set = w.folders[ann];
    std::swap(set.folders[0], set.folders[2]);  // C, B, A, D
    ++set.version;
    return 0;
  });
  service->clear_requests();
  const Uuid x = *Uuid::parse(fake::new_uuid());
  ASSERT_TRUE(run(change_folders(parts(), FolderReorder{{ids[0], ids[1], x}})).has_value());
  EXPECT_EQ(service_folder_ids(), (std::vector<Uuid>{ids[0], ids[1], ids[2], ids[3]}));
  EXPECT_EQ(adjust_reorder({ids[1], ids[0]}, *stored()), (std::vector<Uuid>{ids[1], ids[0], ids[2], ids[3]}));

  // Two 412 answers in a row: the second list is stored, then "folders.changed".
  const std::string list = R"({"version":40,"folders":[]})";
  fake::HttpFault f = answer("POST", "v1/me/folders", 412, {}, list);
  f.times = 2;
  service->faults().add(f);
  sink.take();
  auto changed = run(change_folders(parts(), FolderCreate{folder_input("E")}));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(client_error_code(changed.error()), "folders.changed");
  ASSERT_TRUE(changed.error().is<ClientError::Server>());
  EXPECT_EQ(std::get<ClientError::Server>(changed.error().value()).status, 412);
  EXPECT_EQ(stored()->version, 40);
  EXPECT_EQ(folder_events().size(), 2u);
}

TEST_F(OrganiseTest, AFailedFirstLoadWritesNothing) {
  service->faults().add(answer("GET", "v1/me/folders", 500, "server.error"));
  auto result = run(change_folders(parts(), FolderCreate{folder_input("A")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(client_error_code(result.error()), "server.error");
  EXPECT_TRUE(folder_writes().empty());
  session.session.token.reset();
  auto signed_out = run(get_folders(parts()));
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

TEST_F(OrganiseTest, PinnedChatsInTheMainList) {
  const auto a = *Uuid::parse(conversation());
  const auto b = *Uuid::parse(conversation());
  const auto c = *Uuid::parse(conversation());
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  std::vector<Uuid> eleven(11, a);
  auto many = run(set_pinned_chats(parts(), std::nullopt, eleven));
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(client_error_code(many.error()), "client.config");

  sink.take();
  ASSERT_TRUE(run(set_pinned_chats(parts(), std::nullopt, {a, b})).has_value());
  EXPECT_EQ(requests_to("v1/me/pins").size(), 1u);
  EXPECT_EQ(service->requests().back().body,
            "{\"chat_ids\":[\"" + a.to_string() + "\",\"" + b.to_string() + "\"],\"folder_id\":null}");
  const auto pinned_at = summary_of(a).settings.pinned_at;
  ASSERT_TRUE(pinned_at);
  // Events in the new order, one per changed chat.
  auto ids_of_events = [&] {
    std::vector<std::string> out;
    for (const auto& e : sink.take())
      if (const auto* changed = std::get_if<events::ConversationEvent>(&e))
        out.emplace_back(object_of(changed->item).at("id").as_string());
    return out;
  };
  EXPECT_EQ(ids_of_events(), (std::vector<std::string>{a.to_string(), b.to_string()}));

  // Swapping keeps the pin times; c was never pinned and stays alone.
  ASSERT_TRUE(run(set_pinned_chats(parts(), std::nullopt, {b, a})).has_value());
  EXPECT_EQ(ids_of_events(), (std::vector<std::string>{b.to_string(), a.to_string()}));
  EXPECT_EQ(summary_of(a).settings.pinned_position, 1);
  EXPECT_EQ(summary_of(a).settings.pinned_at, pinned_at);
  EXPECT_FALSE(summary_of(c).settings.pinned_position);

  // A refusal reloads the list and answers the refusal's code.
  fake::HttpFault refused = answer("PUT", "v1/me/pins", 400, "settings.too_many_pinned");
  service->faults().add(refused);
  auto result = run(set_pinned_chats(parts(), std::nullopt, {c}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(client_error_code(result.error()), "settings.too_many_pinned");
  EXPECT_EQ(summary_of(b).settings.pinned_position, 0);
  EXPECT_FALSE(summary_of(c).settings.pinned_position);

  // When the reload fails too, that is logged once and the refusal is the answer.
  auto organise_log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  logging::logger("murmelo_core::chat::organise")->sinks().push_back(organise_log);
  service->faults().add(answer("PUT", "v1/me/pins", 400, "pins.duplicate"));
  service->faults().add(answer("GET", "v1/conversations", 500, "server.error"));
  auto twice = run(set_pinned_chats(parts(), std::nullopt, {c, c}));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(client_error_code(twice.error()), "pins.duplicate");
  EXPECT_EQ(summary_of(c).settings.pinned_position, 0);  // the local change stays
  const auto lines = organise_log->last_formatted();
  logging::logger("murmelo_core::chat::organise")->sinks().pop_back();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not reload pins after a refusal code=server.error"), std::string::npos);
}

// Two quick orders of one list: a refusal of the first reloads from the service while
// the second is on its way, and the reload never shows the older order over it. The
// orders go out one at a time, as asked; the service and the list end with the second.
TEST_F(OrganiseTest, PinOrdersGoOutInTheOrderAsked) {
  const auto a = *Uuid::parse(conversation());
  const auto b = *Uuid::parse(conversation());
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  const auto lists_before = requests_to("v1/conversations").size();
  service->faults().add(answer("PUT", "v1/me/pins", 400, "pins.duplicate"));
  // The reload reads the service before the second order and answers after it.
  service->faults().add({.method = "GET", .path = "v1/conversations", .delay = std::chrono::milliseconds(400)});
  // The calls hold their lists by reference: they live here until both end.
  const std::vector<Uuid> first_order{a, b}, second_order{b, a};
  auto first = boost::asio::co_spawn(runtime.executor(), set_pinned_chats(parts(), std::nullopt, first_order),
                                     boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return requests_to("v1/conversations").size() > lists_before; }));
  auto second = boost::asio::co_spawn(runtime.executor(), set_pinned_chats(parts(), std::nullopt, second_order),
                                      boost::asio::use_future);
  auto refused = first.get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(client_error_code(refused.error()), "pins.duplicate");
  EXPECT_TRUE(second.get().has_value());

  std::vector<std::string> bodies;
  for (const auto& r : service->requests())
    if (r.path == "v1/me/pins") bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[1].find("[\"" + b.to_string() + "\",\"" + a.to_string() + "\"]"), std::string::npos) << bodies[1];
  EXPECT_EQ(summary_of(b).settings.pinned_position, 0);
  EXPECT_EQ(summary_of(a).settings.pinned_position, 1);
  const auto on_service = service->with_world([&](fake::World& w) {
    return std::pair(w.conversations.at(b.to_string()).member(ann)->settings.pinned_position,
                     w.conversations.at(a.to_string()).member(ann)->settings.pinned_position);
  });
  EXPECT_EQ(on_service.first, 0);
  EXPECT_EQ(on_service.second, 1);
}

TEST_F(OrganiseTest, AListReadBeforeAPinOrderDoesNotTakeTheOrderBack) {
  const auto a = *Uuid::parse(conversation());
  const auto b = *Uuid::parse(conversation());
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  const auto lists_before = requests_to("v1/conversations").size();
  // The list is read on the service at once and answered after the order is in.
  service->faults().add({.method = "GET", .path = "v1/conversations", .delay = std::chrono::milliseconds(400)});
  auto refreshed = boost::asio::co_spawn(runtime.executor(), refresh_chat_list(parts()), boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return requests_to("v1/conversations").size() > lists_before; }));
  ASSERT_TRUE(run(set_pinned_chats(parts(), std::nullopt, {b, a})).has_value());
  ASSERT_TRUE(refreshed.get().has_value());
  EXPECT_EQ(summary_of(b).settings.pinned_position, 0);
  EXPECT_EQ(summary_of(a).settings.pinned_position, 1);
}

// The service may read a list before it takes an order sent first: until the service has
// answered the order, a list read meanwhile shows the order asked, not the one it read.
TEST_F(OrganiseTest, AListReadBeforeTheServiceTookAnOrderAskedEarlierKeepsThatOrder) {
  const auto a = *Uuid::parse(conversation());
  const auto b = *Uuid::parse(conversation());
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  const auto position = [&](const Uuid& id) {
    return service->with_world([&](fake::World& w) {
      return w.conversations.at(id.to_string()).member(ann)->settings.pinned_position.value_or(-1);
    });
  };
  // The first order is taken and its answer held; the second waits behind it.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "PUT", .path = "v1/me/pins", .gate = gate});
  // the orders outlive the calls, which hold them by reference
  const std::vector<Uuid> order1{a}, order2{b, a};
  auto first = boost::asio::co_spawn(runtime.executor(), set_pinned_chats(parts(), std::nullopt, order1), boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; }));
  auto second =
      boost::asio::co_spawn(runtime.executor(), set_pinned_chats(parts(), std::nullopt, order2), boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return summary_of(b).settings.pinned_position == 0; }));

  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());  // the service holds the first order
  EXPECT_EQ(summary_of(b).settings.pinned_position, 0);
  EXPECT_EQ(summary_of(a).settings.pinned_position, 1);

  gate->open();
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());
  EXPECT_EQ(position(b), 0);
  EXPECT_EQ(position(a), 1);
  EXPECT_EQ(summary_of(b).settings.pinned_position, 0);
  EXPECT_EQ(summary_of(a).settings.pinned_position, 1);
  // Once both are answered, a list read shows what the service holds.
  service->with_world([&](fake::World& w) {
    w.conversations.at(b.to_string()).member(ann)->settings.pinned_position.reset();
    w.conversations.at(b.to_string()).member(ann)->settings.pinned_at.reset();
    return 0;
  });
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  EXPECT_FALSE(summary_of(b).settings.pinned_position.has_value());
}

// The service may read the list before it takes a change whose answer comes first: the
// list's copy of that chat's settings is older than what is shown, and must not replace it.
TEST_F(OrganiseTest, AListReadBeforeTheServiceTookASettingsChangeKeepsTheChange) {
  struct Case {
    const char* name;
    std::function<Task<Result<void>>(ChatParts, const Uuid&)> change;
    std::function<bool(const ConversationSummary&)> changed;
  };
  const std::vector<Case> cases{
      {"archive", [](ChatParts p, const Uuid& id) { return set_chat_archived(std::move(p), id, true); },
       [](const ConversationSummary& s) { return s.settings.archived_at.has_value(); }},
      {"unread mark", [](ChatParts p, const Uuid& id) { return mark_chat_unread(std::move(p), id, true); },
       [](const ConversationSummary& s) { return s.settings.marked_unread; }},
      {"mute",
       // a coroutine of its own, so that the change outlives the call that reads it
       [](ChatParts p, Uuid id) -> Task<Result<void>> {
         co_return co_await change_chat_settings(std::move(p), id, MuteChange{std::string("2999-01-01T00:00:00Z")});
       },
       [](const ConversationSummary& s) { return s.muted; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chat = *Uuid::parse(conversation());
    const auto other = *Uuid::parse(conversation());
    ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());

    // Another chat's sound, changed on another device, is in the list read next.
    service->with_world([&](fake::World& w) {
      w.conversations.at(other.to_string()).member(ann)->settings.sound = "chime";
      return 0;
    });
    // The list is read at the service, and its answer held until the change is answered.
    auto gate = std::make_shared<vy::testing::ReplyGate>();
    service->faults().add({.method = "GET", .path = "v1/conversations", .gate = gate});
    auto list = boost::asio::co_spawn(runtime.executor(), refresh_chat_list(parts()), boost::asio::use_future);
    ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; }));
    ASSERT_TRUE(run(c.change(parts(), chat)).has_value());
    ASSERT_TRUE(c.changed(summary_of(chat)));

    gate->open();
    ASSERT_TRUE(list.get().has_value());
    EXPECT_TRUE(c.changed(summary_of(chat)));
    EXPECT_EQ(summary_of(other).settings.sound, "chime");  // the rest of the list is taken
    // A list read after the change shows what the service holds, which is the change.
    ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
    EXPECT_TRUE(c.changed(summary_of(chat)));
  }
}

TEST_F(OrganiseTest, PinnedChatsInAFolder) {
  const auto a = *Uuid::parse(conversation());
  ASSERT_TRUE(run(change_folders(parts(), FolderCreate{folder_input("Work")})).has_value());
  const auto folder = stored()->folders[0].id;
  sink.take();
  ASSERT_TRUE(run(set_pinned_chats(parts(), folder, {a})).has_value());
  EXPECT_EQ(stored()->folders[0].pinned_chat_ids, std::vector<Uuid>{a});
  EXPECT_EQ(folder_events().size(), 2u);  // the local change, then the reload
  EXPECT_EQ(stored()->version, 2);

  // Excluded chats cannot be pinned in the folder: the folder is reloaded.
  service->with_world([&](fake::World& w) {
    w.folders[ann].folders[0].exclude_chat_ids = {a.to_string()};
    return 0;
  });
  auto excluded = run(set_pinned_chats(parts(), folder, {}));
  ASSERT_TRUE(excluded.has_value());
  auto again = run(set_pinned_chats(parts(), folder, {a}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(client_error_code(again.error()), "pins.excluded");
  EXPECT_TRUE(stored()->folders[0].pinned_chat_ids.empty());
}

// Each change sends the chat's settings as they stand here with the one change applied,
// all four keys in their order, and "pinned" from whether the chat is pinned.
TEST_F(OrganiseTest, SettingsSendTheWholeUpdate) {
  const auto chat_text = conversation();
  const auto chat = *Uuid::parse(chat_text);
  auto unknown = run(change_chat_settings(parts(), chat, SoundChange{"ping"}));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(client_error_code(unknown.error()), "client.config");
  EXPECT_TRUE(requests_to("/settings").empty());

  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  const std::string update = "PUT v1/conversations/" + chat_text + "/settings";
  ASSERT_TRUE(run(change_chat_settings(parts(), chat, SoundChange{"glass"})).has_value());
  EXPECT_EQ(service->requests().back().method + " " + service->requests().back().path, update);
  EXPECT_EQ(service->requests().back().body, R"({"muted_until":null,"sound":"glass","mention_alerts":true,"pinned":false})");

  // Pinned, and archived meanwhile on another device: the reply brings the archive.
  ASSERT_TRUE(run(set_pinned_chats(parts(), std::nullopt, {chat})).has_value());
  ASSERT_TRUE(summary_of(chat).settings.pinned_at.has_value());
  service->with_world([&](fake::World& w) {
    w.conversations.at(chat_text).member(ann)->settings.archived_at = "2026-01-01T00:00:00Z";
    return 0;
  });
  sink.take();
  ASSERT_TRUE(run(change_chat_settings(parts(), chat, MuteChange{"9999-12-31T23:59:59Z"})).has_value());
  EXPECT_EQ(service->requests().back().body,
            R"({"muted_until":"9999-12-31T23:59:59Z","sound":"glass","mention_alerts":true,"pinned":true})");
  EXPECT_TRUE(summary_of(chat).muted);
  EXPECT_EQ(summary_of(chat).settings.archived_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"conversation"});

  // A muted chat's sound keeps its mute; mention alerts keep the rest.
  ASSERT_TRUE(run(change_chat_settings(parts(), chat, SoundChange{"ping"})).has_value());
  EXPECT_EQ(service->requests().back().body,
            R"({"muted_until":"9999-12-31T23:59:59Z","sound":"ping","mention_alerts":true,"pinned":true})");
  EXPECT_EQ(summary_of(chat).settings.muted_until, "9999-12-31T23:59:59Z");
  ASSERT_TRUE(run(change_chat_settings(parts(), chat, MentionAlertsChange{false})).has_value());
  EXPECT_EQ(service->requests().back().body,
            R"({"muted_until":"9999-12-31T23:59:59Z","sound":"ping","mention_alerts":false,"pinned":true})");
  ASSERT_TRUE(run(change_chat_settings(parts(), chat, MuteChange{})).has_value());
  EXPECT_EQ(service->requests().back().body, R"({"muted_until":null,"sound":"ping","mention_alerts":false,"pinned":true})");
  EXPECT_FALSE(summary_of(chat).muted);
  EXPECT_TRUE(summary_of(chat).settings.pinned_at.has_value());  // never changed by a settings change

  sink.take();
  auto refused = run(change_chat_settings(parts(), chat, SoundChange{"siren"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(client_error_code(refused.error()), "settings.sound_invalid");
  EXPECT_EQ(summary_of(chat).settings.sound, "ping");
  EXPECT_TRUE(sink.kinds().empty());

  struct Case {
    std::string change;
    bool reads;
  };
  for (const Case& c : std::vector<Case>{{R"({"kind":"mute"})", true},
                                         {R"({"kind":"mute","until":null,"x":1})", true},
                                         {R"({"kind":"sound","name":"pop"})", true},
                                         {R"({"kind":"mention_alerts","on":true})", true},
                                         {R"({"kind":"sound"})", false},
                                         {R"({"kind":"mute","until":5})", false},
                                         {R"({"kind":"mention_alerts","on":"yes"})", false},
                                         {R"({"kind":"loud"})", false},
                                         {R"({"name":"pop"})", false}}) {
    EXPECT_EQ(read_chat_settings_change(bj::parse(c.change)).has_value(), c.reads) << c.change;
  }
}

TEST_F(OrganiseTest, UnreadMarkAndArchive) {
  const auto chat_text = conversation();
  const auto chat = *Uuid::parse(chat_text);
  // Not in the local list: the service is told, nothing changes here.
  ASSERT_TRUE(run(mark_chat_unread(parts(), chat, true)).has_value());
  EXPECT_TRUE(sink.kinds().empty());

  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  ASSERT_TRUE(run(mark_chat_unread(parts(), chat, false)).has_value());
  EXPECT_EQ(service->requests().back().method, "PUT");
  EXPECT_EQ(service->requests().back().body, R"({"unread":false})");
  EXPECT_FALSE(summary_of(chat).settings.marked_unread);
  ASSERT_TRUE(run(set_chat_archived(parts(), chat, true)).has_value());
  EXPECT_EQ(requests_to("/archive"), std::vector<std::string>{"POST v1/conversations/" + chat_text + "/archive"});
  EXPECT_TRUE(summary_of(chat).settings.archived_at);
  ASSERT_TRUE(run(set_chat_archived(parts(), chat, false)).has_value());
  EXPECT_EQ(service->requests().back().method, "DELETE");
  EXPECT_FALSE(summary_of(chat).settings.archived_at);

  // A reply with more after the settings is refused; blanks after it are fine.
  const auto before = summary_of(chat);
  service->faults().add(answer("PUT", "v1/conversations/*/unread", 200, {}, R"({"sound":"default","mention_alerts":true} {})"));
  auto extra = run(mark_chat_unread(parts(), chat, true));
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(client_error_code(extra.error()), "client.protocol");
  EXPECT_EQ(summary_of(chat), before);
  service->faults().add(answer("PUT", "v1/conversations/*/unread", 200, {},
                               "{\"sound\":\"default\",\"mention_alerts\":true,\"marked_unread\":true,"
                               "\"muted_until\":\"2001-01-01T00:00:00Z\"}\n \r\n"));
  ASSERT_TRUE(run(mark_chat_unread(parts(), chat, true)).has_value());
  EXPECT_TRUE(summary_of(chat).settings.marked_unread);
  EXPECT_FALSE(summary_of(chat).muted);  // a mute in the past
}

}  // namespace
}  // namespace murmelo::core::test
