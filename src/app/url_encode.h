#pragma once
// Percent-encoding of a value placed into a URL's query, so that it cannot end the value,
// add query keys or change the path.

#include <string>

namespace zk {

// Every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) becomes %XX.
std::string urlEncode(const std::string& value);

}  // namespace zk
