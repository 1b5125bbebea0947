// The link handshake (fixed-randomness known answers, both roles, tampering, wrong
// codes) and the sealed frames that follow it.

#include <gtest/gtest.h>

#include <string>

#include "crypto/hash.h"
#include "link/frames.h"
#include "link/handshake.h"
#include "text/ascii.h"

namespace murmelo::e2e::link {
namespace {

// Plays both computers of a link in one process, passing each message by hand from one side's
// function to the other's. The order is start_link, answer_link, finish_link, confirm_link, where
// the first and third belong to the new computer and the others to the old one. The pending state
// of each side is moved into its last step, so a test that needs another attempt starts a new
// handshake. Both sides end with a channel holding a send key, a receive key and a counter for
// each direction, and the frame tests seal on one channel and open on the other.
constexpr std::string_view kLink = "0b6f2c4e-7f3a-4d1e-9a55-1c2d3e4f5a6b";
constexpr std::string_view kUser = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kDevice = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

std::string hex(BytesView v) { return murmelo::text::hex_encode(v); }

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// The two ends of one finished link. What new_side seals only old_side can open, and the other way
// round, since their keys are crossed.
struct Linked {
  LinkChannel new_side;
  LinkChannel old_side;
};

// Runs the four steps and unwraps each result without checking, so it is meant for codes that
// agree once normalised. A test of a failing handshake calls the steps itself.
Linked link_with(std::string_view new_code, std::string_view old_code) {
  auto [start, start_msg] = *start_link(new_code, kLink, kUser, kDevice);
  auto [answer, answer_msg] = *answer_link(old_code, kLink, kUser, kDevice, start_msg);
  auto [channel, confirmation] = *finish_link(std::move(start), answer_msg);
  auto old_channel = confirm_link(std::move(answer), confirmation);
  EXPECT_TRUE(old_channel.has_value());
  // The moves are needed in both places: a name from a structured binding is not moved
  // automatically on return.
  return {std::move(channel), std::move(*old_channel)};
}

TEST(LinkCode, WrittenFormsNormaliseToTheSameDigits) {
  // Spaces, hyphens, tabs and line ends are dropped wherever they stand, including the no-break
  // space and the wide ideographic space U+3000, which take more than one byte in UTF-8.
  for (std::string_view typed : {"123456", "123 456", "123-456", " 12-34-56 ", "123\u00a0456", "123\u3000456",
                                 "\t123456\n"}) {
    auto code = normalize_link_code(typed);
    ASSERT_TRUE(code.has_value()) << typed;
    EXPECT_EQ(std::string(code->view().begin(), code->view().end()), "123456") << typed;
  }
  // Six Arabic-Indic digits are refused although Unicode counts them as digits; only ASCII 0 to 9
  // will do. The error is the same for each form and does not repeat what was typed.
  for (std::string_view typed : {"12345", "1234567", "12345a", "\u0661\u0662\u0663\u0664\u0665\u0666", ""}) {
    auto code = normalize_link_code(typed);
    ASSERT_FALSE(code.has_value()) << typed;
    EXPECT_EQ(code.error().message(), "link: a link code is 6 digits");
  }
}

TEST(LinkHandshake, KnownAnswersWithFixedRandomness) {
  const auto ids = link_context(kLink, kUser, kDevice);
  EXPECT_EQ(ids.id_a.size(), 36u);
  EXPECT_EQ(ids.id_b.size(), 36u);
  EXPECT_NE(ids.id_a, ids.id_b);

  // The _with variants take their 64 random bytes from the caller. With the two sides fixed to
  // different fills, the whole exchange can be repeated and compared byte for byte.
  auto started = start_link_with("123456", kLink, kUser, kDevice, filled(64, 0x11));
  ASSERT_TRUE(started);
  auto answered = answer_link_with("123456", kLink, kUser, kDevice, started->second, filled(64, 0x22));
  ASSERT_TRUE(answered);
  // Copies of the messages are kept because the comparisons below come after the states have been
  // moved on.
  const Bytes start_msg = started->second;
  const Bytes answer_msg = answered->second;
  auto finished = finish_link(std::move(started->first), answer_msg);
  ASSERT_TRUE(finished);
  auto confirmed = confirm_link(std::move(answered->first), finished->second);
  ASSERT_TRUE(confirmed);

  // The context is SHA-256 over the label and the three length-prefixed texts.
  EXPECT_EQ(hex(ids.context), "140cf8bfdd278440afdb5bbf49c6ca9ff096cea3fb49003d9ba53c9d95ba3e35");
  // These values fix the wire format and the key derivation. If one changes, a computer with the
  // new code can no longer link to one that still uses the old derivation.
  EXPECT_EQ(hex(start_msg), "014162cf71151df0b3dfdcab21acf4084b2535851dd14ec047b659b459abb4bd8a61");
  EXPECT_EQ(hex(answer_msg), "024271adac1601255e3e3ce18f3cba567f1163d3cc3c560ce3c31beda85816cc4ba3b3f7effe3bbc5be376a5165c136fd95237afc200219b59827b562519ac0da71b");
  EXPECT_EQ(hex(finished->second), "03160f2bf3076b35e2c1e04d40e8606af438c5ebe84baf706623443ced8a77617f");
  // The two directions have different keys, so a frame sent back to its sender does not decrypt.
  EXPECT_EQ(hex(finished->first.send_key.view()), "6eeac33301bcdb5dbf90224cd60a61fb5822a6d463ab95b01e6a43f8d197380a");
  EXPECT_EQ(hex(confirmed->send_key.view()), "eb0e55a662bece758d06c2e8eae763f7bfc894c782b6a9c53daa22160013bff5");
  // Both roles derived the same pair of keys, crossed.
  EXPECT_EQ(hex(finished->first.send_key.view()), hex(confirmed->recv_key.view()));
  EXPECT_EQ(hex(finished->first.recv_key.view()), hex(confirmed->send_key.view()));
}

TEST(LinkHandshake, MessageShapes) {
  auto [start, start_msg] = *start_link("654321", kLink, kUser, kDevice);
  // 34 bytes are the type, the role and an element of 32 bytes. The answer adds a 32-byte proof,
  // making 66, and the confirmation is a type and a 32-byte proof, making 33. The role bytes 0x41
  // and 0x42 are ASCII A and B.
  ASSERT_EQ(start_msg.size(), 34u);
  EXPECT_EQ(start_msg[0], 0x01);
  EXPECT_EQ(start_msg[1], 0x41);
  auto [answer, answer_msg] = *answer_link("654321", kLink, kUser, kDevice, start_msg);
  ASSERT_EQ(answer_msg.size(), 66u);
  EXPECT_EQ(answer_msg[0], 0x02);
  EXPECT_EQ(answer_msg[1], 0x42);
  auto [channel, confirmation] = *finish_link(std::move(start), answer_msg);
  ASSERT_EQ(confirmation.size(), 33u);
  EXPECT_EQ(confirmation[0], 0x03);
  // Numbering starts at 0 on a new channel, which is the number the other side expects first.
  EXPECT_EQ(channel.send_seq, 0u);
  EXPECT_FALSE(channel.ended);
}

TEST(LinkHandshake, WrongCodeFailsOnTheNewComputerWithoutSayingWhichDigit) {
  // Codes differing in the first and in the last digit fail the same way.
  for (std::string_view old_code : {"023456", "123450", "654321"}) {
    auto [start, start_msg] = *start_link("123456", kLink, kUser, kDevice);
    // The old computer answers even when the codes differ, as the start message carries no proof
    // to check. The new computer receives the first proof and so is the first to notice.
    auto answered = answer_link(old_code, kLink, kUser, kDevice, start_msg);
    ASSERT_TRUE(answered) << "a wrong code is only found at the proof check";
    auto finished = finish_link(std::move(start), answered->second);
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
    EXPECT_EQ(finished.error().message(), "the link code did not match");
  }
}

TEST(LinkHandshake, ContextMustMatchByteForByte) {
  std::string upper(kDevice);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto [start, start_msg] = *start_link("123456", kLink, kUser, kDevice);
  // The device id differs only in case. The handshake uses the text as given, unlike the device
  // certificate, which uses the id's bytes, so the two sides must pass identical spelling.
  auto answered = answer_link("123456", kLink, kUser, upper, start_msg);
  ASSERT_TRUE(answered);
  auto finished = finish_link(std::move(start), answered->second);
  ASSERT_FALSE(finished);
  // A differing context looks just like a wrong code, so this error does not prove that the digits
  // were mistyped.
  EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
}

TEST(LinkHandshake, TamperedMessagesAreRefused) {
  auto [start0, start_msg] = *start_link("123456", kLink, kUser, kDevice);
  // A changed element in the start message: the proofs no longer agree.
  {
    Bytes tampered = start_msg;
    // Byte 10 is inside the element, which fills bytes 2 to 33.
    tampered[10] ^= 0x01;
    auto answered = answer_link("123456", kLink, kUser, kDevice, tampered);
    // Either side may be the one to refuse. The changed bytes may no longer encode a valid
    // element, which the old computer notices, or may encode a different one, which shows up when
    // the proof is checked.
    if (answered) {
      auto finished = finish_link(std::move(start0), answered->second);
      ASSERT_FALSE(finished);
      EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
    } else {
      EXPECT_TRUE(answered.error().is<E2eError::LinkCodeMismatch>());
    }
  }
  // A changed proof of the old computer.
  {
    auto [start, msg] = *start_link("123456", kLink, kUser, kDevice);
    auto [answer, answer_msg] = *answer_link("123456", kLink, kUser, kDevice, msg);
    // The last byte belongs to the proof in bytes 34 to 65, so the element is intact and only the
    // proof check can fail.
    answer_msg.back() ^= 0x80;
    auto finished = finish_link(std::move(start), answer_msg);
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
  }
  // A changed element in the answer.
  {
    auto [start, msg] = *start_link("123456", kLink, kUser, kDevice);
    auto [answer, answer_msg] = *answer_link("123456", kLink, kUser, kDevice, msg);
    // Byte 5 is in the old computer's element. Its proof is left alone, so this shows that the
    // proof depends on the element sent with it.
    answer_msg[5] ^= 0x04;
    auto finished = finish_link(std::move(start), answer_msg);
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
  }
  // A changed confirmation, and a second one that cannot be compared any more.
  {
    auto [start, msg] = *start_link("123456", kLink, kUser, kDevice);
    auto [answer, answer_msg] = *answer_link("123456", kLink, kUser, kDevice, msg);
    auto [channel, confirmation] = *finish_link(std::move(start), answer_msg);
    // Only byte 0 of the confirmation is its type, so byte 7 lies in the proof. The new computer
    // already has its channel by now; the old one gets none.
    confirmation[7] ^= 0x10;
    auto confirmed = confirm_link(std::move(answer), confirmation);
    ASSERT_FALSE(confirmed);
    EXPECT_TRUE(confirmed.error().is<E2eError::LinkCodeMismatch>());
  }
}

TEST(LinkHandshake, MalformedMessagesTable) {
  auto [start, start_msg] = *start_link("123456", kLink, kUser, kDevice);
  struct Case {
    Bytes message;
    // Chooses which check applies: true expects LinkCodeMismatch and ignores the text, false
    // compares the message.
    bool mismatch;
    std::string text;
  };
  Bytes role_b = start_msg;
  // A message of the right type and length that claims the role of the answering side. It must not
  // be taken for a start.
  role_b[1] = 0x42;
  // An empty message, a lone type byte or a wrong type is malformed, and the number reported is
  // the length of the whole message. With the right type and something after it, a bad body counts
  // as a mismatch, as with the 11-byte case.
  const std::vector<Case> starts = {
      {{}, false, "malformed link start: 0"},
      {{0x01}, false, "malformed link start: 1"},
      {Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, ""},
      {Bytes{0x02, 0x41, 1, 2}, false, "malformed link start: 4"},
      {role_b, true, ""},
  };
  for (const auto& c : starts) {
    // A malformed message is reported before a malformed code.
    auto answered = answer_link(c.mismatch ? "123456" : "12", kLink, kUser, kDevice, c.message);
    ASSERT_FALSE(answered);
    if (c.mismatch) {
      EXPECT_TRUE(answered.error().is<E2eError::LinkCodeMismatch>());
    } else {
      EXPECT_EQ(answered.error().message(), c.text);
    }
  }
  auto [answer, answer_msg] = *answer_link("123456", kLink, kUser, kDevice, start_msg);
  {
    auto [s, m] = *start_link("123456", kLink, kUser, kDevice);
    // Keeps 33 of the 66 bytes, which ends inside the element and leaves no proof to check.
    auto short_answer = finish_link(std::move(s), Bytes(answer_msg.begin(), answer_msg.begin() + 33));
    ASSERT_FALSE(short_answer);
    EXPECT_EQ(short_answer.error().message(), "malformed link answer: 33");
  }
  {
    auto [s, m] = *start_link("123456", kLink, kUser, kDevice);
    Bytes long_answer = answer_msg;
    // One extra byte after the role gives 67 bytes. Too long is reported as a mismatch, while too
    // short is malformed.
    long_answer.insert(long_answer.begin() + 2, 0x00);
    auto finished = finish_link(std::move(s), long_answer);
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<E2eError::LinkCodeMismatch>());
  }
  {
    auto [s, m] = *start_link("123456", kLink, kUser, kDevice);
    auto [a, am] = *answer_link("123456", kLink, kUser, kDevice, m);
    // A confirmation without even a type byte is malformed, so the length 0 is reported.
    auto empty = confirm_link(std::move(a), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "malformed link confirmation: 0");
  }
  {
    auto [s, m] = *start_link("123456", kLink, kUser, kDevice);
    auto [a, am] = *answer_link("123456", kLink, kUser, kDevice, m);
    auto [ch, conf] = *finish_link(std::move(s), am);
    // The first 33 bytes are still the genuine confirmation. A receiver that compared only those
    // would accept it, so the length has to count too.
    conf.push_back(0);
    auto too_long = confirm_link(std::move(a), conf);
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().is<E2eError::LinkCodeMismatch>());
  }
}

TEST(LinkFrames, SealOpenOrderAndDirection) {
  // The codes are written differently but normalise to the same six digits, so the link succeeds.
  auto linked = link_with("111222", "111 222");
  const Bytes hello{'h', 'i'};
  auto first = *send_link_message(linked.new_side, DataMessage{SecretBytes::copy_of(hello)});
  auto second = *send_link_message(linked.new_side, DataMessage{SecretBytes::copy_of(hello)});
  // Byte 0 of a frame is its kind and bytes 1 to 8 its number, most significant first, so 1 + 7 is
  // the lowest byte of the number.
  EXPECT_EQ(first[1 + 7], 0);
  EXPECT_EQ(second[1 + 7], 1);
  // Equal text gives different frames, because each is sealed under its own number.
  EXPECT_NE(first, second);

  // Not readable by its own side.
  LinkChannel self_view{linked.new_side.send_key.clone(), linked.new_side.recv_key.clone(), 0, 0,
                        linked.new_side.context, false};
  // The copy expects number 0, which is the number of this frame, so the failure comes from the
  // key and not from the order. Working on a copy leaves the counters of new_side alone.
  auto own = open_link_frame(self_view, first);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message(), "link: a frame failed to decrypt");

  auto opened = open_link_frame(linked.old_side, first);
  ASSERT_TRUE(opened);
  const auto& data = std::get<DataMessage>(std::get<LinkMessage>(*opened));
  EXPECT_EQ(Bytes(data.bytes.view().begin(), data.bytes.view().end()), hello);

  // A frame opened once cannot be opened again: the first success moved the expected number to 1.
  auto again = open_link_frame(linked.old_side, first);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "link: frame 0 came when 1 was due");

  // The kind is authenticated: a message turned into an end fails and the number stays due.
  Bytes as_end = second;
  as_end[0] = kFrameEnd;
  auto forged = open_link_frame(linked.old_side, as_end);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().message(), "link: a frame failed to decrypt");
  // The genuine frame still opens after the altered one failed. If a failed frame used up its
  // number, one bad frame would block the rest of the link.
  EXPECT_TRUE(open_link_frame(linked.old_side, second));

  auto short_frame = open_link_frame(linked.old_side, Bytes(24, 0x10));
  ASSERT_FALSE(short_frame);
  EXPECT_EQ(short_frame.error().message(), "malformed link frame: 24");
}

TEST(LinkFrames, MessagesSeedSignalAndEnd) {
  auto linked = link_with("909090", "909090");
  const auto account = *identity::generate_account_key();
  // The message takes over the key it is given, so a clone goes in and the original stays for the
  // comparison below.
  auto seed_frame = *send_link_message(linked.old_side, SeedMessage{account.clone()});
  auto signal = *send_link_message(linked.old_side, SignalMessage{});
  // seal_link_frame seals a body as it is, without looking at it, which makes it possible to build
  // bodies that send_link_message would not. The first byte is the message type: 0x03 alone is
  // data of length zero, 0x01 alone is a seed without its seed.
  auto empty_data = *seal_link_frame(linked.old_side, kFrameMessage, Bytes{0x03});
  auto bad_seed = *seal_link_frame(linked.old_side, kFrameMessage, Bytes{0x01});
  // Sealing an end frame closes this side for sending even though its body is wrong; only the
  // receiver objects to the body.
  auto end_with_body = *seal_link_frame(linked.old_side, kFrameEnd, Bytes{1});
  // The side has ended: nothing more is sealed, and the number stays.
  auto after_end = seal_link_frame(linked.old_side, kFrameEnd, {});
  ASSERT_FALSE(after_end);
  EXPECT_EQ(after_end.error().message(), "link: this side already ended");
  // Five frames were sealed with the numbers 0 to 4, so 5 is next. The refused sixth did not use a
  // number.
  EXPECT_EQ(linked.old_side.send_seq, 5u);

  // From here the frames are opened in the order they were sealed, because the receiver accepts
  // only the number that is due.
  auto seed = open_link_frame(linked.new_side, seed_frame);
  ASSERT_TRUE(seed);
  EXPECT_EQ(std::get<SeedMessage>(std::get<LinkMessage>(*seed)).key.public_key, account.public_key);
  EXPECT_TRUE(std::holds_alternative<SignalMessage>(std::get<LinkMessage>(*open_link_frame(linked.new_side, signal))));
  auto empty = open_link_frame(linked.new_side, empty_data);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<DataMessage>(std::get<LinkMessage>(*empty)).bytes.empty());
  // This frame decrypts correctly and fails only when its content is read, so the error names the
  // message rather than the decryption.
  auto bad = open_link_frame(linked.new_side, bad_seed);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "malformed link message: 1");
  auto end = open_link_frame(linked.new_side, end_with_body);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message(), "malformed link end: 1");
  EXPECT_EQ(linked.new_side.recv_seq, 5u) << "frames that decrypted are used up";

  // A new pair is needed, as the old side above has ended and its last frame was a malformed end.
  auto clean = link_with("909090", "909090");
  auto end_frame = *seal_link_frame(clean.new_side, kFrameEnd, {});
  // An end frame has no body, so its size is exactly the smallest a frame can have. A larger
  // minimum would make the receiver refuse a proper end.
  EXPECT_EQ(end_frame.size(), kFrameMin);
  EXPECT_TRUE(std::holds_alternative<LinkEnd>(*open_link_frame(clean.old_side, end_frame)));
}

}  // namespace
}  // namespace murmelo::e2e::link
