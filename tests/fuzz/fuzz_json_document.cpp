// The JSON reader every outside document goes through (scenario files, and under the scene,
// manifest and settings readers): any input yields a document or a reason, never a crash,
// and a document it accepts survives a round trip through its own text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto doc = zk::json_text::parse(text, &error);
    if (!doc) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::string again = doc->dump();
    auto reread = zk::json_text::parse(again, &error);
    if (!reread || *reread != *doc) std::abort();
    return 0;
}
