// A settings file named with --settings: loaded onto the defaults; a refused file leaves
// every setting as it was.

#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zk::fuzz::MemoryFile file;
    zk::Settings settings;
    std::string error;
    if (!settings.loadFile(file.hold(data, size), &error)) {
        const zk::Settings defaults;
        if (error.empty() || settings.describe() != defaults.describe()) std::abort();
        return 0;
    }
    (void)settings.describe();
    return 0;
}
