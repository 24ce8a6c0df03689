#pragma once
// The rules for names inside a bundle and for plain file names (product keys, cache
// entries). A name that passes can never reach outside the folder it is joined to.

#include <string>
#include <string_view>

namespace zk::bundle {

// A relative path of '/'-separated plain components: no leading '/', no empty, "." or ".."
// component, no backslash, colon or control character. why (if given) tells what is wrong.
bool isSafeEntryName(std::string_view name, std::string* why = nullptr);

// One path component that is safe as a file name on every platform we write to.
bool isPlainFileName(std::string_view name);

}  // namespace zk::bundle
