// A settings file named with --settings: its text loaded onto the defaults (the path the file
// takes once read); a refused file leaves every setting as it was.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string defaults = zk::Settings{}.describe();
    zk::Settings settings;
    std::string error;
    if (!settings.loadText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", &error)) {
        if (error.empty() || settings.describe() != defaults) std::abort();
        return 0;
    }
    (void)settings.describe();
    return 0;
}
