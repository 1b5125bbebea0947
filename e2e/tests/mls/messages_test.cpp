// Every structure of the "messages" vectors decodes and re-encodes to the same
// bytes; MLSMessage decoding reports its failures by name.
#include <gtest/gtest.h>

#include <functional>

#include "mls/mls_message.h"
#include "mls/node.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex;

// Decodes the whole input as one T, encodes the result and compares the bytes, so a field that is
// dropped, reordered or written in another form shows up. The ASSERT ends only this helper, so a
// caller that wants to stop has to look at HasFatalFailure() itself.
template <class T>
void expect_round_trip(const Bytes& bytes, std::string_view field, std::size_t i) {
  auto v = tls::decode<T>(bytes);
  // Has to come before *v is used, since an empty result holds no value to encode.
  ASSERT_TRUE(v.has_value()) << field << " case " << i << ": " << tls::to_string(v.error());
  EXPECT_EQ(tls::encode(*v), bytes) << field << " case " << i;
}

// The same round trip for structures wrapped in an MLSMessage. The wire format is compared too,
// because a message of the wrong kind would still encode back to its own bytes.
void expect_message(const Bytes& bytes, WireFormat wf, std::string_view field, std::size_t i) {
  auto m = decode_mls_message(bytes);
  ASSERT_TRUE(m.has_value()) << field << " case " << i << ": " << m.error().message();
  EXPECT_EQ(m->wire_format(), wf) << field;
  EXPECT_EQ(encode_mls_message(*m), bytes) << field << " case " << i;
}

TEST(MessagesVectors, EveryStructureRoundTrips) {
  MLS_LOAD_VECTORS(all, "messages.json");
  ASSERT_FALSE(all.empty());
  std::size_t i = 0;
  for (const auto& v : all) {
    const auto& c = v.as_object();
    // Captures c by reference, so it is built anew for each case and must not outlive the loop
    // body.
    auto f = [&](std::string_view k) { return testing::hex_field(c, k); };
    expect_message(f("mls_welcome"), WireFormat::mls_welcome, "mls_welcome", i);
    expect_message(f("mls_group_info"), WireFormat::mls_group_info, "mls_group_info", i);
    expect_message(f("mls_key_package"), WireFormat::mls_key_package, "mls_key_package", i);
    expect_round_trip<RatchetTreeNodes>(f("ratchet_tree"), "ratchet_tree", i);
    expect_round_trip<GroupSecrets>(f("group_secrets"), "group_secrets", i);
    expect_round_trip<Add>(f("add_proposal"), "add_proposal", i);
    expect_round_trip<Update>(f("update_proposal"), "update_proposal", i);
    expect_round_trip<Remove>(f("remove_proposal"), "remove_proposal", i);
    expect_round_trip<PreSharedKey>(f("pre_shared_key_proposal"), "pre_shared_key_proposal", i);
    expect_round_trip<ReInit>(f("re_init_proposal"), "re_init_proposal", i);
    expect_round_trip<ExternalInit>(f("external_init_proposal"), "external_init_proposal", i);
    expect_round_trip<GroupContextExtensions>(f("group_context_extensions_proposal"),
                                              "group_context_extensions_proposal", i);
    expect_round_trip<Commit>(f("commit"), "commit", i);
    // Application, proposal and commit share one wire format here. Only the bytes are compared,
    // not which of the three contents was decoded.
    expect_message(f("public_message_application"), WireFormat::mls_public_message, "public_message_application", i);
    expect_message(f("public_message_proposal"), WireFormat::mls_public_message, "public_message_proposal", i);
    expect_message(f("public_message_commit"), WireFormat::mls_public_message, "public_message_commit", i);
    expect_message(f("private_message"), WireFormat::mls_private_message, "private_message", i);
    // A failed ASSERT in a helper returns from the helper alone, so the remaining fields of the
    // case are still tried. This check then keeps later cases from running.
    if (HasFatalFailure()) return;
    ++i;
  }
}

// Damaged copies of real messages fail with the decoder's name, never crash.
TEST(MLSMessageDecoding, DamagedMessagesFailByName) {
  MLS_LOAD_VECTORS(all, "messages.json");
  const auto& c = all.at(0).as_object();
  const Bytes commit = testing::hex_field(c, "public_message_commit");
  const Bytes priv = testing::hex_field(c, "private_message");

  Bytes trailing = commit;
  trailing.push_back(0);
  // Drops only the final byte, so the header and nearly all fields are intact and the decoder has
  // to notice the loss at the very end.
  Bytes truncated(commit.begin(), commit.end() - 1);
  Bytes bad_version = commit;
  // The message opens with a two-byte big-endian version, so changing index 1 turns 00 01 into 00
  // 02.
  bad_version[1] = 2;
  Bytes bad_wire = commit;
  // Bytes 2 and 3 hold the wire format. The version before them stays valid, otherwise
  // UnsupportedVersion would be reported instead.
  bad_wire[3] = 9;
  // Version 1 and wire format 2 are both valid, so decoding gets as far as the first length
  // prefix. There 0xc0 has its top two bits set, the varint form that is reserved.
  Bytes reserved_varint = {0x00, 0x01, 0x00, 0x02, 0xc0};

  struct Case {
    const char* what;
    Bytes bytes;
    std::string name;
  } cases[] = {
      {"one byte appended", trailing, "TrailingData"},
      {"last byte cut", truncated, "EndOfStream"},
      {"empty", {}, "EndOfStream"},
      {"version 2", bad_version, "UnsupportedVersion"},
      {"unknown wire format", bad_wire, "InvalidValue"},
      {"reserved varint form", reserved_varint, "InvalidVarint"},
  };
  for (const auto& k : cases) {
    auto m = decode_mls_message(k.bytes);
    ASSERT_FALSE(m.has_value()) << k.what;
    EXPECT_EQ(m.error().name(), k.name) << k.what;
  }

  // Every prefix of a message fails cleanly.
  for (std::size_t n = 0; n < priv.size(); ++n) {
    // n runs from 0 to size - 1, leaving out the full message, which would decode. Each cut must
    // report missing data, even one inside the version or a length prefix.
    auto m = decode_mls_message(BytesView(priv).first(n));
    ASSERT_FALSE(m.has_value()) << n;
    EXPECT_EQ(m.error().name(), "EndOfStream") << n;
  }
}

// These messages are well formed, as the round-trip test shows, so the refusal rests on their kind
// alone. A protocol message is one sent within an existing group, public or private.
TEST(MLSMessageDecoding, ProtocolMessagesOnly) {
  MLS_LOAD_VECTORS(all, "messages.json");
  const auto& c = all.at(0).as_object();
  for (const char* k : {"mls_welcome", "mls_group_info", "mls_key_package"}) {
    auto m = decode_protocol_message(testing::hex_field(c, k));
    ASSERT_FALSE(m.has_value()) << k;
    EXPECT_EQ(m.error().name(), "WrongWireFormat") << k;
  }
  for (const char* k : {"public_message_commit", "private_message"}) {
    auto m = decode_protocol_message(testing::hex_field(c, k));
    ASSERT_TRUE(m.has_value()) << k;
    // group_id() gives a pointer, and for both accepted kinds it must not be null.
    ASSERT_NE(m->group_id(), nullptr);
  }
}

TEST(MLSMessageDecoding, RefusesOversizedInput) {
  // One byte over the limit. The zeros would also read as version 0, so TooLarge shows that the
  // size is tested before the content.
  Bytes big(kMaxMessageBytes + 1, 0);
  auto m = decode_mls_message(big);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().name(), "TooLarge");
}

}  // namespace
}  // namespace murmelo::e2e::mls
