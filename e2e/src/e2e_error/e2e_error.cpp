/*
 * Turns whichever alternative the error holds into its text, by visiting the variant with one
 * overload per alternative. No overload is generic, so a new alternative in the variant stops the
 * build here until it has a text of its own. Alternatives without fields give a fixed sentence;
 * the others put their own text behind a short prefix.
 */
#include "e2e_error/e2e_error.h"

namespace murmelo::e2e {

std::string E2eError::message() const {
  struct Show {
    std::string operator()(const Malformed& e) const { return "malformed " + e.what + ": " + e.detail; }
    std::string operator()(const BadCredential& e) const { return "bad credential: " + e.text; }
    std::string operator()(const RefusedByPolicy& e) const { return "refused by policy: " + e.text; }
    std::string operator()(const WrongDatabaseKey&) const {
      return "database key is wrong or the file is not a chat-e2e database";
    }
    std::string operator()(const Storage& e) const { return "storage: " + e.text; }
    // The numeric code is left out of the text; a caller that needs it reads it through
    // get<Sqlite>().
    std::string operator()(const Sqlite& e) const { return "sqlite: " + e.text; }
    std::string operator()(const NoIdentity&) const { return "this device has no identity yet"; }
    std::string operator()(const IdentityExists&) const { return "this device already has an identity"; }
    std::string operator()(const UnsupportedSuite& e) const {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "unsupported cipher suite 0x";
      // Takes four bits at a time from the top, so there are always four digits, leading zeros
      // included: for 0x004d the shifts 12, 8, 4, 0 give "004d".
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(e.suite >> shift) & 0xf];
      return out;
    }
    std::string operator()(const Mls& e) const { return "mls: " + e.text; }
    std::string operator()(const AccountKeyChanged& e) const { return "the account key of " + e.user_id + " changed"; }
    std::string operator()(const OwnAccountKeyMismatch&) const {
      return "the server lists a different account key for me";
    }
    std::string operator()(const Recovery& e) const { return "recovery: " + e.text; }
    std::string operator()(const UnknownGroup&) const { return "unknown group"; }
    std::string operator()(const NoPendingCommit&) const { return "no pending commit for this group"; }
    std::string operator()(const NeedKeys& e) const {
      // The list in debug form: ["a", "b"], with quotes and backslashes escaped.
      std::string out = "need the key directory entries of [";
      // An empty list gives "[]". The separator goes before each entry but the first, and a user
      // a"b is shown as "a\"b".
      for (std::size_t i = 0; i < e.users.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : e.users[i]) {
          if (c == '"' || c == '\\') out += '\\';
          out += c;
        }
        out += '"';
      }
      return out + "]";
    }
    std::string operator()(const GroupMismatch&) const { return "the group does not belong to this chat"; }
    std::string operator()(const LinkCodeMismatch&) const { return "the link code did not match"; }
    std::string operator()(const LinkFailed& e) const { return "link: " + e.text; }
  };
  return std::visit(Show{}, value_);
}

}  // namespace murmelo::e2e
