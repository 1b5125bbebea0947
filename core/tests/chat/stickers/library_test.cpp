// The sticker library against the fake service: reloads (the latest started wins),
// sticker and pack changes with the reload after them, the pack browse, and uploads.

#include "chat/stickers/library.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "chat_fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"
#include "fake_service/stickers_state.h"
#include "chat/stickers/fetch.h"
#include "chat/stickers/upload.h"

namespace murmelo::core::test {
namespace {

// Drives the sticker library calls against a fake service and judges them by the result code, the
// requests the service recorded and the Stickers events the sink collected. Packs are seeded
// straight into the fake's world, so the client knows of them only after a reload or a fetch.
// Faults queued on the service replace or hold back the answer to one method and path. The request
// log and the sink both accumulate, so a test that counts only its latest step empties them first.
class LibraryTest : public ChatFixture {
 protected:
  // A pack of `n` PNG stickers of `owner`; answers the pack id.
  std::string seed_pack(const std::string& owner, int n, std::string visibility = "private",
                        std::string title = "Cats") {
    // The lambda captures the parameters by reference and moves title and visibility out of them,
    // so it has to run exactly once and before this function returns.
    return service->with_world([&](fake::World& w) {
      fake::StickerPackRecord pack;
      pack.owner_id = owner;
      pack.title = std::move(title);
      pack.visibility = std::move(visibility);
      std::vector<fake::StickerRecord> stickers(static_cast<std::size_t>(n));
      for (auto& s : stickers) {
        s.emoji = "🐱";
        s.bytes = std::string(100, 'p');
      }
      return fake::seed_sticker_pack(w, pack, stickers);
    });
  }
  std::vector<std::string> sticker_ids(const std::string& pack) {
    // at() throws for a pack that was never seeded, where operator[] could quietly add an empty
    // one.
    return service->with_world([&](fake::World& w) { return w.stickers.packs.at(pack).sticker_ids; });
  }
  std::optional<MyStickers> held() {
    return with_state([](ChatState& s) { return held_stickers(s); });
  }
  // An event carries the library as JSON text, so reading it back under the stored rules also
  // requires that the text parses. The size of the answer is the number of times the library was
  // announced since the sink was last emptied.
  std::vector<MyStickers> sticker_events() {
    std::vector<MyStickers> out;
    for (const auto& e : sink.of<events::Stickers>())
      out.push_back(*json::read_text<MyStickers>(e.mine.json, json::Rules::stored));
    return out;
  }
  // Matches method and path exactly, so asking for "v1/sticker-packs" does not pick up requests
  // for one pack below it. Bodies keep the order of the request log, which lets callers use back()
  // for the latest.
  std::vector<std::string> bodies_to(std::string_view method, std::string_view path) {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.method == method && r.path == path) out.push_back(r.body);
    return out;
  }
  // Counts by prefix, with each comparison adding 0 or 1, so both the create and the later PATCH
  // of one upload are included. A small file sent in one piece therefore counts 2.
  std::size_t uploads_sent() {
    std::size_t n = 0;
    for (const auto& r : service->requests()) n += r.path.starts_with("v1/uploads");
    return n;
  }
  // Drops only the local token; the service is not told.
  void sign_out() { session.session.token.reset(); }
  // The parse result is used unchecked, so the text must be a valid UUID. Uppercase is accepted,
  // which the sticker change test relies on.
  static Uuid id(const std::string& text) { return *Uuid::parse(text); }
  // Folds success and failure into one string, so a table can hold "ok" or an error code in the
  // same column.
  template <class T>
  static std::string code(const Result<T>& r) {
    return r ? "ok" : client_error_code(r.error());
  }
  // Runs the whole upload from memory, so no file has to exist on disk. The name still matters:
  // its extension decides whether the format is accepted.
  Result<Sticker> upload(const std::string& pack, std::string name, std::string bytes, std::string emoji = "😀") {
    auto source = StagedSource::bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return run(upload_sticker(parts(), id(pack), std::move(name), std::move(emoji), std::move(source)));
  }
};

TEST_F(LibraryTest, TheReloadStartedLastWins) {
  seed_pack(ann, 1);
  // A's answer, read before the second pack, is held back until B has stored its own,
  // however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "GET", .path = "v1/stickers/mine", .gate = gate});
  auto a = boost::asio::co_spawn(runtime.executor(), refresh_my_stickers(parts()), boost::asio::use_future);
  // A has to be waiting at the gate before the second pack is seeded. Otherwise its answer could
  // already list both packs, and the check on two packs could not tell A's answer from B's.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "A was not asked";
  seed_pack(ann, 2, "private", "Dogs");
  // B is answered at once because A already used up the gated fault.
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  gate->open();
  // Being overtaken is not an error: A reports success although its answer was thrown away.
  EXPECT_TRUE(a.get());
  ASSERT_EQ(sticker_events().size(), 1u);  // A's answer dropped without an event
  EXPECT_EQ(held()->packs.size(), 2u);

  // A later reload that fails still overtakes an earlier one.
  auto later_gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "GET", .path = "v1/stickers/mine", .gate = later_gate});
  auto c = boost::asio::co_spawn(runtime.executor(), refresh_my_stickers(parts()), boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return later_gate->held() == 1; })) << "C was not asked";
  service->faults().add(answer("GET", "v1/stickers/mine", 503, "server.unavailable"));
  // The failing reload started after C, so it takes over as the latest even though it brings no
  // library.
  EXPECT_FALSE(run(refresh_my_stickers(parts())));
  later_gate->open();
  EXPECT_TRUE(c.get());
  // Still the one event from B: the failed reload announces nothing, and C's good answer is
  // dropped because the order of starting decides, not the order of success.
  EXPECT_EQ(sticker_events().size(), 1u);
}

TEST_F(LibraryTest, AnswersThatAreNoLibraryLeaveTheKeptOneAlone) {
  seed_pack(ann, 1);
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  // An id in uppercase without hyphens, to show that the reader accepts this form and normalises
  // it.
  const std::string u = "0B8F3C1E7D2A4E5B9C6D1A2B3C4D5E6F";
  struct Case {
    std::string body;
    bool ok;
  };
  // An unknown key such as version is tolerated. A missing packs key, a key given twice, a picker
  // entry that is no UUID and text after the closing brace each make the whole answer invalid.
  const Case cases[] = {
      {R"({"picker":[],"packs":[]})", true},
      {R"({"picker":[],"packs":[],"version":3})", true},
      {R"({"picker":[")" + u + R"("],"packs":[]})", true},
      {R"({"picker":[]})", false},
      {R"({"picker":[],"packs":[],"packs":[]})", false},
      {R"({"picker":["7"],"packs":[]})", false},
      {R"({"picker":[],"packs":[]} x)", false},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the event count below is 1 or 0 for that case alone.
    sink.take();
    auto before = held();
    service->faults().add(answer("GET", "v1/stickers/mine", 200, {}, c.body));
    auto r = run(refresh_my_stickers(parts()));
    EXPECT_EQ(code(r), c.ok ? "ok" : "client.protocol") << c.body;
    EXPECT_EQ(sticker_events().size(), c.ok ? 1u : 0u) << c.body;
    if (!c.ok) {
      // A refused answer must leave the library of the previous case untouched, not clear it or
      // store half of it.
      EXPECT_EQ(held(), before) << c.body;
    }
  }
  // Written back lowercase and hyphenated.
  EXPECT_EQ(held()->picker.at(0).to_string(), "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
}

TEST_F(LibraryTest, StickerChangesReloadTheLibraryAfterSuccessOnly) {
  auto pack = seed_pack(ann, 2);
  auto ids = sticker_ids(pack);
  std::string upper = ids[0];
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can have.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  // The id goes in as uppercase and the emoji with blanks around it. The request recorded below
  // has the lowercase path and the bare emoji.
  auto emoji = run(set_sticker_emoji(parts(), id(upper), " \t🐶\n"));
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->emoji, "🐶");
  EXPECT_EQ(bodies_to("PATCH", "v1/stickers/" + ids[0]), std::vector<std::string>{R"({"emoji":"🐶"})"});
  // An emoji of blanks alone is not refused: it trims to an empty string, which is sent as such.
  ASSERT_TRUE(run(set_sticker_emoji(parts(), id(ids[1]), "   ")));
  EXPECT_EQ(bodies_to("PATCH", "v1/stickers/" + ids[1]), std::vector<std::string>{R"({"emoji":""})"});
  // Two successful changes, so two reloads with one event each.
  EXPECT_EQ(sticker_events().size(), 2u);

  ASSERT_TRUE(run(delete_sticker(parts(), id(ids[0]))));
  EXPECT_EQ(held()->packs.at(0).stickers.size(), 1u);
  sink.take();
  // The sticker is already gone, so the service refuses the second delete.
  EXPECT_EQ(code(run(delete_sticker(parts(), id(ids[0])))), "sticker.not_found");
  EXPECT_TRUE(sticker_events().empty());  // no reload after a refusal

  // Another's sticker is theirs to change.
  auto bobs = sticker_ids(seed_pack(bob, 1, "shared"));
  EXPECT_EQ(code(run(delete_sticker(parts(), id(bobs[0])))), "sticker_pack.not_owner");
}

TEST_F(LibraryTest, AReorderShowsAtOnceAndTheReloadDecides) {
  auto a = seed_pack(ann, 1);
  auto b = seed_pack(ann, 1);
  auto c = seed_pack(ann, 1);
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  sink.take();
  // Only two of the three packs are named. The client shows just those two at first, while the
  // service keeps the unnamed C and puts it at the end.
  ASSERT_TRUE(run(reorder_my_stickers(parts(), {id(b), id(a)})));
  auto seen = sticker_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].picker, (std::vector<Uuid>{id(b), id(a)}));          // local, C dropped
  EXPECT_EQ(seen[1].picker, (std::vector<Uuid>{id(b), id(a), id(c)}));  // the service's
  EXPECT_EQ(bodies_to("PUT", "v1/stickers/mine/order").back(), R"({"ids":[")" + b + R"(",")" + a + R"("]})");

  // Refused: the local order shows, then the reload brings the service's back.
  sink.take();
  // Naming C twice is left for the service to refuse. The client has already shown the local order
  // by then, so the reload has to run after a failure too, unlike after a refused sticker change.
  auto refused = run(reorder_my_stickers(parts(), {id(c), id(c)}));
  EXPECT_EQ(code(refused), "stickers.order_invalid");
  seen = sticker_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].picker, (std::vector<Uuid>{id(b), id(a), id(c)}));

  // Without a kept library nothing is shown before the request.
  with_state([](ChatState& s) {
    // With the kept library gone there is nothing to reorder locally, so the single event counted
    // below comes from the reload.
    s.stickers.reset();
    return 0;
  });
  sink.take();
  // An empty list is a valid order for the library and is sent as an empty array.
  ASSERT_TRUE(run(reorder_my_stickers(parts(), {})));
  EXPECT_EQ(sticker_events().size(), 1u);
  EXPECT_EQ(bodies_to("PUT", "v1/stickers/mine/order").back(), R"({"ids":[]})");
}

TEST_F(LibraryTest, PackRequestsCarryCleanedTitlesAndOnlyTheGivenKeys) {
  // The title is trimmed before it is sent, so both the request and the answer hold "Cats".
  auto made = run(create_upload_sticker_pack(parts(), " Cats\t", PackVisibility::shared));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Cats");
  EXPECT_EQ(made->source, "upload");
  // Bodies are compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(bodies_to("POST", "v1/sticker-packs"),
            std::vector<std::string>{R"({"source":"upload","title":"Cats","visibility":"shared"})"});
  EXPECT_EQ(held()->packs.size(), 1u);
  const std::string pack = made->id.to_string();

  service->clear_requests();
  // Blanks and a control character clean down to nothing, and an empty title is refused by the
  // client itself.
  EXPECT_EQ(code(run(create_upload_sticker_pack(parts(), " \x01 ", PackVisibility::shared))),
            "sticker_pack.title_invalid");
  // A title of 65 letters is too long and is also stopped before a request is made, as the empty
  // log below shows.
  EXPECT_EQ(code(run(update_sticker_pack(parts(), made->id, std::string(65, 'a'), std::nullopt))),
            "sticker_pack.title_invalid");
  EXPECT_TRUE(service->requests().empty());

  // With neither title nor visibility given the call still goes out, with an empty object, and
  // succeeds. A key that is absent leaves that value as it was.
  ASSERT_TRUE(run(update_sticker_pack(parts(), made->id, std::nullopt, std::nullopt)));
  ASSERT_TRUE(run(update_sticker_pack(parts(), made->id, std::nullopt, PackVisibility::private_pack)));
  auto renamed = run(update_sticker_pack(parts(), made->id, "Dogs", std::nullopt));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->title, "Dogs");
  EXPECT_EQ(renamed->visibility, PackVisibility::private_pack);
  EXPECT_EQ(bodies_to("PATCH", "v1/sticker-packs/" + pack),
            (std::vector<std::string>{"{}", R"({"visibility":"private"})", R"({"title":"Dogs"})"}));

  auto bobs = seed_pack(bob, 1, "shared");
  ASSERT_TRUE(run(set_sticker_pack_added(parts(), id(bobs), true)));
  // Ann's own pack and the added one of bob.
  EXPECT_EQ(held()->picker.size(), 2u);
  ASSERT_TRUE(run(set_sticker_pack_added(parts(), id(bobs), false)));
  EXPECT_EQ(requests_to(bobs + "/added"),
            (std::vector<std::string>{"PUT v1/sticker-packs/" + bobs + "/added",
                                      "DELETE v1/sticker-packs/" + bobs + "/added"}));
  EXPECT_EQ(held()->picker.size(), 1u);

  // Reading a shared pack does not depend on having added it: it was removed from the picker just
  // above.
  auto fetched = run(fetch_sticker_pack(parts(), id(bobs)));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->owner_id, bob_id);
  // Another's private pack answers as if it did not exist, rather than with an ownership code.
  EXPECT_EQ(code(run(fetch_sticker_pack(parts(), id(seed_pack(bob, 1))))), "sticker_pack.not_found");

  ASSERT_TRUE(run(delete_sticker_pack(parts(), made->id)));
  EXPECT_TRUE(held()->packs.empty());
}

TEST_F(LibraryTest, APacksOrderIsTheServicesToCheck) {
  auto pack = seed_pack(ann, 3);
  auto ids = sticker_ids(pack);
  // Moves the third sticker to the front, and the answered pack already has the new order.
  auto ordered = run(order_sticker_pack(parts(), id(pack), {id(ids[2]), id(ids[0]), id(ids[1])}));
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->stickers.at(0).id.to_string(), ids[2]);
  // An empty order does not fit a pack of three. The body recorded below shows that the client
  // sent it unchecked and the code came from the service.
  EXPECT_EQ(code(run(order_sticker_pack(parts(), id(pack), {}))), "stickers.order_invalid");
  EXPECT_EQ(bodies_to("PUT", "v1/sticker-packs/" + pack + "/order").back(), R"({"ids":[]})");
}

TEST_F(LibraryTest, TheBrowseSendsOneTrimmedQueryAndStoresNothing) {
  seed_pack(bob, 1, "shared", "Happy cats");
  seed_pack(bob, 1, "private", "Secret cats");
  struct Case {
    std::optional<std::string> query;
    std::string sent;  // the raw query
    std::size_t found;
  };
  // No query, an empty one and one made only of blanks, including no-break and ideographic spaces,
  // all leave out the q key. In "a b&c" the space becomes + and the & becomes %26, so it stays
  // inside the value. Just one pack is found at best, because bob's private one is not listed.
  const Case cases[] = {
      {std::nullopt, "", 1},
      {"", "", 1},
      {" \u00a0\u3000", "", 1},
      {"  cats  ", "q=cats", 1},
      {"a b&c", "q=a+b%26c", 0},
  };
  for (const auto& c : cases) {
    service->clear_requests();
    auto packs = run(browse_sticker_packs(parts(), c.query));
    ASSERT_TRUE(packs) << c.sent;
    EXPECT_EQ(packs->size(), c.found) << c.sent;
    auto sent = requests_to("v1/sticker-packs");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "GET v1/sticker-packs" + (c.sent.empty() ? "" : "?" + c.sent));
  }
  // An answer without items, with null items, or with an item that is no pack is refused as a
  // whole, not read as an empty list.
  for (std::string body : {"{}", R"({"items":null})", R"({"items":[{"id":1}]})"}) {
    service->faults().add(answer("GET", "v1/sticker-packs", 200, {}, body));
    EXPECT_EQ(code(run(browse_sticker_packs(parts(), std::nullopt))), "client.protocol") << body;
  }
  EXPECT_TRUE(sticker_events().empty());
  // No reload ran in this test, so a held library could only have come from the browse.
  EXPECT_FALSE(held());

  sign_out();
  service->clear_requests();
  // Without a token the call is refused locally, before a request is made.
  EXPECT_EQ(code(run(browse_sticker_packs(parts(), std::nullopt))), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(LibraryTest, ASessionEnding401EndsTheSession) {
  auto pack = seed_pack(ann, 1);
  // Both faults answer 401, so the status alone does not end the session. The code decides:
  // auth.unauthorized leaves the user signed in, while auth.session_revoked signs out.
  service->faults().add(answer("PATCH", "v1/sticker-packs/" + pack, 401, "auth.unauthorized"));
  EXPECT_EQ(code(run(update_sticker_pack(parts(), id(pack), "New", std::nullopt))), "auth.unauthorized");
  EXPECT_TRUE(signed_in());
  service->faults().add(answer("DELETE", "v1/sticker-packs/" + pack, 401, "auth.session_revoked"));
  EXPECT_EQ(code(run(delete_sticker_pack(parts(), id(pack)))), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
}

TEST_F(LibraryTest, AFileBecomesAStickerOfThePack) {
  auto pack = seed_pack(ann, 0);
  // The service looks into a picture before it becomes a sticker.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(524'280, 'x');
  // The extension is matched without regard to case, and the emoji is trimmed as in a later
  // change.
  auto made = upload(pack, "smile.PNG", png, "  😀 ");
  ASSERT_TRUE(made) << code(made);
  EXPECT_EQ(made->emoji, "😀");
  EXPECT_EQ(made->content_type, "image/png");
  EXPECT_EQ(made->size_bytes, 524'288u);
  auto created = bodies_to("POST", "v1/sticker-packs/" + pack + "/stickers");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].starts_with(R"({"emoji":"😀","upload_id":")")) << created[0];
  EXPECT_EQ(uploads_sent(), 2u);  // one create, then one PATCH
  EXPECT_TRUE(sticker_events().empty());            // the caller reloads

  struct Case {
    std::string name;
    std::size_t size;
    std::string code;
  };
  // A wrong extension, an empty file and one byte too many are each found before the upload
  // begins, so the request log stays empty.
  const Case refused[] = {
      {"cat.gif", 10, "sticker.format_invalid"},
      {"cat.jpg", 10, "sticker.format_invalid"},
      {"cat.webp", 0, "sticker.unreadable"},
      {"cat.webm", 524'289, "sticker.too_large"},
  };
  service->clear_requests();
  for (const auto& c : refused) EXPECT_EQ(code(upload(pack, c.name, std::string(c.size, 'x'))), c.code) << c.name;
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(LibraryTest, AnUploadOfAnotherLengthFailsAtOnce) {
  auto pack = seed_pack(ann, 0);
  service->with_world([](fake::World& w) {
    w.uploads.faults.wrong_offset = 10;
    // The wrong offset is given only once, so a second try could get through. The failure shows
    // that none was made.
    w.uploads.faults.wrong_offset_times = 1;
    return 0;
  });
  EXPECT_EQ(code(upload(pack, "a.webp", std::string(100, 'w'))), "file.upload_incomplete");
  EXPECT_TRUE(bodies_to("POST", "v1/sticker-packs/" + pack + "/stickers").empty());
}

TEST_F(LibraryTest, TheStickerIsAskedForAgainWhileTheFileIsNotReady) {
  auto pack = seed_pack(ann, 0);
  auto set_not_ready = [&](int n) {
    service->with_world([n](fake::World& w) {
      w.stickers.not_ready_times = n;
      return 0;
    });
  };
  // Two refusals and then a success make three requests for the same uploaded file.
  set_not_ready(2);
  ASSERT_TRUE(upload(pack, "a.tgs", std::string(100, 't')));
  EXPECT_EQ(bodies_to("POST", "v1/sticker-packs/" + pack + "/stickers").size(), 3u);

  service->clear_requests();
  // More refusals than the client has tries, so it gives up after the fifth request and passes on
  // the service's code.
  set_not_ready(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(code(upload(pack, "a.tgs", std::string(100, 't'))), "file.not_ready");
  EXPECT_EQ(bodies_to("POST", "v1/sticker-packs/" + pack + "/stickers").size(), 5u);
  // 400 + 800 + 1600 + 3200 ms of waits.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
}

TEST_F(LibraryTest, UploadProtocolRefusalsBecomeTheirCodes) {
  auto pack = seed_pack(ann, 0);
  // Both spellings of the path are covered, so it does not matter which one the client uses. One
  // fault is left over and has to be cleared before the next part.
  service->faults().add(answer("POST", "v1/uploads/", 429, "rate_limited"));
  service->faults().add(answer("POST", "v1/uploads", 429, "rate_limited"));
  EXPECT_EQ(code(upload(pack, "a.png", "png")), "rate_limited");
  EXPECT_EQ(uploads_sent(), 1u);  // no PATCH after the refusal
  service->faults().clear();
  service->faults().add(answer("POST", "v1/uploads/", 401, "auth.session_revoked"));
  service->faults().add(answer("POST", "v1/uploads", 401, "auth.session_revoked"));
  EXPECT_EQ(code(upload(pack, "a.png", "png")), "auth.session_revoked");
  // A revoked session noticed during an upload signs the user out, just as it does in the other
  // calls.
  EXPECT_FALSE(signed_in());
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {
namespace {

TEST_F(LibraryTest, TheFileIsCheckedByTheServiceBeforeItBecomesASticker) {
  auto pack = seed_pack(ann, 0);
  service->with_world([](fake::World& w) {
    // Two polls answer that the scan is still running and the third that the file is ready, which
    // gives the three GETs before the POST.
    w.profile.scan_polls = 2;
    return 0;
  });
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
  ASSERT_TRUE(upload(pack, "a.png", png));
  // Asked while scanning, then once more when ready; the sticker is asked for after that.
  std::vector<std::string> order;
  for (const auto& r : service->requests())
    if (r.path.starts_with("v1/attachments/") || r.path.ends_with("/stickers")) order.push_back(r.method);
  EXPECT_EQ(order, (std::vector<std::string>{"GET", "GET", "GET", "POST"}));

  // A picture the service finds is none never becomes a sticker.
  service->clear_requests();
  // The name says PNG but the bytes lack the signature. The client looks at the name only, so the
  // upload goes through and the service's check refuses it before a sticker is requested.
  EXPECT_EQ(code(upload(pack, "b.png", std::string(100, 'x'))), "photo.type_invalid");
  EXPECT_TRUE(bodies_to("POST", "v1/sticker-packs/" + pack + "/stickers").empty());
}

}  // namespace
}  // namespace murmelo::core::test
