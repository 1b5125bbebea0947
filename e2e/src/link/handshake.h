// The handshake of a device link: three messages through the relay that prove both
// computers hold the same six-digit code and give the keys of the frames after it.
// The new computer is role A, the old computer role B. Pure computation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/secret.h"
#include "e2e_error/e2e_error.h"
#include "link/frames.h"
#include "link/spake2.h"

namespace murmelo::e2e::link {

inline constexpr std::uint8_t kStartByte = 0x01;
inline constexpr std::uint8_t kAnswerByte = 0x02;
inline constexpr std::uint8_t kConfirmByte = 0x03;
inline constexpr std::size_t kLinkCodeDigits = 6;

using LinkContext = std::array<std::uint8_t, 32>;

struct LinkIdentities {
  LinkContext context{};
  Bytes id_a;  // 36 bytes
  Bytes id_b;  // 36 bytes
};

// Four 32-byte values, zeroed on drop.
struct LinkKeys {
  SecretBytes proof_of_new;
  SecretBytes proof_of_old;
  SecretBytes key_from_new;
  SecretBytes key_from_old;
};
void clear_link_keys(LinkKeys& keys);

struct LinkStart {
  Spake2State spake;
  LinkContext context{};
};

struct LinkAnswer {
  LinkContext context{};
  LinkKeys keys;
};

// The six ASCII digits of a typed code; white space and '-' are dropped.
E2eResult<SecretBytes> normalize_link_code(std::string_view code);

// The three texts are lowercase hyphenated UUIDs: link id, user id, new device id.
LinkIdentities link_context(std::string_view link_id, std::string_view user_id, std::string_view new_device_id);

E2eResult<std::pair<LinkStart, Bytes>> start_link(std::string_view code, std::string_view link_id,
                                                  std::string_view user_id, std::string_view new_device_id);
E2eResult<std::pair<LinkAnswer, Bytes>> answer_link(std::string_view code, std::string_view link_id,
                                                    std::string_view user_id, std::string_view new_device_id,
                                                    BytesView start_message);
E2eResult<std::pair<LinkChannel, Bytes>> finish_link(LinkStart start, BytesView answer_message);
E2eResult<LinkChannel> confirm_link(LinkAnswer answer, BytesView confirmation_message);

// The same with the 64 random bytes of the secret scalar given (known-answer tests).
E2eResult<std::pair<LinkStart, Bytes>> start_link_with(std::string_view code, std::string_view link_id,
                                                       std::string_view user_id, std::string_view new_device_id,
                                                       BytesView random64);
E2eResult<std::pair<LinkAnswer, Bytes>> answer_link_with(std::string_view code, std::string_view link_id,
                                                         std::string_view user_id, std::string_view new_device_id,
                                                         BytesView start_message, BytesView random64);

}  // namespace murmelo::e2e::link
