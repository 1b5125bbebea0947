// device.json: reading that never fails, the write through a temporary file, the
// remember and forget rules, and the descriptor with its bounded list of other ids.

#include <gtest/gtest.h>

#include <fstream>

#include "device/device_file.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

// Puts bits 8 to 15 of n in the first byte and the low eight bits in the last, so numbers below
// 0x10000 give distinct ids: id(0x999) starts with 09 and ends with 99.
Uuid id(int n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = static_cast<std::uint8_t>(n >> 8);
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

// A missing file reads as an empty string, since the stream that failed to open is at its end at
// once.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content but makes no folder: the parent must exist, or nothing is written and
// no error shows.
void put(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class DeviceFileTest : public ::testing::Test {
 protected:
  // Must stay first: path is built from dir, and info from path, in the order of declaration. Each
  // test gets a fresh fixture, so it starts with no device.json.
  vy::testing::TempDir dir;
  std::filesystem::path path = dir / "data" / "device.json";
  DeviceInfo info{path, "Work laptop", "0.5.0"};
};

struct ReadCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::string text;
  bool readable;
};

class DeviceFileText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DeviceFileText, ReadsOrTreatsAsEmpty) {
  auto file = read_device_file_text(GetParam().text);
  EXPECT_EQ(file.has_value(), GetParam().readable);
}

// The same bytes as id(1); D1 likewise matches id(0xd1).
const std::string U1 = "00000000-0000-0000-0000-000000000001";
const std::string D1 = "00000000-0000-0000-0000-0000000000d1";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFileText,
    ::testing::Values(
        ReadCase{"Written", "{\"device_id\":\"" + D1 + "\",\"by_user\":{\"" + U1 + "\":\"" + D1 + "\"}}", true},
        ReadCase{"EmptyObject", "{}", true},
        ReadCase{"NullId", "{\"device_id\":null}", true},
        ReadCase{"OtherMembersSkipped", "{\"x\":[1,{\"y\":2}],\"device_id\":null}", true},
        ReadCase{"WhiteSpaceAfter", "{} \n", true},
        ReadCase{"NotJson", "device", false},
        ReadCase{"KeyNotUuid", "{\"by_user\":{\"ann\":\"" + D1 + "\"}}", false},
        ReadCase{"ValueNotUuid", "{\"by_user\":{\"" + U1 + "\":7}}", false},
        ReadCase{"DeviceIdTwice", "{\"device_id\":null,\"device_id\":null}", false},
        ReadCase{"ByUserTwice", "{\"by_user\":{},\"by_user\":{}}", false},
        ReadCase{"WrongType", "{\"device_id\":5}", false},
        ReadCase{"TrailingObject", "{}{}", false},
        ReadCase{"Array", "[]", false}),
    [](const auto& p) { return std::string(p.param.name); });

// A repeated user inside by_user is accepted, unlike a repeated by_user or device_id, which makes
// the whole text unreadable.
TEST(DeviceFileRead, LaterUserEntryWins) {
  auto file = read_device_file_text("{\"by_user\":{\"" + U1 + "\":\"" + U1 + "\",\"" + U1 + "\":\"" + D1 + "\"}}");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->by_user.at(*Uuid::parse(U1)), *Uuid::parse(D1));
}

TEST_F(DeviceFileTest, MissingFileGivesAnEmptyDescriptor) {
  const auto d = device_descriptor(info);
  EXPECT_FALSE(d.id);
  EXPECT_TRUE(d.known_ids.empty());
  // Without an id or other ids, both members are left out rather than written as null or an empty
  // list.
  EXPECT_EQ(device_descriptor_json(d), R"({"name":"Work laptop","platform":"linux","app_version":"0.5.0"})");
}

TEST_F(DeviceFileTest, RememberCreatesFolderAndFile) {
  remember_user_device(path, id(1), id(0xd1));
  EXPECT_EQ(slurp(path), "{\"device_id\":\"" + id(0xd1).to_string() + "\",\"by_user\":{\"" + id(1).to_string() +
                             "\":\"" + id(0xd1).to_string() + "\"}}");
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "device.json.tmp"));
}

TEST_F(DeviceFileTest, RememberSamePairDoesNotTouchTheFileUnlessIdIsNotCurrent) {
  remember_user_device(path, id(1), id(0xd1));
  // White space after the object still parses, so the file keeps its meaning and only its bytes
  // tell whether it was written again.
  put(path, slurp(path) + " ");  // a mark that a rewrite would remove
  remember_user_device(path, id(1), id(0xd1));
  EXPECT_TRUE(slurp(path).ends_with(" "));

  // User 1's entry still holds 0xd1, but the current id is now 0xd2, so repeating the first pair
  // must write.
  remember_user_device(path, id(2), id(0xd2));  // another account is current now
  remember_user_device(path, id(1), id(0xd1));
  EXPECT_EQ(parse_device_file(path).device_id, id(0xd1));
}

TEST_F(DeviceFileTest, MalformedFileIsReplacedByTheNextSave) {
  std::filesystem::create_directories(path.parent_path());
  // The repeated member makes this unreadable, so the save starts from an empty record and only
  // the new pair remains.
  put(path, "{\"device_id\":null,\"device_id\":null}");
  remember_user_device(path, id(1), id(0xd1));
  DeviceFile expected{id(0xd1), {{id(1), id(0xd1)}}};
  EXPECT_EQ(parse_device_file(path), expected);
}

TEST_F(DeviceFileTest, ForgetRules) {
  remember_user_device(path, id(1), id(0xd1));
  remember_user_device(path, id(2), id(0xd2));
  // A user without an entry, with the current id given: the current id goes.
  forget_user_device(path, id(3), id(0xd2));
  // Only the current id is cleared: user 2's entry keeps 0xd2 because the call named user 3.
  EXPECT_EQ(parse_device_file(path), (DeviceFile{std::nullopt, {{id(1), id(0xd1)}, {id(2), id(0xd2)}}}));
  // Without a device: only rewritten.
  forget_user_device(path, id(3), std::nullopt);
  EXPECT_EQ(parse_device_file(path).by_user.size(), 2u);
  // A user with an entry: its id is cleared from the current one when equal.
  remember_user_device(path, id(1), id(0xd1));
  // The entry's own id, 0xd1, is current again, so entry and current id both go without a device
  // being given.
  forget_user_device(path, id(1), std::nullopt);
  EXPECT_EQ(parse_device_file(path), (DeviceFile{std::nullopt, {{id(2), id(0xd2)}}}));
}

TEST_F(DeviceFileTest, DescriptorListsAtMostSixteenOtherIdsBySmallestUser) {
  DeviceFile file;
  // Filled from 20 down, so the order of insertion cannot produce the expected order.
  for (int u = 20; u >= 1; --u) file.by_user[id(u)] = id(0x100 + u);
  // As the smallest user it would come first, so a full list of sixteen also shows that the
  // skipped id takes no place.
  file.by_user[id(0)] = id(0x999);  // equal to the current id: never listed
  file.device_id = id(0x999);
  save_device_file(path, file);
  const auto d = device_descriptor(info);
  EXPECT_EQ(d.id, id(0x999));
  ASSERT_EQ(d.known_ids.size(), 16u);
  // Users 1 to 16 give 0x101 to 0x110; users 17 to 20 fall past the limit.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.known_ids[i], id(0x100 + i + 1));
  const std::string json = device_descriptor_json(d);
  EXPECT_TRUE(json.starts_with("{\"id\":\"" + id(0x999).to_string() + "\",\"known_ids\":[")) << json;
  EXPECT_TRUE(json.ends_with(",\"name\":\"Work laptop\",\"platform\":\"linux\",\"app_version\":\"0.5.0\"}"));
}

TEST_F(DeviceFileTest, FailedSaveIsAbsorbed) {
  // The data folder is a file: the folder cannot be made; nothing throws.
  put(dir / "data", "x");
  remember_user_device(path, id(1), id(0xd1));
  // Reading below a plain file also ends in an empty record instead of an error.
  EXPECT_EQ(parse_device_file(path), DeviceFile{});
}

}  // namespace
}  // namespace murmelo::core
