// Stateful fuzz target over the service's answers to an encrypted group whose commit
// this computer missed. Ann, Bob and Cara sign in once to a fake service over TLS,
// each with a real e2e.db and state.db; Ann and Bob share an encrypted direct chat.
// The service pages the inbox by a few items, so that a few texts put more than a page
// ahead. Once, at the start, Ann makes a group whose commit (Cara's departure) never
// reaches Bob's computer; that moment is kept (Ann's and Bob's folders, the service's
// model), and every input starts from it again: the same group at the same epochs, so
// that an input does the same whenever it runs, and a round costs no group of its own.
// Ann's texts are written once at the start too and each input posts them to the
// service as her computer did, in order, until the group's epoch moves on (Bob joined
// again): from then on her computer writes them. Then a sequence of steps, one a byte:
// Ann writes in the group, Ann writes in the direct chat, the service answers the next
// reads of the group's missed commits wrongly (failing, over the cap, another group's
// commit, an older epoch, junk) a few times, Bob's computer runs a pass, the waits of
// its chats run out, Bob writes into the group while it waits, or Ann writes more than
// a page into the group. After every pass: each of Ann's direct texts is stored at Bob
// (the group never stops the other chat); Bob's computer joined the group again only
// after the service answered wrongly (not merely failed) a few times; each group text
// is stored, still waits unacknowledged, or was lost to such a join after it was
// written and lies in a run of texts Bob's computer noted as missed (e2e_missed, which
// the chat's line tells); and each of Bob's texts is on the service or still kept to be
// sent. Once the service answers honestly again the group settles: nothing waits, Bob's
// texts are all sent, and Bob's group reads what comes next and is current. The texts
// lost to joins are counted and said at exit.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/address.h"
#include "api/api_context.h"
#include "chat/chat_list/refresh.h"
#include "chat/local_history/encrypted_history.h"
#include "chat/sending/send.h"
#include "client/start.h"
#include "computer.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/worker/worker.h"
#include "fake_service/e2e_faults.h"
#include "fake_service/fake_service.h"
#include "fake_service/http.h"
#include "groups/group_store.h"
#include "history_store/apply.h"
#include "history_store/rows.h"
#include "signed_in_computer.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

using namespace murmelo::core;
namespace fake = vy::testing::fake;
namespace groups = murmelo::e2e::groups;

namespace {

// Steps of one input beyond which bytes are not read: a round stays short.
constexpr std::size_t kSteps = 24;
// Passes that settle a group once the service answers honestly.
constexpr int kSettlePasses = 6;
// Failed reads of a group's missed commits before its computer may join it again.
constexpr std::size_t kReadsBeforeJoin = 4;
// The items of an inbox page at the service.
constexpr std::size_t kPage = 4;
// The computers' cap on an answer's body, and the service's answer over it: every
// honest answer here is a few kilobytes, and an answer of the program's own 32 MiB cap
// would cost a round a tenth of a second to send and refuse.
constexpr std::size_t kBodyCap = std::size_t{1} << 20;
constexpr std::size_t kHugeAnswer = 2 * kBodyCap;
// Ann's texts written at the start, enough for any input: every step a page and one
// more into the group, or a text into the direct chat, and the one after settling.
constexpr std::size_t kGroupTexts = kSteps * (kPage + 1) + 1;
constexpr std::size_t kDirectTexts = kSteps;

// The computers' databases live in memory where the system has such a folder: a
// round commits a few hundred times, and on a disk each commit waits for its sync.
std::filesystem::path databases_folder() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "group answers: %s\n", what);
  std::abort();
}

struct Text {
  Uuid client_msg_id;
  std::size_t joins_before = 0;  // Bob's joins of the group when it was written
};

// What the inputs of this process came to, said when it ends.
struct Tally {
  std::size_t inputs = 0;
  std::size_t texts = 0;
  std::size_t lost = 0;  // group texts lost to a join, each noted as missed
};
Tally tally;

// A text of Ann's as her computer posted it, to be posted again as it was.
struct Posted {
  std::string path;
  std::string body;
  Uuid client_msg_id;
};

struct World {
  World() {
    service->with_world([](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
      w.e2e.inbox_page = kPage;
    });
    ann = side(test::add_member_account(service, "ann"), "ann", 1);
    bob = side(test::add_member_account(service, "bob"), "bob", 2);
    cara = side(test::add_member_account(service, "cara"), "cara", 3);
    dm = conversation("dm", {bob.get()});
    for (auto* s : {ann.get(), bob.get()}) refresh(*s);
    const Uuid first = ann_writes(dm);
    bob_reads();
    if (!stored_at_bob(dm, first)) fault("the direct chat's first text was not read");
    make_group();
    keep();
    // Ann's texts, written from the kept moment: her computer's own requests.
    first_id = ids;
    restore();
    for (std::size_t i = 0; i < kGroupTexts; ++i) group_texts.push_back(written(group));
    for (std::size_t i = 0; i < kDirectTexts; ++i) direct_texts.push_back(written(dm));
    first_id = ids;
  }
  ~World() {
    std::fprintf(stderr, "group answers: %zu inputs, %zu group texts, %zu lost to joins (each noted as missed)\n",
                 tally.inputs, tally.texts, tally.lost);
    ann.reset();
    bob.reset();
    cara.reset();
    apis.clear();
    runtime.shutdown();
  }

  std::unique_ptr<test::Computer> side(const std::string& user, const std::string& name, std::uint8_t key,
                                       std::optional<std::string> token = std::nullopt) {
    const bool again = token.has_value();
    auto c = test::signed_in_computer(runtime, service, dir.path() / name, user, key, std::move(token));
    // A computer started again keeps its connections to the service: a round is not
    // made to wait for new handshakes.
    auto& api = apis[name];
    if (!api) {
      ApiClientSettings settings{"Vy-Desktop/0.5.0"};
      settings.max_body_bytes = kBodyCap;
      api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()), settings);
    }
    c->client->session.api = clone_api_context(*api);
    c->chat = ChatCore::create(c->client, nullptr, CoreConfig{});
    use_engine(*c->chat);
    c->chat->local_history = std::make_shared<EncryptedHistory>(c->client->session);
    if (again) return c;
    if (!test::set_up_computer_encryption(runtime, *c)) fault("encryption not set up");
    refresh(*c);
    if (name == "ann") ann_user = user, ann_token = c->token;
    if (name == "bob") bob_user = user, bob_token = c->token;
    return c;
  }
  void refresh(test::Computer& c) {
    if (!runtime.block_on(refresh_chat_list(c.chat->chat_parts()))) fault("chat list not read");
  }
  Uuid conversation(const std::string& kind, std::vector<test::Computer*> others) {
    std::vector<std::string> members;
    for (auto* o : others) members.push_back(o->user.to_string());
    return *Uuid::parse(service->add_conversation(
        {.kind = kind, .title = std::nullopt, .created_by = ann->user.to_string(), .member_ids = members, .channel = {}}));
  }
  // The group whose commit (Cara's departure) Bob's computer missed.
  void make_group() {
    group = conversation("group", {bob.get(), cara.get()});
    // Cara's computer never reads: her list is not needed.
    for (auto* s : {ann.get(), bob.get()}) refresh(*s);
    if (!runtime.block_on(start_chat_encryption(ann->chat->chat_parts(), group))) fault("encryption not started");
    bob_reads();
    if (bob_epoch(group) != service_epoch(group)) fault("Bob did not join the group from its Welcome");
    service->with_world([&](fake::World& w) {
      std::erase_if(w.conversations.at(group.to_string()).members,
                    [&](const fake::Member& m) { return m.user_id == cara->user.to_string(); });
      return 0;
    });
    auto removed = runtime.block_on([&]() -> Task<Result<MemberSync>> {
      auto slot = co_await open_engine(*ann->client);
      co_return co_await sync_group_members(ann->client->session, *slot, group, true);
    }());
    if (!removed) fault("Cara was not taken out");
    service->with_world([&](fake::World& w) {
      std::erase_if(w.e2e.inboxes[bob->device.to_string()].items,
                    [&](const fake::E2eInboxItem& i) { return i.kind == "commit" && i.conversation_id == group.to_string(); });
      return 0;
    });
    kept_epoch = service_epoch(group);
  }
  // This moment, kept: Ann's and Bob's computers closed on their folders, and the
  // service's model. Cara's computer is not used again.
  void keep() {
    ann.reset();
    bob.reset();
    std::error_code made;
    std::filesystem::create_directory(dir.path() / "kept", made);
    for (const char* name : {"ann", "bob"}) {
      std::error_code ec;
      std::filesystem::copy(dir.path() / name, dir.path() / "kept" / name, std::filesystem::copy_options::recursive, ec);
      if (ec) fault("a computer's folder was not kept");
    }
    service->with_world([&](fake::World& w) {
      kept_world = w;
      return 0;
    });
  }
  // Back to the kept moment: the service's model as it was, and both computers started
  // again on their kept folders, as a program starts on its files.
  void restore() {
    ann.reset();
    bob.reset();
    service->with_world([&](fake::World& w) {
      w = kept_world;
      return 0;
    });
    service->faults().clear();
    service->clear_requests();
    for (const char* name : {"ann", "bob"}) {
      std::error_code ec;
      std::filesystem::remove_all(dir.path() / name, ec);
      std::filesystem::copy(dir.path() / "kept" / name, dir.path() / name, std::filesystem::copy_options::recursive, ec);
      if (ec) fault("a computer's folder was not put back");
    }
    ann = side(ann_user, "ann", 1, ann_token);
    bob = side(bob_user, "bob", 2, bob_token);
    for (auto* s : {ann.get(), bob.get()}) refresh(*s);
    ids = first_id;
    posted = {};
  }
  // Ann's computer writes a text; what it posted for it, to be posted again.
  Posted written(const Uuid& chat) {
    const Uuid id = computer_writes(chat);
    const std::string path = "v1/conversations/" + chat.to_string() + "/e2e/messages";
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path == path && r.status >= 200 && r.status < 300 &&
          r.body.find(id.to_string()) != std::string::npos) {
        Posted p{r.path, r.body, id};
        service->clear_requests();
        return p;
      }
    fault("Ann's text was not posted");
  }
  Uuid next_id() {
    std::string tail = std::to_string(++ids);
    return *Uuid::parse("f1000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail);
  }
  Uuid computer_writes(const Uuid& chat) {
    const Uuid id = next_id();
    if (!runtime.block_on(send_text(ann->chat->chat_parts(), ChatId::of(chat), MessageId::of(id), "text", SendOptions{})))
      fault("Ann's text was not sent");
    return id;
  }
  // Ann's next text of those written at the start, posted as her computer posted it;
  // once the group's epoch moved on, her computer writes it.
  Uuid ann_writes(const Uuid& chat) {
    const bool in_group = chat == group;
    const auto& texts = in_group ? group_texts : direct_texts;
    std::size_t& next = in_group ? posted.group : posted.direct;
    if (texts.empty() || (in_group && posted.group_moved)) return computer_writes(chat);
    if (next >= texts.size()) fault("more of Ann's texts than were written at the start");
    const Posted& p = texts[next++];
    fake::Request req;
    req.method = "POST";
    if (!fake::parse_target("/" + p.path, req)) fault("a kept text's path does not read");
    req.body = p.body;
    req.authorization = "Bearer " + ann_token;
    req.request_id = p.client_msg_id.to_string();
    const auto res = service->handle(std::move(req));
    if (res.status >= 200 && res.status < 300) return p.client_msg_id;
    if (in_group && res.status == 409 && service_epoch(group) != kept_epoch) {
      posted.group_moved = true;
      return computer_writes(chat);
    }
    fault("a text of Ann's was refused as her computer had it posted");
  }
  // Bob's text may wait (its chat waits for the commits it missed): judged by where it is.
  Uuid bob_writes(const Uuid& chat) {
    const Uuid id = next_id();
    (void)runtime.block_on(send_text(bob->chat->chat_parts(), ChatId::of(chat), MessageId::of(id), "text", SendOptions{}));
    return id;
  }
  template <class F>
  auto with_bob_engine(F f) {
    return runtime.block_on([&]() -> Task<decltype(f(std::declval<OpenEngine&>()))> {
      auto slot = co_await open_engine(*bob->client);
      if (!slot) fault("Bob's engine did not open");
      auto guard = co_await lock_engine(*slot);
      co_return f(*guard.engine());
    }());
  }
  // One pass of Bob's worker; its outcome is judged by what it stored.
  void bob_reads() {
    (void)runtime.block_on(e2e_worker_loop(test::engine_of(*bob->chat).worker(), bob->chat->chat_parts()));
  }
  Uuid on_service(const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return *Uuid::parse(m.id);
      return Uuid{};
    });
  }
  bool stored_at_bob(const Uuid& chat, const Uuid& client_msg_id) {
    auto account = history_account(bob->client->session);
    if (!account) fault("Bob's history is not open");
    auto loaded = load_stored_content(*account, on_service(chat, client_msg_id));
    if (!loaded) fault("Bob's history was not read");
    return loaded->has_value();
  }
  // What the service and Bob's computer hold of a group at one moment, each read once.
  struct Look {
    std::map<std::string, std::int64_t> seqs;  // the group's messages at the service, by client id
    std::set<std::string> unread;              // client ids of the group's items in Bob's inbox
    std::vector<std::string> kept;             // the group's items Bob's computer kept to read past them
    std::vector<groups::MissedTexts> missed;   // the runs of the group's texts Bob's computer gave up
    std::set<std::string> outbox;              // of `own`, the texts still in Bob's outbox

    bool on_service(const Uuid& id) const { return seqs.contains(id.to_string()); }
    // Unacknowledged at the service, or kept by Bob's computer to read past it.
    bool waits(const Uuid& id) const {
      const std::string key = id.to_string();
      return unread.contains(key) ||
             std::ranges::any_of(kept, [&](const std::string& r) { return r.find(key) != std::string::npos; });
    }
    bool noted_missed(const Uuid& id) const {
      const auto seq = seqs.find(id.to_string());
      return seq != seqs.end() && std::ranges::any_of(missed, [&](const groups::MissedTexts& m) {
               return m.from_seq <= seq->second && seq->second <= m.to_seq;
             });
    }
  };
  Look look(const Uuid& chat, const std::vector<Uuid>& own) {
    Look l;
    service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat.to_string()).messages) l.seqs.emplace(m.client_msg_id, m.seq);
      for (const auto& i : w.e2e.inboxes[bob->device.to_string()].items)
        if (i.conversation_id == chat.to_string() && i.client_msg_id) l.unread.insert(*i.client_msg_id);
      return 0;
    });
    with_bob_engine([&](OpenEngine& engine) {
      auto kept = groups::read_kept_items(engine.store, 100000);
      if (!kept) fault("Bob's kept items were not read");
      for (auto& k : *kept)
        if (k.chat == chat.to_string()) l.kept.push_back(std::move(k.record));
      auto runs = groups::read_missed_texts(engine.store);
      if (!runs) fault("Bob's missed texts were not read");
      for (auto& m : *runs)
        if (m.chat == chat.to_string()) l.missed.push_back(std::move(m));
      for (const auto& id : own) {
        auto text = groups::outbox_plaintext(engine.store, id.to_string());
        if (!text) fault("Bob's outbox was not read");
        if (text->has_value()) l.outbox.insert(id.to_string());
      }
      return 0;
    });
    return l;
  }
  std::int64_t service_epoch(const Uuid& chat) {
    return service->with_world([&](fake::World& w) { return w.e2e.groups.at(chat.to_string()).epoch; });
  }

  std::int64_t bob_epoch(const Uuid& chat) {
    return with_bob_engine([&](OpenEngine& engine) -> std::int64_t {
      auto g = groups::group_for_chat(engine.store, chat.to_string());
      if (!g || !*g) return -1;
      auto group = murmelo::e2e::identity::load_group(engine.store, **g);
      return group ? static_cast<std::int64_t>(group->epoch()) : -1;
    });
  }
  void time_passes() {
    with_bob_engine([](OpenEngine& engine) {
      for (auto& [chat, wait] : engine.commit_waits) wait.not_before = std::chrono::steady_clock::now();
      return 0;
    });
  }
  // The commits of the group the service accepted by now: Bob's joins among them.
  std::size_t commits_posted(const Uuid& chat) {
    const std::string path = "v1/conversations/" + chat.to_string() + "/e2e/commit";
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path == path && r.status >= 200 && r.status < 300) ++n;
    return n;
  }

  vy::testing::TempDir dir{databases_folder()};
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::unique_ptr<test::Computer> ann, bob, cara;
  std::string ann_user, bob_user, ann_token, bob_token;
  std::map<std::string, std::optional<ApiContext>> apis;  // by computer
  Uuid dm, group;
  std::int64_t kept_epoch = 0;  // the group's at the service when the moment was kept
  fake::World kept_world;
  std::vector<Posted> group_texts, direct_texts;
  // Of those, how many this input posted, and whether the group's epoch moved on.
  struct {
    std::size_t group = 0, direct = 0;
    bool group_moved = false;
  } posted;
  int ids = 0;
  int first_id = 0;  // the first of an input's own ids, past those of the kept texts
};

World* world = nullptr;

World& the_world() {
  if (!world) {
    world = new World();
    std::atexit([] {
      delete world;
      world = nullptr;
    });
  }
  return *world;
}

// One input's steps over the group whose commit Bob's computer missed, from the kept
// moment.
class Round {
 public:
  // The kept moment clears the service's request log: commits_posted counts this
  // round's joins alone.
  explicit Round(World& w) : w_(w), group_(w.group) { w.restore(); }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

  void step(std::uint8_t b) {
    switch (b % 7) {
      case 0: texts_.push_back({w_.ann_writes(group_), joins()}); break;
      case 1: direct_.push_back(w_.ann_writes(w_.dm)); break;
      case 2: {
        const auto answer = fake::kCommitsAnswers[(b / 7) % std::size(fake::kCommitsAnswers)];
        // One rule a read, so that the table's size tells how many were answered. Bob's
        // epoch is read once: nothing runs between the rules, and each read loads his group.
        const std::int64_t epoch = w_.bob_epoch(group_);
        for (int n = 1 + (b / 35) % 4; n > 0; --n) {
          fake::inject_commits_answer(w_.service.service(), group_.to_string(), epoch, answer, 1, w_.dm.to_string(),
                                      kHugeAnswer);
          answers_.push_back(answer);
        }
        break;
      }
      case 3: reads(); break;
      case 4: w_.time_passes(); break;
      case 5: own_.push_back(w_.bob_writes(group_)); break;
      // A page of the group and one more: whatever else comes sits behind a full page.
      case 6:
        for (std::size_t n = 0; n <= kPage; ++n) texts_.push_back({w_.ann_writes(group_), joins()});
        break;
    }
  }

  // The service answers honestly from now on: the group settles within a few passes.
  void settle() {
    answered_ = answered();
    w_.service->faults().clear();
    for (int p = 0; p < kSettlePasses && !settled(w_.look(group_, {})); ++p) {
      w_.time_passes();
      reads();
    }
    const auto l = w_.look(group_, {});
    for (const auto& t : texts_)
      if (l.waits(t.client_msg_id)) fault("a group text still waits after the service answered honestly");
    for (const auto& id : own_)
      if (!l.on_service(id)) fault("Bob's text was not sent once the group settled");
    tally.texts += texts_.size();
    tally.lost += lost_;
    // A group that missed a commit and was sent nothing since learns it by what comes next,
    // once a wait left by a failed read has run out.
    const Uuid next = w_.ann_writes(group_);
    w_.time_passes();
    w_.bob_reads();
    if (!w_.stored_at_bob(group_, next)) fault("what came after the group settled was not read");
    if (w_.bob_epoch(group_) != w_.service_epoch(group_)) fault("Bob's group is not current");
  }

 private:
  std::size_t joins() { return w_.commits_posted(group_); }
  // The reads of the group's missed commits answered by a rule so far (first added,
  // first taken); frozen once the service answers honestly.
  std::size_t answered() {
    if (answered_) return *answered_;
    return answers_.size() - w_.service->faults().size();
  }
  // Of those, the answers that were wrong rather than none: only these settle a join.
  std::size_t wrong_answered() {
    const std::size_t n = answered();
    return static_cast<std::size_t>(std::count_if(answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(n),
                                                   [](fake::CommitsAnswer a) { return a != fake::CommitsAnswer::failing; }));
  }

  // Nothing of the group waits at Bob's and his texts are all out.
  bool settled(const World::Look& l) const {
    return std::ranges::none_of(texts_, [&](const Text& t) { return l.waits(t.client_msg_id); }) &&
           std::ranges::all_of(own_, [&](const Uuid& id) { return l.on_service(id); });
  }
  // A text stored at Bob's stays stored: each is looked up until it is.
  bool stored(const Uuid& chat, const Uuid& id) {
    if (stored_.contains(id)) return true;
    if (!w_.stored_at_bob(chat, id)) return false;
    stored_.insert(id);
    return true;
  }

  void reads() {
    w_.bob_reads();
    for (const auto& id : direct_)
      if (!stored(w_.dm, id)) fault("the direct chat stopped with the group");
    const auto l = w_.look(group_, own_);
    const std::size_t now = joins();
    // Joining again gives up the missed epoch's texts: only once reads kept failing.
    if (now > 0 && wrong_answered() < kReadsBeforeJoin)
      fault("joined again before the service answered wrongly a few times");
    std::size_t lost = 0;
    for (const auto& t : texts_) {
      if (stored(group_, t.client_msg_id) || l.waits(t.client_msg_id)) continue;
      if (now <= t.joins_before) fault("a group text was acknowledged and lost without a join");
      // A text a join gave up is told: the chat's line says texts were missed.
      if (!l.noted_missed(t.client_msg_id)) fault("a group text lost to a join was not noted as missed");
      ++lost;
    }
    // A loss is for good: the count never goes down.
    if (lost < lost_) fault("a lost text came back");
    lost_ = lost;
    for (const auto& id : own_)
      if (!l.on_service(id) && !l.outbox.contains(id.to_string())) fault("Bob's text was neither sent nor kept");
  }

  World& w_;
  Uuid group_;
  std::vector<fake::CommitsAnswer> answers_;  // asked of the service, in order
  std::optional<std::size_t> answered_;
  std::size_t lost_ = 0;  // group texts lost to a join
  std::vector<Text> texts_;
  std::vector<Uuid> own_;  // Bob's texts into the group
  std::vector<Uuid> direct_;
  std::set<Uuid> stored_;  // texts found stored at Bob's
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Round round(the_world());
  ++tally.inputs;
  for (std::size_t i = 0; i < size && i < kSteps; ++i) round.step(data[i]);
  round.settle();
  return 0;
}
