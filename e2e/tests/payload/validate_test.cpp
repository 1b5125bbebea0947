// The structural limits, one table: each case changes a valid payload and names
// the detail text it must give ("ok" when it passes).
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "payload/validate.h"

namespace murmelo::e2e::payload::test {
namespace {

// n counts copies, not bytes: 8000 copies of a four-byte character make 32000 bytes but 8000
// characters.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Only the first three bytes look like a JPEG, and the rest are zero; the accepted cases show that
// validation asks for no more than this start. The std::min keeps the copy inside b when n is
// below 3.
Bytes jpeg(std::size_t n) {
  Bytes b(n, 0);
  const std::uint8_t soi[] = {0xff, 0xd8, 0xff};
  std::copy(soi, soi + std::min<std::size_t>(3, n), b.begin());
  return b;
}

// Drops the title, so the image is all the content left; the "ok" cases therefore also show that
// an image alone is enough for a preview. An empty w or h leaves that size out.
Body::LinkPreview with_image(std::size_t bytes, std::optional<std::uint16_t> w, std::optional<std::uint16_t> h) {
  Body::LinkPreview p = preview();
  p.title.reset();
  p.image = jpeg(bytes);
  p.width = w;
  p.height = h;
  return p;
}

Body::LinkPreview with_url(std::string url) {
  Body::LinkPreview p = preview();
  p.url = std::move(url);
  return p;
}

Body::LinkPreview with_title(std::string title) {
  Body::LinkPreview p = preview();
  p.title = std::move(title);
  return p;
}

// Runs the change at once on the single file of an otherwise valid body, so a failing case fails
// for that change alone.
Body::Files with_file(const std::function<void(FileRef&)>& change) {
  Body::Files b = files_of(1);
  change(b.files[0]);
  return b;
}

// at and len count characters, not bytes. "hé @al" has 6 characters in 7 bytes: 3 + 3 reaches the
// end and passes, while 3 + 4 = 7 is refused, though it would fit if bytes were counted.
Body::Text text_with_mention(std::string text, std::uint32_t at, std::uint32_t len) {
  return Body::Text{std::move(text), {}, {Mention{id_from<UserId>(0x30), at, len}}};
}

// The unnamed namespace keeps this type apart from the Case of references_test.cpp, which has
// other members under the same name.
struct Case {
  const char* name;
  std::function<Body::Variant()> body;
  std::string detail;
};

class Limits : public ::testing::TestWithParam<Case> {};

TEST_P(Limits, GiveTheirText) {
  const auto& c = GetParam();
  const Payload p = payload_of(c.body());
  // Calls the validation directly, without encoding or padding, so the size of a bucket plays no
  // part in these limits.
  const auto r = validate_body(p);
  EXPECT_EQ(detail_of(r), c.detail);
  if (!r) {
    EXPECT_EQ(r.error().message(), "malformed payload: " + c.detail);
  }
}

// Several rules share one text: kVote covers order, repeats, range and count. A row that expects
// it shows that the body is refused, not which rule did it.
const std::string kText = "text empty or too long";
const std::string kFiles = "wrong number of files";
const std::string kVote = "bad poll choices";
const std::string kLink = "bad preview link";
const std::string kPreviewText = "bad preview text";
const std::string kImage = "bad preview image";

// The limit counts characters, and spaces at the ends count as well: 1 + 7999 + 1 is 8001 and
// fails. A text of nothing but white space is blank, including the Unicode spaces U+3000, U+00A0
// and U+2028. In the overflow row, 0xffffffff + 2 would wrap to 1 in 32 bits and seem to lie
// inside "hi", so the end of a mention must be compared without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Texts, Limits,
    ::testing::Values(
        Case{"Text8000", [] { return Body::Text{std::string(8000, 'a'), {}, {}}; }, "ok"},
        Case{"Text8000FourByteChars", [] { return Body::Text{repeat("😀", 8000), {}, {}}; }, "ok"},
        Case{"Text8001", [] { return Body::Text{std::string(8001, 'a'), {}, {}}; }, kText},
        Case{"TextBlank", [] { return Body::Text{" \n\t\u3000\u00a0", {}, {}}; }, kText},
        Case{"TextEmpty", [] { return Body::Text{"", {}, {}}; }, kText},
        Case{"TextSpacesCount", [] { return Body::Text{" " + std::string(7999, 'a') + " ", {}, {}}; }, kText},
        Case{"TextSpacesAround", [] { return Body::Text{"  hi  ", {}, {}}; }, "ok"},
        Case{"EditBlank", [] { return Body::Edit{kTarget, "\u2028"}; }, kText},
        Case{"Edit8001", [] { return Body::Edit{kTarget, std::string(8001, 'e')}; }, kText},
        Case{"MentionInside", [] { return text_with_mention("hé @al", 3, 3); }, "ok"},
        Case{"MentionPastTheText", [] { return text_with_mention("hé @al", 3, 4); }, "a mention outside the text"},
        Case{"MentionOffsetsOverflow", [] { return text_with_mention("hi", 0xffffffffu, 2); }, "a mention outside the text"}),
    [](const auto& i) { return std::string(i.param.name); });

// A voice file must stand alone, while up to ten others can go together. Unlike a text, a caption
// may be empty. A file may have a thumb, but that thumb may not have its own, and the type of a
// thumb is checked like that of its file. The size limit includes kMaxFileBytes itself.
INSTANTIATE_TEST_SUITE_P(
    Files, Limits,
    ::testing::Values(
        Case{"OneVoice", [] { return files_of(1, true); }, "ok"},
        Case{"TwoVoice", [] { return files_of(2, true); }, kFiles},
        Case{"Ten", [] { return files_of(10); }, "ok"},
        Case{"Eleven", [] { return files_of(11); }, kFiles},
        Case{"None", [] { return files_of(0); }, kFiles},
        Case{"Caption8000", [] { auto b = files_of(1); b.caption = std::string(8000, 'c'); return b; }, "ok"},
        Case{"Caption8001", [] { auto b = files_of(1); b.caption = std::string(8001, 'c'); return b; }, "caption too long"},
        Case{"CaptionEmpty", [] { auto b = files_of(1); b.caption = ""; return b; }, "ok"},
        Case{"Thumb", [] { return with_file([](FileRef& f) { f.thumb = OptionalBox<FileRef>(file("t.jpg", "image/jpeg")); }); }, "ok"},
        Case{"ThumbOfThumb", [] {
               // Builds two levels from the inside out: the inner file gets its thumb before it is
               // moved into the outer one.
               return with_file([](FileRef& f) {
                 FileRef inner = file("t.jpg", "image/jpeg");
                 inner.thumb = OptionalBox<FileRef>(file());
                 f.thumb = OptionalBox<FileRef>(std::move(inner));
               });
             }, "a preview has a preview"},
        Case{"MimeWithParameters", [] { return with_file([](FileRef& f) { f.mime = "text/plain; charset=utf-8"; }); }, "ok"},
        Case{"MimeVendor", [] { return with_file([](FileRef& f) { f.mime = "application/vnd.oasis.opendocument.text"; }); }, "ok"},
        Case{"MimeEmpty", [] { return with_file([](FileRef& f) { f.mime = ""; }); }, "bad file type"},
        Case{"MimeNoSubtype", [] { return with_file([](FileRef& f) { f.mime = "image"; }); }, "bad file type"},
        Case{"MimeLineBreak", [] { return with_file([](FileRef& f) { f.mime = "image/png\r\nX: y"; }); }, "bad file type"},
        Case{"MimeTooLong", [] { return with_file([](FileRef& f) { f.mime = "a/" + std::string(254, 'b'); }); }, "bad file type"},
        Case{"MimeOfAThumb", [] {
               return with_file([](FileRef& f) { f.thumb = OptionalBox<FileRef>(file("t", "image/<script>")); });
             }, "bad file type"},
        Case{"SizeAtTheLimit", [] { return with_file([](FileRef& f) { f.size = kMaxFileBytes; }); }, "ok"},
        Case{"SizePastTheLimit", [] { return with_file([](FileRef& f) { f.size = kMaxFileBytes + 1; }); }, "file too large"}),
    [](const auto& i) { return std::string(i.param.name); });

// The emoji limit counts bytes, unlike the text limits: 16 * 4 = 64 passes and one more letter
// fails. The number of options is checked before their text, so thirteen empty ones report the
// number. Options are compared trimmed and case-folded: lowering ΣΑΣ letter by letter gives σασ,
// which would miss σας. Choices run from 0 to 11 and must strictly increase, so thirteen can never
// be valid. Whether the poll has the chosen option is decided by check_payload_references, since a
// vote alone does not tell.
INSTANTIATE_TEST_SUITE_P(
    ReactionsPollsVotes, Limits,
    ::testing::Values(
        Case{"Emoji64Bytes", [] { return Body::React{kTarget, repeat("👍", 16), true}; }, "ok"},
        Case{"Emoji65Bytes", [] { return Body::React{kTarget, repeat("👍", 16) + "a", true}; }, "bad emoji"},
        Case{"EmojiEmpty", [] { return Body::React{kTarget, "", false}; }, "bad emoji"},
        Case{"Poll", [] { return Body::Poll{"Lunch?", {"Yes", "No"}, false}; }, "ok"},
        Case{"QuestionBlank", [] { return Body::Poll{"  ", {"Yes", "No"}, false}; }, "poll question empty or too long"},
        Case{"Question301", [] { return Body::Poll{std::string(301, 'q'), {"Yes", "No"}, false}; },
             "poll question empty or too long"},
        Case{"OneOption", [] { return Body::Poll{"Q", {"Yes"}, false}; }, "wrong number of poll options"},
        Case{"ThirteenOptionsBeforeTheirText", [] { return Body::Poll{"Q", std::vector<std::string>(13, ""), false}; },
             "wrong number of poll options"},
        Case{"OptionBlank", [] { return Body::Poll{"Q", {"Yes", "\t"}, false}; }, "poll option empty or too long"},
        Case{"Option101", [] { return Body::Poll{"Q", {"Yes", std::string(101, 'o')}, false}; }, "poll option empty or too long"},
        Case{"OptionsDifferInCaseAndSpace", [] { return Body::Poll{"Q", {"Yes", " yES ", "No"}, false}; },
             "the same poll option twice"},
        Case{"OptionsDifferInFullCase", [] { return Body::Poll{"Q", {"ΣΑΣ", "σας"}, false}; }, "the same poll option twice"},
        Case{"OptionsDifferByPunctuation", [] { return Body::Poll{"Q", {"Yes", "Yes!"}, false}; }, "ok"},
        Case{"Choices", [] { return Body::Vote{kTarget, {0, 2, 11}}; }, "ok"},
        Case{"ChoicesEmpty", [] { return Body::Vote{kTarget, {}}; }, "ok"},
        Case{"ChoicesDescending", [] { return Body::Vote{kTarget, {2, 0}}; }, kVote},
        Case{"ChoicesRepeated", [] { return Body::Vote{kTarget, {1, 1}}; }, kVote},
        Case{"Choice12", [] { return Body::Vote{kTarget, {12}}; }, kVote},
        Case{"ThirteenChoices", [] { return Body::Vote{kTarget, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}}; }, kVote}),
    [](const auto& i) { return std::string(i.param.name); });

// The scheme is compared exactly, in lower case, and nothing needs to follow it. The 2048 limit
// includes it: 8 + 2040 passes and 8 + 2041 does not. A leading space counts towards a line's
// length, so 1 + 79 fills the 80 of a site. Direction controls such as U+202E are refused because
// they can reorder the text shown. An image needs both sizes, each from 1 to 1024, and sizes need
// an image. A site name alone does not count as content, but a description does.
INSTANTIATE_TEST_SUITE_P(
    LinkPreviews, Limits,
    ::testing::Values(
        Case{"Https", [] { return with_url("https://example.org/"); }, "ok"},
        Case{"HttpAlone", [] { return with_url("http://"); }, "ok"},
        Case{"CapitalScheme", [] { return with_url("HTTPS://example.org/"); }, kLink},
        Case{"OtherScheme", [] { return with_url("javascript:alert(1)"); }, kLink},
        Case{"Space", [] { return with_url("https://example.org/a b"); }, kLink},
        Case{"NoBreakSpace", [] { return with_url("https://example.org/a\u00a0b"); }, kLink},
        Case{"Tab", [] { return with_url("https://example.org/\t"); }, kLink},
        Case{"C1Control", [] { return with_url("https://example.org/\u0085"); }, kLink},
        Case{"Url2048", [] { return with_url("https://" + std::string(2040, 'a')); }, "ok"},
        Case{"Url2049", [] { return with_url("https://" + std::string(2041, 'a')); }, kLink},
        Case{"TitleLineBreak", [] { return with_title("a\nb"); }, kPreviewText},
        Case{"TitleOverride", [] { return with_title("abc\u202edef"); }, kPreviewText},
        Case{"TitleIsolate", [] { return with_title("abc\u2068def"); }, kPreviewText},
        Case{"TitleBlank", [] { return with_title("   "); }, kPreviewText},
        Case{"Title200", [] { return with_title(std::string(200, 't')); }, "ok"},
        Case{"Title201", [] { return with_title(std::string(201, 't')); }, kPreviewText},
        Case{"Description301", [] { auto p = preview(); p.description = std::string(301, 'd'); return p; }, kPreviewText},
        Case{"Site80WithLeadingSpace", [] { auto p = preview(); p.site = " " + std::string(79, 's'); return p; }, "ok"},
        Case{"Site81", [] { auto p = preview(); p.site = std::string(81, 's'); return p; }, kPreviewText},
        Case{"ImageAtTheLimits", [] { return with_image(26624, 1024, 1024); }, "ok"},
        Case{"ImageOf3Bytes", [] { return with_image(3, 1, 1); }, "ok"},
        Case{"ImageTooLarge", [] { return with_image(26625, 10, 10); }, kImage},
        Case{"ImageNotJpeg", [] {
               // Keeps the valid sizes and replaces only the bytes, so the refusal comes from how
               // the image starts.
               auto p = with_image(100, 10, 10);
               p.image = Bytes{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
               return p;
             }, kImage},
        Case{"ImageWidth0", [] { return with_image(100, 0, 10); }, kImage},
        Case{"ImageHeight1025", [] { return with_image(100, 10, 1025); }, kImage},
        Case{"ImageWithoutHeight", [] { return with_image(100, 10, std::nullopt); }, kImage},
        Case{"SizesWithoutImage", [] { auto p = preview(); p.width = 10; p.height = 10; return p; }, kImage},
        Case{"OnlySite", [] { auto p = preview(); p.title.reset(); p.site = "Example"; return p; }, "an empty preview"},
        Case{"OnlyDescription", [] { auto p = preview(); p.title.reset(); p.description = "d"; return p; }, "ok"}),
    [](const auto& i) { return std::string(i.param.name); });

// The text is empty as well, so the payload breaks two rules and the result shows which is looked
// at first.
TEST(Validation, TheVersionIsCheckedFirst) {
  Payload p = payload_of(Body::Text{"", {}, {}});
  p.v = 0;
  EXPECT_EQ(detail_of(validate_body(p)), "unknown version");
}

// A line must not be blank, must not exceed the given number of characters, and must hold no
// control or direction characters. A no-break space is allowed inside a line, though a link may
// not contain one.
TEST(PlainLine, FollowsItsThreeRules) {
  EXPECT_FALSE(is_plain_line(80, "    "));
  EXPECT_TRUE(is_plain_line(80, std::string(80, 'x')));
  EXPECT_FALSE(is_plain_line(80, std::string(81, 'x')));
  EXPECT_FALSE(is_plain_line(80, "a\u202eb"));
  EXPECT_FALSE(is_plain_line(80, "a\tb"));
  EXPECT_FALSE(is_plain_line(80, "a\nb"));
  EXPECT_TRUE(is_plain_line(80, "a\u00a0b"));
  EXPECT_TRUE(is_plain_line(80, " " + std::string(78, 'x')));
  // Strictly increasing: an equal neighbour fails as a smaller one does. An empty list has no
  // neighbours and passes, which is what allows an empty vote.
  EXPECT_TRUE(choices_increasing(std::vector<std::uint8_t>{0, 2, 5}));
  EXPECT_FALSE(choices_increasing(std::vector<std::uint8_t>{2, 2}));
  EXPECT_FALSE(choices_increasing(std::vector<std::uint8_t>{3, 1}));
  EXPECT_TRUE(choices_increasing(std::vector<std::uint8_t>{}));
}

}  // namespace
}  // namespace murmelo::e2e::payload::test
