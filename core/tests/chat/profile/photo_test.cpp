// Photos against the fake service: the checks of a picked picture, the upload with the
// wait for the service's processing, naming it as the photo with its retries, removal,
// and what each target brings up to date.

#include <boost/json.hpp>

#include "chat_fixture.h"
#include "chat/profile/photo.h"

namespace murmelo::core::test {
namespace {

// Drives setting and removing a photo from start to end against the fake service, with a scripted
// clock in place of real waiting. A set checks the file name and size, uploads the bytes, polls
// until processing ends, then names the upload as the photo with a PUT and refreshes what the
// target shows. Tests shape the service beforehand through its world or through planted faults,
// then look at the result code, the requests sent, the recorded waits and the stored state. `kPng`
// is a PNG signature with filler behind it, enough for the service to take it as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

class PhotoTest : public ChatFixture {
 protected:
  // Turns success into "ok" so that one string comparison covers both outcomes. The value itself
  // is not read, which lets it serve `Result<void>` too.
  template <class T>
  static std::string code(const Result<T>& r) {
    return r ? "ok" : client_error_code(r.error());
  }
  // A clock that moves only when the operation sleeps; the waits are recorded.
  WaitClock scripted() {
    WaitClock c;
    c.now = [this] { return start + elapsed; };
    // Returns at once. The wait asked for is what gets recorded, while the clock moves by `jump`
    // when one is set, so a test can make short waits count as long ones.
    c.sleep = [this](std::chrono::milliseconds d) -> Task<void> {
      waits.push_back(d.count());
      elapsed += jump ? *jump : d;
      co_return;
    };
    return c;
  }
  // Runs the whole operation to its end, so `waits` and the service's world can be read as soon as
  // it returns.
  Result<void> set(PhotoTarget target, std::string name, std::string bytes) {
    return run(set_photo(parts(), target, std::move(name),
                         StagedSource::bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), scripted()));
  }
  // The id is left nil because the path for the own photo does not use it.
  static PhotoTarget me() { return PhotoTarget{PhotoKind::me, Uuid{}}; }
  // Sets how many times the service answers that it is still scanning. With 0 an upload is ready
  // at once, so any waits recorded come from the PUT's retries. The returned 0 is a placeholder,
  // as `with_world` passes on the callback's result.
  void scan_polls(int n) {
    service->with_world([n](fake::World& w) {
      w.profile.scan_polls = n;
      return 0;
    });
  }

  // A fixed starting point, so the time the operation sees depends on `elapsed` alone.
  std::chrono::steady_clock::time_point start{};
  std::chrono::milliseconds elapsed{0};
  std::optional<std::chrono::milliseconds> jump;
  // In milliseconds and in order, with polling and PUT retries in the same list. It keeps growing
  // across calls, so a test that makes several must clear it in between.
  std::vector<std::int64_t> waits;
};

TEST(PhotoChecks, TypeBeforeSize) {
  struct Case {
    const char* name;
    std::uint64_t size;
    const char* want;
  };
  // The limit is inclusive: `kMaxPhotoBytes` passes and one byte more is too large. The empty .gif
  // fails on its type and the empty .jpg as unreadable, which shows the type is judged first. The
  // extension is matched in either case, and a name without one is refused.
  for (const Case& c : {Case{"me.PNG", kMaxPhotoBytes, "image/png"}, Case{"me.png", kMaxPhotoBytes + 1, "photo.too_large"},
                        Case{"me.jpeg", 10, "image/jpeg"}, Case{"me.webp", 10, "image/webp"},
                        Case{"me.gif", 0, "photo.type_invalid"}, Case{"me.jpg", 0, "photo.unreadable"},
                        Case{"photo", 10, "photo.type_invalid"}}) {
    auto r = check_photo(c.name, c.size);
    EXPECT_EQ(r ? *r : client_error_code(r.error()), c.want) << c.name;
    if (!r) {
      // A local refusal has the same form as one from the service, status 400 included, so callers
      // can handle both alike.
      EXPECT_EQ(r.error(), ClientError::server(c.want, std::nullopt, 400)) << c.name;
    }
  }
  const Uuid id = *Uuid::parse("0b8a5e5c-4d52-4c4f-9f1e-3b0c9a7d2e11");
  // The kind must match exactly; a capital letter is enough to refuse it.
  EXPECT_FALSE(parse_photo_target("Chat", id));
  EXPECT_FALSE(parse_photo_target("", id));
  EXPECT_EQ(parse_photo_target("chat", id)->segment(), "conversations/0b8a5e5c-4d52-4c4f-9f1e-3b0c9a7d2e11");
  EXPECT_EQ(parse_photo_target("space", id)->segment(), "spaces/0b8a5e5c-4d52-4c4f-9f1e-3b0c9a7d2e11");
  // The id is ignored for the own photo.
  EXPECT_EQ(parse_photo_target("me", id)->segment(), "me");
}

TEST_F(PhotoTest, OwnPhotoIsUploadedProcessedAndStored) {
  auto rx = session.auth_channel.subscribe();
  ASSERT_EQ(code(set(me(), "face.png", kPng)), "ok");
  EXPECT_EQ(waits, (std::vector<std::int64_t>{250}));  // one "scanning" answer
  ASSERT_TRUE(session.session.state.me->photo);
  // The subscriber sees the same state as the one stored, so the new photo was published as well
  // as saved.
  EXPECT_EQ(rx.borrow(), session.session.state);
  const auto put = requests_to("v1/me/photo");
  // The upload and the polling use other paths; this one is reached once, to name the finished
  // upload.
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0], "PUT v1/me/photo");

  ASSERT_EQ(code(run(remove_photo(parts(), me()))), "ok");
  EXPECT_EQ(requests_to("v1/me/photo").back(), "DELETE v1/me/photo");
  EXPECT_FALSE(session.session.state.me->photo);
  EXPECT_FALSE(rx.borrow().me->photo);
}

TEST_F(PhotoTest, TheServiceRefusesWhatIsNotAPicture) {
  scan_polls(0);
  // The name passes the local check, so the bytes are uploaded and it is the service that refuses
  // them. The PUT is then not sent.
  EXPECT_EQ(code(set(me(), "face.png", "GIF89a not a png")), "photo.type_invalid");
  EXPECT_FALSE(session.session.state.me->photo);
  EXPECT_TRUE(requests_to("v1/me/photo").empty());
  // Checked before anything goes out.
  EXPECT_EQ(code(set(me(), "face.gif", kPng)), "photo.type_invalid");
  EXPECT_EQ(code(set(me(), "face.png", "")), "photo.unreadable");
}

TEST_F(PhotoTest, ProcessingVerdicts) {
  struct Case {
    const char* verdict;
    const char* code;
  };
  for (const Case& c : {Case{"infected", "file.infected"}, Case{"rejected", "photo.type_invalid"},
                        Case{"deleted", "file.not_found"}}) {
    auto uploads_before = service->with_world([](fake::World& w) { return w.uploads.uploads.size(); });
    service->with_world([&](fake::World& w) {
      // Enough scanning answers that processing cannot finish by itself before the verdict is
      // planted.
      w.profile.scan_polls = 1000;
      return 0;
    });
    jump.reset();
    waits.clear();
    // The first wait is where the verdict lands.
    auto clock = scripted();
    // Replaces the scripted sleep. It does not advance `elapsed`, so the one-minute limit cannot
    // end the wait and only the verdict can.
    clock.sleep = [&](std::chrono::milliseconds d) -> Task<void> {
      waits.push_back(d.count());
      service->with_world([&](fake::World& w) {
        // The id of the new upload is not known here, so all uploads get the verdict, including
        // those of earlier rounds.
        for (auto& [uid, u] : w.uploads.uploads) w.profile.verdicts[uid] = c.verdict;
        return 0;
      });
      co_return;
    };
    auto r = run(set_photo(parts(), me(), "face.png", StagedSource::bytes({kPng.begin(), kPng.end()}), clock));
    EXPECT_EQ(code(r), c.code) << c.verdict;
    if (!r) {
      EXPECT_EQ(r.error(), ClientError::server(c.code, std::nullopt, 400)) << c.verdict;
    }
    // The count grew, so the error came after a real upload and not from the local check.
    EXPECT_GT(service->with_world([](fake::World& w) { return w.uploads.uploads.size(); }), uploads_before);
  }
}

TEST_F(PhotoTest, WaitingBacksOffAndGivesUpAfterAMinute) {
  scan_polls(1'000'000);
  ASSERT_EQ(code(set(me(), "face.png", kPng)), "file.not_ready");
  ASSERT_GE(waits.size(), 5u);
  // The wait doubles from 250 ms and is then held at 2000.
  EXPECT_EQ(std::vector<std::int64_t>(waits.begin(), waits.begin() + 5), (std::vector<std::int64_t>{250, 500, 1000, 2000, 2000}));
  std::int64_t total = 0;
  for (auto w : waits) total += w;
  // With 2000 as the cap, the first three waits end at 1750 ms and 29 more reach 59,750. That is
  // still within the minute, so one further wait starts and the total becomes 61,750.
  EXPECT_GT(total, 60'000);
  EXPECT_LE(total - waits.back(), 60'000);  // the last wait started within the minute

  // An answer at exactly 60 s still waits once more.
  waits.clear();
  elapsed = {};
  // Each wait now moves the clock by 30 s whatever length was asked for, so the answers fall on
  // exact multiples of 30 s.
  jump = std::chrono::milliseconds(30'000);
  ASSERT_EQ(code(set(me(), "face.png", kPng)), "file.not_ready");
  EXPECT_EQ(waits.size(), 3u);  // answers at 0, 30 and 60 s wait; the one at 90 s ends
}

TEST_F(PhotoTest, NamingThePhotoRetriesWhileTheServiceIsNotReady) {
  scan_polls(0);
  auto not_ready = answer("PUT", "v1/me/photo", 409, "file.not_ready");
  // The first two PUTs are refused and the third reaches the service, which gives two waits, the
  // second twice the first.
  not_ready.times = 2;
  service->faults().add(not_ready);
  ASSERT_EQ(code(set(me(), "face.png", kPng)), "ok");
  EXPECT_EQ(waits, (std::vector<std::int64_t>{400, 800}));

  waits.clear();
  not_ready.times = 5;
  service->faults().add(not_ready);
  EXPECT_EQ(code(set(me(), "face.png", kPng)), "file.not_ready");
  // Five attempts have four waits between them, and the fifth refusal is returned. This also uses
  // up all five planted answers, so the next fault is the one the following PUT meets.
  EXPECT_EQ(waits, (std::vector<std::int64_t>{400, 800, 1600, 3200}));

  // Another refusal is not retried.
  waits.clear();
  service->faults().add(answer("PUT", "v1/me/photo", 400, "photo.too_large"));
  EXPECT_EQ(code(set(me(), "face.png", kPng)), "photo.too_large");
  EXPECT_TRUE(waits.empty());
}

TEST_F(PhotoTest, AnAnswerForAnotherAccountChangesNothingHere) {
  scan_polls(0);
  const AuthState before = session.session.state;
  // A valid answer, but with Bob's id while Ann is signed in. The command succeeds, yet the record
  // is not stored, since it would put Bob's profile in Ann's session.
  service->faults().add(answer("PUT", "v1/me/photo", 200, {},
                               R"({"id":")" + bob + R"(","username":"bob","display_name":"Bob","role":"member",)"
                               R"("locale":"en","must_change_password":false,"totp_enabled":false,)"
                               R"("photo":{"id":")" + bob + R"(","updated_at":"2026-01-01T00:00:00Z"}})"));
  EXPECT_EQ(code(set(me(), "face.png", kPng)), "ok");
  EXPECT_EQ(session.session.state, before);

  // Status 200 with a body that is not a full user record counts as a protocol error, not as a
  // removal.
  service->faults().add(answer("DELETE", "v1/me/photo", 200, {}, R"({"id":"x"})"));
  auto r = run(remove_photo(parts(), me()));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.protocol");
  EXPECT_TRUE(r.error().message().starts_with("photo answer: "));
}

TEST_F(PhotoTest, AChatPhotoRefreshesTheChatList) {
  scan_polls(0);
  const std::string chat = conversation("group");
  const Uuid chat_id = *Uuid::parse(chat);
  // The bytes open with the JPEG signature to agree with the .jpg name, as the service looks at
  // the content.
  ASSERT_EQ(code(set(PhotoTarget{PhotoKind::chat, chat_id}, "team.jpg", "\xFF\xD8\xFF" + std::string(20, 'j'))), "ok");
  EXPECT_EQ(requests_to("/photo").back(), "PUT v1/conversations/" + chat + "/photo");
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.conversations.at(chat).photo.has_value(); }));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(chat_id); }));
  EXPECT_TRUE(requests_to("v1/conversations/" + chat).empty());  // details not held: not fetched

  // A failed refresh fails the command, though the photo changed.
  service->faults().add(answer("GET", "v1/conversations", 503, "server.unavailable"));
  EXPECT_FALSE(run(remove_photo(parts(), PhotoTarget{PhotoKind::chat, chat_id})));
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.conversations.at(chat).photo.has_value(); }));

  // Bob's id is a valid UUID but names no conversation, so the refusal comes from the service.
  EXPECT_EQ(code(run(remove_photo(parts(), PhotoTarget{PhotoKind::chat, *Uuid::parse(bob)}))), "conversation.not_found");
}

// A member may change the chat's photo only with the right that changes its name: an
// admins-only rule or a restriction refuses both setting and removing, and the photo
// the chat has stays.
TEST_F(PhotoTest, AChatPhotoNeedsTheRightToChangeTheChatsName) {
  scan_polls(0);
  fake::NewConversation group;
  group.title = "Team";
  // Bob creates the group, which leaves Ann, the one signed in, an ordinary member.
  group.created_by = bob;
  group.member_ids = {ann};
  const std::string chat = service->add_conversation(group);
  const PhotoTarget target{PhotoKind::chat, *Uuid::parse(chat)};
  const fake::Photo kept{"5f0c2a9e-1b7d-4e8a-9c3f-2d6b8a1e4c70", "2026-01-01T00:00:00Z"};
  auto photo_id = [&] {
    return service->with_world([&](fake::World& w) {
      const auto& p = w.conversations.at(chat).photo;
      return p ? p->id : std::string("none");
    });
  };
  struct Case {
    const char* name;
    const char* edit_info;
    std::optional<std::string> restricted_until;
    const char* code;
  };
  for (const Case& c : {Case{"admins only", "admins", std::nullopt, "conversation.admins_only"},
                        Case{"restricted", "everyone", "9999-12-31T23:59:59Z", "conversation.restricted"}}) {
    // The photo, the rule and the restriction are all set again each round, so no case depends on
    // what the one before it left.
    service->with_world([&](fake::World& w) {
      auto& conv = w.conversations.at(chat);
      conv.photo = kept;
      conv.permissions.edit_info = c.edit_info;
      conv.member(ann)->restricted_until = c.restricted_until;
      return 0;
    });
    EXPECT_EQ(code(set(target, "team.png", kPng)), c.code) << c.name;
    EXPECT_EQ(code(run(remove_photo(parts(), target))), c.code) << c.name;
    EXPECT_EQ(photo_id(), kept.id) << c.name;
  }

  // An admin has the right under an admins-only rule.
  service->with_world([&](fake::World& w) {
    auto& conv = w.conversations.at(chat);
    conv.permissions.edit_info = "admins";
    // The last case left Ann restricted. That is lifted here so that the result rests on her admin
    // role alone.
    conv.member(ann)->restricted_until.reset();
    conv.member(ann)->admin = true;
    return 0;
  });
  ASSERT_EQ(code(set(target, "team.png", kPng)), "ok");
  EXPECT_NE(photo_id(), kept.id);
  EXPECT_EQ(code(run(remove_photo(parts(), target))), "ok");
  EXPECT_EQ(photo_id(), "none");
}

// A space's photo is its own: it leaves the space's icon alone and comes back with the
// refreshed spaces; only the space's owners and admins may change it.
TEST_F(PhotoTest, ASpacePhotoIsKeptApartFromItsIcon) {
  scan_polls(0);
  const std::string space = "0b8a5e5c-4d52-4c4f-9f1e-3b0c9a7d2e11";
  service->with_world([&](fake::World& w) {
    fake::SpaceRecord r;
    r.id = space;
    r.name = "Company";
    r.icon = "🏢";
    r.created_at = "2026-01-01T00:00:00Z";
    // Ann is added first and as owner; the demotion further down relies on her being at the front.
    r.members.push_back({.user_id = ann, .role = "owner", .joined_at = r.created_at});
    r.members.push_back({.user_id = bob, .role = "member", .joined_at = r.created_at});
    w.spaces.spaces[space] = r;
    return 0;
  });
  const PhotoTarget target{PhotoKind::space, *Uuid::parse(space)};
  ASSERT_EQ(code(set(target, "logo.png", kPng)), "ok");
  EXPECT_EQ(requests_to("/photo").back(), "PUT v1/spaces/" + space + "/photo");
  // Both values are copied out, so they can be checked after the callback has returned.
  auto [icon, photo] = service->with_world([&](fake::World& w) {
    const auto& r = w.spaces.spaces.at(space);
    return std::pair{r.icon, r.photo_id};
  });
  EXPECT_EQ(icon, std::optional<std::string>("🏢"));
  EXPECT_TRUE(photo.has_value());

  EXPECT_EQ(code(run(remove_photo(parts(), target))), "ok");
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.spaces.spaces.at(space).photo_id.has_value(); }));
  EXPECT_EQ(service->with_world([&](fake::World& w) { return w.spaces.spaces.at(space).icon; }), std::optional<std::string>("🏢"));

  service->with_world([&](fake::World& w) {
    w.spaces.spaces.at(space).members.front().role = "member";
    return 0;
  });
  // The photo is already gone by now, so the refusal depends on Ann's role and not on there being
  // something to remove.
  EXPECT_EQ(code(run(remove_photo(parts(), target))), "auth.forbidden");
}

}  // namespace
}  // namespace murmelo::core::test
