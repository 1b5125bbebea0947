#pragma once
// Checks a written JSON text against a type of the contract (contract/contract.json),
// through the tables generated from it: a record's declared keys in the declared order
// (one the contract marks optional may be missing), no undeclared key unless the record
// is open, each value of its declared type, enumeration texts from their lists; a
// record of variants leads with its tag.

#include <string>
#include <string_view>
#include <vector>

namespace vy::testing {

// The faults found, each "Message.reply_to.kind: ..."; empty when the text holds the type.
std::vector<std::string> contract_problems(std::string_view text, std::string_view type);

// The declared keys of a record of fields, in order; empty for an unknown name.
std::vector<std::string> contract_keys(std::string_view record);

// The texts of an enumeration, in order; empty for an unknown name.
std::vector<std::string> contract_texts(std::string_view enumeration);

}  // namespace vy::testing
