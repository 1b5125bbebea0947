/*
 * Pins the upload rules that need no service: size and type checks, extensions, content types,
 * inline ceilings, I/O error codes and captions. Each test calls the functions directly with fixed
 * inputs, mostly at the edge of a rule, and compares the result or its error code. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "chat/files/checks.h"

namespace murmelo::core {
namespace {

TEST(UploadChecks, SizesAndBlockedTypes) {
  UploadLimits l;
  l.max_file_bytes = 100;
  l.max_voice_bytes = 10;
  struct Case {
    const char* name;
    std::uint64_t size;
    bool voice;
    std::optional<UploadCheck> want;
  };
  // Size is judged before type: a blocked name with 0 or 101 bytes reports empty or too_large.
  // Voice notes are held to their own limit of 10, so 11 bytes fail although files may have 100.
  const Case cases[] = {
      {"a.txt", 100, false, std::nullopt},
      {"a.txt", 101, false, UploadCheck::too_large},
      {"virus.exe", 0, false, UploadCheck::empty},
      {"virus.exe", 101, false, UploadCheck::too_large},
      {"virus.EXE", 5, false, UploadCheck::type_blocked},
      {"virus.exe.", 5, false, UploadCheck::type_blocked},
      {"virus.exe ", 5, false, UploadCheck::type_blocked},
      {"dir/virus.exe", 5, false, UploadCheck::type_blocked},
      {".exe", 5, false, std::nullopt},
      {"exe", 5, false, std::nullopt},
      {"x.exe", 10, true, std::nullopt},  // voice notes skip the type rule
      {"x.ogg", 11, true, UploadCheck::too_large},
      {"x.ogg", 0, true, UploadCheck::empty},
  };
  for (const auto& c : cases) EXPECT_EQ(check_upload(l, c.name, c.size, c.voice), c.want) << c.name << " " << c.size;
  EXPECT_EQ(client_error_code(upload_check_error(UploadCheck::type_blocked)), "file.type_blocked");
  EXPECT_EQ(upload_check_error(UploadCheck::too_large), ClientError::server("file.too_large", std::nullopt, 400));
}

// Trailing dots and spaces are dropped before the extension is taken, so they cannot hide "exe". A
// dot in a folder name or at the very start of the name does not begin an extension.
TEST(UploadChecks, FileExtension) {
  EXPECT_EQ(file_extension("Report.PDF"), "pdf");
  EXPECT_EQ(file_extension("setup.exe. . ."), "exe");
  EXPECT_EQ(file_extension("archive.tar.gz"), "gz");
  EXPECT_EQ(file_extension("C:\\Users\\me.d\\notes"), std::nullopt);
  EXPECT_EQ(file_extension(".profile"), std::nullopt);
}

TEST(UploadChecks, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"clip.m4a", "audio/mp4"},        {"STICKER.TGS", "application/x-tgsticker"},
      {"photo.JPG", "image/jpeg"},      {"notes", "application/octet-stream"},
      {"notes.", "application/octet-stream"}, {"a/b\\..", "application/octet-stream"},
      {".png", "application/octet-stream"},   {"x.webm", "video/webm"},
      {"x.opus", "audio/ogg"},          {"x.PdF", "application/pdf"},
      {"x.unknownext", "application/octet-stream"}, {"dir.d/x.svg", "image/svg+xml"},
      {"x.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(guess_content_type(name), type) << name;
}

// Case, surrounding blanks and parameters after the semicolon are ignored. The ceilings are 20
// MiB, 25 MiB and 128 KiB.
TEST(UploadChecks, InlineCeilings) {
  EXPECT_EQ(inline_size_limit("image/PNG; charset=binary"), 20971520u);
  EXPECT_EQ(inline_size_limit(" video/webm "), 26214400u);
  EXPECT_EQ(inline_size_limit("application/x-tgsticker"), 131072u);
  EXPECT_EQ(inline_size_limit("image/svg+xml"), std::nullopt);
  EXPECT_EQ(inline_size_limit("video/quicktime"), std::nullopt);
}

TEST(UploadChecks, IoErrorsAndCaptions) {
  EXPECT_EQ(client_error_code(map_upload_io_error(std::make_error_code(std::errc::no_such_file_or_directory))),
            "file.missing");
  EXPECT_EQ(client_error_code(map_upload_io_error(std::make_error_code(std::errc::permission_denied))),
            "file.no_access");
  EXPECT_EQ(client_error_code(map_upload_io_error(file_ended_early())), "file.changed");
  EXPECT_EQ(client_error_code(map_upload_io_error(std::make_error_code(std::errc::io_error))), "file.unreadable");

  EXPECT_EQ(trimmed_caption(std::nullopt), std::string());
  EXPECT_EQ(trimmed_caption(std::string("  hi \n")), std::string("hi"));
  std::string four_thousand;
  // "é" takes two bytes in UTF-8, so 4000 of them are 8000 bytes and still pass: the limit counts
  // characters. Trimming comes first, so the four blanks around them do not count, while one more
  // letter does.
  for (int i = 0; i < 4000; ++i) four_thousand += "é";
  EXPECT_TRUE(trimmed_caption("  " + four_thousand + "  ").has_value());
  auto too_long = trimmed_caption(four_thousand + "x");
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), ClientError::server("message.too_long", std::nullopt, 400));
}

}  // namespace
}  // namespace murmelo::core
