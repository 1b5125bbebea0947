// The canonical writer byte for byte, and what the tolerant reader makes of
// other encodings: read, then refused by the canonical comparison, or refused
// by the reading itself with the failure's kind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures.h"
#include "payload/padding.h"

namespace murmelo::e2e::payload::test {
namespace {

// A short text string item (under 24 bytes) in hexadecimal.
std::string ts(std::string_view s) {
  // CBOR keeps the length of a short text string in its first byte: "at" gives 0x60 + 2 = 0x62,
  // then 61 74. From 24 bytes on the length needs bytes of its own (0x60 + 24 is 0x78, the head
  // with a one-byte length behind it), so a longer string here would give a wrong encoding without
  // any error. The trailing blank lets calls be joined directly.
  std::string out = fmt::format("{:02x}", 0x60 + s.size());
  for (unsigned char c : s) out += fmt::format(" {:02x}", c);
  return out + " ";
}

// The envelope of the worked examples: version 1, id 00..0f, at 1000, then "b".
std::string envelope() { return "a4 " + ts("v") + "01 " + ts("id") + "50 " + std::string(kIdHex) + " " + ts("at") + "19 03 e8 " + ts("b"); }
// A map of two entries, tag first, meant to follow envelope(), which stops after the "b" key with
// its value still to come. Unlike ts() it ends without a blank, so rows that append more bytes
// start them with one. The blanks serve the eye and the text searches; unhex() drops them.
std::string delete_body() { return "a2 " + ts("t") + ts("delete") + ts("target") + "50 " + std::string(kTargetHex); }

TEST(PayloadEncoding, WorkedExamplesByteForByte) {
  const Payload del = payload_of(Body::Delete{kTarget}, 1000);
  EXPECT_EQ(hex(encode_body(del)),
            "a4 61 76 01 62 69 64 50 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 62 61 74 19 03 e8 61 62 a2 61 "
            "74 66 64 65 6c 65 74 65 66 74 61 72 67 65 74 50 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f");
  // The envelope takes 32 bytes; the body adds 1 for a2, 2 for "t", 7 for "delete", 7 for "target"
  // and 17 for the id with its head, together 34.
  EXPECT_EQ(encode_body(del).size(), 66u);

  // The time -1 takes one byte (20) where 1000 takes three (19 03 e8), so the envelope shrinks to
  // 30 bytes and the 16 bytes of the body make 46. The empty reply and mentions leave no trace:
  // the body map counts two entries (a2).
  const Payload text = payload_of(Body::Text{"hi", {}, {}}, -1);
  EXPECT_EQ(hex(encode_body(text)),
            "a4 61 76 01 62 69 64 50 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 62 61 74 20 61 62 a2 61 74 64 "
            "74 65 78 74 64 74 65 78 74 62 68 69");
  EXPECT_EQ(encode_body(text).size(), 46u);

  // Matching bytes show what the writer does; going through the padding and back shows that the
  // reader accepts those same bytes and rebuilds an equal payload.
  for (const auto* p : {&del, &text}) {
    auto opened = decode_payload(padded(encode_body(*p)));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, *p);
  }
}

// CBOR stores a negative number as n = -1 - value, and n goes into the smallest head that holds
// it. Up to 23 it fits the first byte, so 23 is 17 but 24 is 18 18, and -25 with n = 24 is 38 18.
// The smallest int64 has n = 2^63 - 1, so it shares its eight bytes with the largest one and
// differs in the first byte, 3b against 1b.
TEST(PayloadEncoding, TimesTakeTheShortestHead) {
  const struct {
    std::int64_t at;
    std::string head;
  } cases[] = {
      {-1, "20"},
      {23, "17"},
      {24, "18 18"},
      {1000, "19 03 e8"},
      {-25, "38 18"},
      {1700000000000, "1b 00 00 01 8b cf e5 68 00"},
      {std::numeric_limits<std::int64_t>::min(), "3b 7f ff ff ff ff ff ff ff"},
      {std::numeric_limits<std::int64_t>::max(), "1b 7f ff ff ff ff ff ff ff"},
  };
  for (const auto& c : cases) {
    const Bytes out = encode_body(payload_of(Body::Delete{kTarget}, c.at));
    const std::string h = hex(out);
    // The "at" key in front and the "b" key behind pin the head from both sides. Searching for the
    // head alone could match elsewhere: 17, for one, is also a byte of the target id.
    const std::string want = "62 61 74 " + c.head + " 61 62";
    EXPECT_NE(h.find(want), std::string::npos) << c.at << ": " << h;
    auto opened = decode_payload(padded(out));
    ASSERT_TRUE(opened) << c.at;
    EXPECT_EQ(opened->at, c.at);
  }
}

// The body part of an encoding: everything after the "b" key.
std::string body_hex(const Payload& p) {
  // The cut at 32 holds for a time whose head takes three bytes, such as the default 1000: a4 is
  // 1, "v" with its value 3, "id" with its value 20, "at" with its value 6 and "b" 2. With the
  // time -1 the same cut would lose the first two bytes of the body.
  const Bytes out = encode_body(p);
  return hex(BytesView(out).subspan(32));
}

TEST(PayloadEncoding, OptionalFieldsAreLeftOutAndDefaultsWritten) {
  Body::Files f = files_of(1);
  // A caption set to "" is not the same as no caption: it is written as an entry and raises the
  // body map from three to four (a4). The checks look at the start and the end of the body and
  // leave out the file's own entries, which the file ref test covers.
  f.caption = "";
  const std::string with_empty_caption = body_hex(payload_of(std::move(f)));
  // files, caption "" (0x60), voice false (0xf4); no reply.
  EXPECT_TRUE(with_empty_caption.starts_with("a4 61 74 65 66 69 6c 65 73 65 66 69 6c 65 73 81 a6"))
      << with_empty_caption;
  EXPECT_TRUE(with_empty_caption.ends_with("67 63 61 70 74 69 6f 6e 60 65 76 6f 69 63 65 f4")) << with_empty_caption;

  // An empty list is still written, as 80, so the map counts t, files and voice (a3). Leaving out
  // empty values is not a general rule: it applies to the mentions of a text, but not to these
  // files.
  Body::Files none;
  EXPECT_EQ(body_hex(payload_of(std::move(none))), "a3 61 74 65 66 69 6c 65 73 65 66 69 6c 65 73 80 65 76 6f 69 63 65 f4");

  // With a reply and a mention the text body grows from a2 to a4. The zero position of the mention
  // is written out as 00, since its three fields are all present in the map (a3) whatever their
  // values.
  Body::Text text{"hi", kTarget, {Mention{id_from<UserId>(0x30), 0, 2}}};
  EXPECT_EQ(body_hex(payload_of(std::move(text))),
            "a4 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("reply") + "50 " + std::string(kTargetHex) + " " +
                ts("mentions") + "81 a3 " + ts("user") + "50 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f " + ts("at") +
                "00 " + ts("len") + "02");
}

TEST(PayloadEncoding, FileRefsWriteTheirEntriesInDeclaredOrder) {
  Bytes six;
  // With no optional field set the map has six entries (a6). The size 1234 is 0x04d2 and needs the
  // two-byte head 19, and byte strings of 32 are too long for a one-byte head, hence 58 20.
  write_file_ref(six, file("a", "b/c"));
  EXPECT_EQ(hex(six), "a6 " + ts("upload") + "50 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f " + ts("key") + "58 20 " +
                          hex(Bytes(32, 0x42)) + " " + ts("size") + "19 04 d2 " + ts("sha256") + "58 20 " +
                          hex(Bytes(32, 0x33)) + " " + ts("name") + ts("a") + ts("mime") + "63 62 2f 63");

  // Setting all five optional fields gives 6 + 5 = 11 entries, and 0xa0 + 11 is the 0xab expected
  // below. The width 65536 is the first that no longer fits two bytes, so it must come out as 1a
  // 00 01 00 00.
  FileRef all = file();
  all.width = 65536;
  all.height = 1;
  all.duration_ms = 5000;
  all.waveform = Bytes{1, 2, 3};
  all.thumb = OptionalBox<FileRef>(file("t.jpg", "image/jpeg"));
  Bytes eleven;
  write_file_ref(eleven, all);
  EXPECT_EQ(eleven[0], 0xab);
  const std::string h = hex(eleven);
  // find() returns the first match. The thumbnail has a "mime" key too, but it is written last, so
  // the match is the outer file's key. This relies on thumb staying at the end.
  const auto at = [&](std::string_view key) { return h.find(ts(key)); };
  EXPECT_LT(at("mime"), at("width"));
  EXPECT_LT(at("width"), at("height"));
  EXPECT_LT(at("height"), at("duration_ms"));
  EXPECT_LT(at("duration_ms"), at("waveform"));
  EXPECT_LT(at("waveform"), at("thumb"));
  EXPECT_NE(h.find(ts("width") + "1a 00 01 00 00"), std::string::npos);
  // The value of thumb is a complete file ref in its own right, with its own count of six because
  // no optional field is set in it.
  EXPECT_NE(h.find(ts("thumb") + "a6"), std::string::npos);
}

// Every variant with every optional field comes back as it went.
TEST(PayloadEncoding, EveryVariantRoundTrips) {
  FileRef voice = file("memo.ogg", "audio/ogg");
  voice.duration_ms = 4200;
  voice.waveform = Bytes{0, 10, 255};
  FileRef photo = file("p.jpg", "image/jpeg");
  photo.width = 800;
  photo.height = 600;
  photo.thumb = OptionalBox<FileRef>(file("p-thumb.jpg", "image/jpeg"));
  Body::Files album;
  album.files.push_back(std::move(photo));
  album.files.push_back(file());
  album.caption = "two files";
  album.reply = kTarget;
  Body::Files voice_note;
  voice_note.files.push_back(std::move(voice));
  voice_note.voice = true;
  Body::LinkPreview full = preview();
  full.description = "about it";
  full.site = "Example";
  full.image = Bytes{0xff, 0xd8, 0xff, 0xe0};
  full.width = 640;
  full.height = 480;

  std::vector<Payload> all;
  // The text mixes characters of one, two and four UTF-8 bytes, so a length counted in characters
  // instead of bytes would not come back intact.
  all.push_back(payload_of(Body::Text{"héllo 👋", kTarget, {Mention{id_from<UserId>(0x30), 0, 5}}}));
  all.push_back(payload_of(std::move(album)));
  all.push_back(payload_of(std::move(voice_note)));
  all.push_back(payload_of(Body::Edit{kTarget, "fixed"}));
  all.push_back(payload_of(Body::Delete{kTarget}));
  all.push_back(payload_of(Body::React{kTarget, "👍", false}));
  all.push_back(payload_of(Body::Poll{"Lunch?", {"Yes", "No", "Later"}, true}));
  all.push_back(payload_of(Body::Vote{kTarget, {0, 2}}));
  // A vote without choices must survive as an empty list, next to the vote with two choices above.
  all.push_back(payload_of(Body::Vote{kTarget, {}}));
  all.push_back(payload_of(std::move(full)));
  all.push_back(payload_of(preview()));
  // Each payload has to pass the whole of decode_payload, not just the reading, so the samples
  // must also be valid in content. The index in the messages tells which alternative of the
  // variant failed, as the payloads carry no names.
  for (const auto& p : all) {
    auto opened = decode_payload(padded(encode_body(p)));
    ASSERT_TRUE(opened) << p.b.value.index() << ": " << opened.error().message();
    EXPECT_EQ(*opened, p) << p.b.value.index();
  }
}

// The name becomes part of the gtest name, so it has to be unique within its suite and free of
// blanks and punctuation.
struct Refused {
  const char* name;
  std::string encoding;  // hexadecimal, padded before opening
  std::string detail;    // the detail text, or a part of it
};

// One test body serves the three tables below; gtest runs it once for each row, so a new refusal
// needs just a new row.
class RefusedEncodings : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedEncodings, FailWithTheirReason) {
  const auto& c = GetParam();
  // A payload that opens gives "ok", which contains none of the expected details, so a row that is
  // accepted by mistake fails and prints "got: ok". Searching for a part lets rows leave out
  // positions and other variable text.
  const std::string got = detail_of(open_hex(c.encoding));
  EXPECT_NE(got.find(c.detail), std::string::npos) << "got: " << got;
}

// Rows with this detail pin two things: the reader tolerates the form, and the payload is refused
// all the same. LongHead spells v as 18 01 where the writer gives 01, and NullReply writes f6 for
// a reply the writer would leave out. If the reader became stricter and failed on such a form
// itself, the detail would change and the row would fail. The depth test compares for equality, so
// this is the complete text.
const std::string kCanon = "not in canonical form";
// The "id" entry by itself, with a trailing blank, for rows that change its neighbours or the
// order of the keys. BigNumberAt, for example, puts the time 1000 behind it as c2 42 03 e8, a
// tagged byte string, and NegativeZeroTimeHead spells -1 as 39 00 00 where the writer gives 20.
const std::string id_entry = ts("id") + "50 " + std::string(kIdHex) + " ";

// Encodings the reader takes and the canonical comparison refuses.
INSTANTIATE_TEST_SUITE_P(
    NotCanonical, RefusedEncodings,
    ::testing::Values(
        Refused{"KeysReordered", "a4 " + id_entry + ts("v") + "01 " + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"KeyAsByteString", "a4 41 76 01 " + id_entry + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"LongHead", "a4 " + ts("v") + "18 01 " + id_entry + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"IndefiniteTopMap", "bf" + envelope().substr(2) + delete_body() + " ff", kCanon},
        Refused{"IndefiniteBodyMap", envelope() + "bf " + ts("t") + ts("delete") + ts("target") + "50 " +
                                         std::string(kTargetHex) + " ff", kCanon},
        Refused{"IndefiniteId", "a4 " + ts("v") + "01 " + ts("id") + "5f 48 00 01 02 03 04 05 06 07 48 08 09 0a 0b 0c 0d 0e 0f ff " +
                                    ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"TagBeforeTheMap", "d8 37 " + envelope() + delete_body(), kCanon},
        Refused{"TagBeforeAKey", "a4 c0 " + ts("v") + "01 " + id_entry + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"TagBeforeV", "a4 " + ts("v") + "c1 01 " + id_entry + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"BigNumberV", "a4 " + ts("v") + "c2 41 01 " + id_entry + ts("at") + "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"TagBeforeId", "a4 " + ts("v") + "01 " + ts("id") + "d8 25 50 " + std::string(kIdHex) + " " + ts("at") +
                                   "19 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"BigNumberAt", "a4 " + ts("v") + "01 " + id_entry + ts("at") + "c2 42 03 e8 " + ts("b") + delete_body(), kCanon},
        Refused{"ExtraKey", "a5 " + envelope().substr(3) + delete_body() + " " + ts("x") + "00", kCanon},
        Refused{"ExtraBodyKey", envelope() + "a3 " + ts("t") + ts("delete") + ts("target") + "50 " + std::string(kTargetHex) +
                                    " " + ts("x") + "f6", kCanon},
        Refused{"BodyAsArray", envelope() + "82 " + ts("delete") + "50 " + std::string(kTargetHex), kCanon},
        Refused{"TagValueAsBytes", envelope() + "a3 " + ts("t") + "44 76 6f 74 65 " + ts("target") + "50 " +
                                       std::string(kTargetHex) + " " + ts("choices") + "80", kCanon},
        Refused{"TagAfterFields", envelope() + "a2 " + ts("target") + "50 " + std::string(kTargetHex) + " " + ts("t") + ts("delete"),
                kCanon},
        Refused{"EmptyMentions", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("mentions") + "80", kCanon},
        Refused{"NullReply", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("reply") + "f6", kCanon},
        Refused{"LongTextHead", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "78 02 68 69", kCanon},
        Refused{"TextAsBytes", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "42 68 69", kCanon},
        Refused{"ItemAfterTheMap", envelope() + delete_body() + " 00", kCanon},
        Refused{"NegativeZeroTimeHead", "a4 " + ts("v") + "01 " + id_entry + ts("at") + "39 00 00 " + ts("b") + delete_body(), kCanon}),
    [](const auto& i) { return std::string(i.param.name); });

// A FileRef and a Mention in their other forms: arrays and field numbers.
std::string files_body(const std::string& file_item, bool voice_entry = true) {
  // The head has to agree with the entries: t, files and voice make a3, and without voice it is
  // a2. The list head is fixed at 81, so file_item must be exactly one complete item. Leaving out
  // voice is still readable, but the writer always states it, which is why FilesWithoutVoice fails
  // the comparison.
  return std::string(voice_entry ? "a3 " : "a2 ") + ts("t") + ts("files") + ts("files") + "81 " + file_item +
         (voice_entry ? ts("voice") + "f4" : "");
}
// The values of file() in declared order and without keys, for the array form. They are six items,
// so the caller puts 86 in front; the ids, sizes and names must stay in step with the fixture.
std::string file_fields() {
  return "50 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 58 20 " + hex(Bytes(32, 0x42)) + " 19 04 d2 58 20 " +
         hex(Bytes(32, 0x33)) + " " + ts("report.pdf") + ts("application/pdf");
}
// The same file as a map. The caller passes the head, which must count the extra entries: a6 for
// none, a7 for one. An extra that is a key without its value leaves the map open, and the next
// item appended becomes that value; the nested thumbnails below are built this way.
std::string file_map(const std::string& extra_count, const std::string& extra = "") {
  return extra_count + " " + ts("upload") + "50 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f " + ts("key") + "58 20 " +
         hex(Bytes(32, 0x42)) + " " + ts("size") + "19 04 d2 " + ts("sha256") + "58 20 " + hex(Bytes(32, 0x33)) + " " +
         ts("name") + ts("report.pdf") + ts("mime") + ts("application/pdf") + extra;
}

// A file ref has eleven fields, the last five optional. An array of six is therefore read and
// fails the comparison, while five items, or twelve (six values, five nulls and one more), have an
// invalid length. FileRefMissingMime calls file_map with an empty head, drops the leading blank
// and cuts at the last "mime" key, which leaves five entries for a5. The values 1b 00 00 00 01 00
// 00 00 00 are 2^32, one more than 32 bits hold, and 21 is -2.
INSTANTIATE_TEST_SUITE_P(
    RecordForms, RefusedEncodings,
    ::testing::Values(
        Refused{"FileRefAsArray", envelope() + files_body("86 " + file_fields()), kCanon},
        Refused{"FileRefWithNullWidth", envelope() + files_body(file_map("a7", ts("width") + "f6")), kCanon},
        Refused{"FileRefByNumbers", envelope() + files_body("a6 00 50 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 01 58 20 " +
                                                            hex(Bytes(32, 0x42)) + " 02 19 04 d2 03 58 20 " +
                                                            hex(Bytes(32, 0x33)) + " 04 " + ts("report.pdf") + "05 " +
                                                            ts("application/pdf")), kCanon},
        Refused{"FilesWithoutVoice", envelope() + files_body(file_map("a6"), false), kCanon},
        Refused{"MentionAsArray", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("mentions") +
                                      "81 83 50 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 00 02", kCanon},
        Refused{"FileRefArrayTooShort", envelope() + files_body("85 " + file_fields().substr(0, file_fields().rfind(ts("application/pdf")))),
                "invalid length"},
        Refused{"FileRefArrayTooLong", envelope() + files_body("8c " + file_fields() + " f6 f6 f6 f6 f6 00"), "invalid length"},
        Refused{"FileRefMissingMime", envelope() + files_body("a5 " + file_map("").substr(1, file_map("").rfind(ts("mime")) - 1)),
                "missing field `mime`"},
        Refused{"FileRefWidthBeyondU32", envelope() + files_body(file_map("a7", ts("width") + "1b 00 00 00 01 00 00 00 00")),
                "invalid value"},
        Refused{"FileRefKey31Bytes", envelope() + files_body("a6 " + ts("upload") + "50 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f " +
                                                             ts("key") + "58 1f " + hex(Bytes(31, 0x42)) + " " + ts("size") +
                                                             "00 " + ts("sha256") + "58 20 " + hex(Bytes(32, 0x33)) + " " +
                                                             ts("name") + ts("a") + ts("mime") + ts("a/b")), "want 32 bytes"},
        Refused{"FileRefUploadAsText", envelope() + files_body("a6 " + ts("upload") + ts("upload-id") + ts("key") + "58 20 " +
                                                               hex(Bytes(32, 0x42)) + " " + ts("size") + "00 " + ts("sha256") +
                                                               "58 20 " + hex(Bytes(32, 0x33)) + " " + ts("name") + ts("a") +
                                                               ts("mime") + ts("a/b")), "want 16 bytes"},
        Refused{"MentionAtBeyondU32", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("mentions") +
                                          "81 a3 " + ts("user") + "50 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f " +
                                          ts("at") + "1b 00 00 00 01 00 00 00 00 " + ts("len") + "02", "invalid value"},
        Refused{"MentionNegativeLen", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("mentions") +
                                          "81 a3 " + ts("user") + "50 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f " +
                                          ts("at") + "00 " + ts("len") + "21", "invalid value"}),
    [](const auto& i) { return std::string(i.param.name); });

// Supplies the envelope, the body head and the "t" key, so entries must begin with the value of
// the tag. It serves other variants too: count is t plus the remaining entries, so a vote with
// target and choices passes a3 and a preview with target, url and width passes a4.
std::string text_body_with(const std::string& entries, const std::string& count = "a2") {
  return envelope() + count + " " + ts("t") + entries;
}

// Encodings the reading refuses, each with the kind of its failure.
INSTANTIATE_TEST_SUITE_P(
    ReadingFailures, RefusedEncodings,
    ::testing::Values(
        Refused{"IdOf15Bytes", "a4 " + ts("v") + "01 " + ts("id") + "4f " + std::string(kIdHex).substr(0, 44) + " " + ts("at") +
                                   "00 " + ts("b") + delete_body(), "want 16 bytes"},
        Refused{"IdOf17Bytes", "a4 " + ts("v") + "01 " + ts("id") + "51 " + std::string(kIdHex) + " 10 " + ts("at") + "00 " +
                                   ts("b") + delete_body(), "want 16 bytes"},
        Refused{"TargetOf15Bytes", envelope() + "a2 " + ts("t") + ts("delete") + ts("target") + "4f " +
                                       std::string(kTargetHex).substr(0, 44), "want 16 bytes"},
        Refused{"TagInsideTheBody", envelope() + "a2 " + ts("t") + ts("delete") + ts("target") + "d8 40 50 " +
                                        std::string(kTargetHex), "a tag inside the body"},
        Refused{"TagBeforeTheBody", envelope() + "c0 " + delete_body(), "a tag inside the body"},
        Refused{"CapitalTag", text_body_with(ts("Text") + ts("text") + ts("hi")), "unknown variant"},
        Refused{"HyphenTag", text_body_with(ts("link-preview") + ts("target") + "50 " + std::string(kTargetHex)), "unknown variant"},
        Refused{"TagOfWrongType", text_body_with("01 " + ts("text") + ts("hi")), "invalid type"},
        Refused{"NoTag", envelope() + "a1 " + ts("text") + ts("hi"), "missing field `t`"},
        Refused{"TwoTags", envelope() + "a3 " + ts("t") + ts("delete") + ts("t") + ts("delete") + ts("target") + "50 " +
                               std::string(kTargetHex), "duplicate field `t`"},
        Refused{"RepeatedBodyKey", envelope() + "a3 " + ts("t") + ts("text") + ts("text") + ts("hi") + ts("text") + ts("ho"),
                "duplicate field `text`"},
        Refused{"MissingText", envelope() + "a1 " + ts("t") + ts("text"), "missing field `text`"},
        Refused{"ShortBodyArray", envelope() + "81 " + ts("delete"), "invalid length"},
        Refused{"BodyNotAMap", envelope() + ts("delete"), "invalid type"},
        Refused{"TopNotAMap", "84 01 02 03 04", "expected map"},
        Refused{"TopKeyNotAString", "a4 01 01 " + id_entry + ts("at") + "00 " + ts("b") + delete_body(), "str or bytes"},
        Refused{"RepeatedV", "a5 " + ts("v") + "01 " + ts("v") + "01 " + id_entry + ts("at") + "00 " + ts("b") + delete_body(),
                "duplicate field `v`"},
        Refused{"MissingVAndId", "a2 " + ts("at") + "00 " + ts("b") + delete_body(), "missing field `v`"},
        Refused{"MissingB", "a3 " + ts("v") + "01 " + id_entry + ts("at") + "00", "missing field `b`"},
        Refused{"NegativeV", "a4 " + ts("v") + "20 " + id_entry + ts("at") + "00 " + ts("b") + delete_body(), "negative"},
        Refused{"VBeyondU8", "a4 " + ts("v") + "19 01 00 " + id_entry + ts("at") + "00 " + ts("b") + delete_body(), "beyond u8"},
        Refused{"AtBeyondI64", "a4 " + ts("v") + "01 " + id_entry + ts("at") + "1b 80 00 00 00 00 00 00 00 " + ts("b") + delete_body(),
                "signed 64-bit"},
        Refused{"AtBigNumberBeyondI64", "a4 " + ts("v") + "01 " + id_entry + ts("at") + "c3 49 01 00 00 00 00 00 00 00 00 " + ts("b") +
                                            delete_body(), "signed 64-bit"},
        Refused{"ChoicesAsBytes", text_body_with(ts("vote") + ts("target") + "50 " + std::string(kTargetHex) + " " + ts("choices") +
                                                     "42 00 01", "a3"), "invalid type"},
        Refused{"ChoiceOf256", text_body_with(ts("vote") + ts("target") + "50 " + std::string(kTargetHex) + " " + ts("choices") +
                                                  "81 19 01 00", "a3"), "invalid value"},
        Refused{"PreviewWidth65536", text_body_with(ts("link_preview") + ts("target") + "50 " + std::string(kTargetHex) + " " +
                                                        ts("url") + ts("https://a.b") + ts("width") + "1a 00 01 00 00", "a4"),
                "invalid value"},
        Refused{"OnAsInteger", text_body_with(ts("react") + ts("target") + "50 " + std::string(kTargetHex) + " " + ts("emoji") +
                                                  ts("x") + ts("on") + "01", "a4"), "invalid type"},
        Refused{"EndOfData", "a4 " + ts("v") + "01 " + ts("id") + "50 00 01", "unexpected end of data"},
        Refused{"EmptyEncoding", "", "unexpected end of data"},
        Refused{"TextNotUtf8", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "62 c3 28", "syntax error at byte"},
        Refused{"SurrogateInText", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "63 ed a0 80", "syntax error at byte"},
        Refused{"ReservedHead", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "1c", "syntax error at byte 45"},
        Refused{"StrayBreak", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "ff", "syntax error"},
        Refused{"HugeLength", envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "7b ff ff ff ff ff ff ff f0", "end of data"},
        Refused{"HugeCount", "a5 " + envelope().substr(3) + delete_body() + " " + ts("x") + "9b ff ff ff ff ff ff ff ff",
                "end of data"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(PayloadReading, HostileDepthStopsAtTheBudget) {
  // 300 nested arrays under an unknown key, and under a body key: both refused
  // without exhausting the stack; 200 levels read (and fail the comparison).
  const auto nested = [](std::size_t depth) {
    // nested(2) is "81 81 00": arrays of one item each, around a zero.
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "81 ";
    return s + "00";
  };
  // substr(3) cuts off "a4 ", and a5 takes its place because "x" is a fifth entry. The string ends
  // after that key, so what is appended becomes its value.
  const std::string top = "a5 " + envelope().substr(3) + delete_body() + " " + ts("x");
  EXPECT_EQ(detail_of(open_hex(top + nested(300))), "nesting deeper than 256 levels");
  EXPECT_EQ(detail_of(open_hex(top + nested(200))), kCanon);
  // Here the body map counts t, target and the unknown "x" (a3), and the nested value again comes
  // last.
  const std::string body = envelope() + "a3 " + ts("t") + ts("delete") + ts("target") + "50 " + std::string(kTargetHex) + " " + ts("x");
  EXPECT_EQ(detail_of(open_hex(body + nested(300))), "nesting deeper than 256 levels");
  // Far past any stack: 20000 levels of indefinite arrays.
  std::string deep = top;
  // 9f opens an array without a count, and none of them is ever closed. Without the depth limit
  // the data would simply run out, so the exact text shows that the limit is met before the end is
  // reached.
  for (int i = 0; i < 20000; ++i) deep += "9f ";
  EXPECT_EQ(detail_of(decode_payload(padded(unhex(deep)))), "nesting deeper than 256 levels");
  // Thumbnails nested past the budget are refused by the reading too.
  std::string thumbs;
  // Each round ends on an open "thumb" key, so the next map nests inside it and the a6 map closes
  // the chain. Since thumb is the last entry, all the maps end there together and the "voice"
  // entry of files_body() belongs to the body again.
  for (int i = 0; i < 300; ++i) thumbs += file_map("a7", ts("thumb"));
  EXPECT_EQ(detail_of(open_hex(envelope() + files_body(thumbs + file_map("a6")))), "nesting deeper than 256 levels");
}

// Skipping an unknown key's value: an indefinite map holds pairs, so a break where a
// value must come is not well formed; the unassigned simple values are well formed and
// skipped, and the body, whose rules take none, refuses one.
TEST(PayloadReading, SkippedValuesAreCheckedAsWellFormedCbor) {
  const std::string top = "a5 " + envelope().substr(3) + delete_body() + " " + ts("x");
  // In "81 bf 00 bf ff 00 ff" the inner empty map is the value of the first key, so the break
  // after the second 00 comes where a value is due; the check has to keep its place in the outer
  // map across the inner one. Simple values from 32 on take two bytes, so f8 20 is well formed
  // while f8 1f is not, and a lone f8 lacks its second byte. Well-formed values are skipped and
  // then fail the comparison, because the writer has no "x".
  const std::pair<std::string, std::string> cases[] = {
      {"bf 00 ff", "a map ends after a key"},
      {"bf 00 00 00 ff", "a map ends after a key"},
      {"81 bf 00 bf ff 00 ff", "a map ends after a key"},
      {"bf 00 00 ff", kCanon},
      {"bf 00 bf 00 00 ff ff", kCanon},
      {"f0", kCanon},
      {"f3", kCanon},
      {"f8 20", kCanon},
      {"f8 ff", kCanon},
      {"82 e0 f8 80", kCanon},
      {"f8 1f", "syntax error"},
      {"f8", "unexpected end of data"},
  };
  for (const auto& [value, detail] : cases) {
    const std::string got = detail_of(open_hex(top + value));
    EXPECT_NE(got.find(detail), std::string::npos) << value << ": " << got;
  }
  const std::string in_body = envelope() + "a2 " + ts("t") + ts("text") + ts("text") + "f0";
  // Offsets count from zero: the envelope fills 0 to 31, a2 is 32, "t" ends at 34, the tag "text"
  // at 39 and the key "text" at 44, so the value starts at 45. ReservedHead above expects the same
  // position.
  EXPECT_EQ(detail_of(open_hex(in_body)), "an unassigned simple value inside the body at byte 45");
}

TEST(PayloadReading, AThumbnailOfAThumbnailReadsAndIsRefusedByValidation) {
  FileRef inner = file("t2.jpg", "image/jpeg");
  FileRef thumb = file("t1.jpg", "image/jpeg");
  // The writer accepts this nesting and its output is canonical, so neither the reading nor the
  // comparison can be what refuses it. Expecting the exact detail shows that the refusal comes
  // from the validation of the content.
  thumb.thumb = OptionalBox<FileRef>(std::move(inner));
  Body::Files b;
  b.files.push_back(file());
  b.files.back().thumb = OptionalBox<FileRef>(std::move(thumb));
  const Payload p = payload_of(std::move(b));
  EXPECT_EQ(detail_of(decode_payload(padded(encode_body(p)))), "a preview has a preview");
}

TEST(PayloadReading, A0x80InsideTheEncodingIsNotTheMarker) {
  // The id holds 0x80; only the last non-zero byte is the marker.
  Payload p = payload_of(Body::Delete{kTarget});
  // The id covers bytes 8 to 23 of the encoding. A search for the marker from the front would cut
  // at byte 8; from the back it passes the zeros and meets the real marker, right after the
  // target's last byte 1f.
  p.id.bytes.fill(0x80);
  Bytes out = encode_body(p);
  auto opened = decode_payload(padded(out));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->id, p.id);
}

}  // namespace
}  // namespace murmelo::e2e::payload::test
