// The webcam's loadable module: a missing or broken module file is a clear refusal of the
// webcam (and the caller's fallback goes on), and the built module (copied beside this test
// program as it is built beside zarvik) is found and loaded.

#include <dlfcn.h>

#include <exception>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/camera.h"
#include "platform/camera/webcam_module_loader.h"
#include "platform/camera/webcam_source.h"
#include "test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// A real shared object that is not the webcam module: the C++ library this test runs on.
fs::path someOtherSharedObject() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&std::terminate), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(WebcamModule, AMissingOrBrokenModuleRefusesTheWebcamWithAClearLine) {
    test::TempDir dir;
    std::ofstream(dir.path() / "garbage.so") << "this is no shared object";
    std::ofstream(dir.path() / "empty.so");
    const fs::path other = someOtherSharedObject();
    ASSERT_FALSE(other.empty());
    struct Case {
        fs::path module;
        std::string says;
    } cases[] = {{dir.path() / "missing.so", "cannot be loaded"},
                 {dir.path() / "garbage.so", "cannot be loaded"},
                 {dir.path() / "empty.so", "cannot be loaded"},
                 {other, "is not a webcam module of this program"}};
    for (const auto& c : cases)
        for (const std::string device : {"auto", "/dev/video0", "0"}) {
            std::string error;
            EXPECT_FALSE(WebcamSource::open(device, c.module, &error)) << c.module << " " << device;
            EXPECT_EQ(error.rfind("no webcam support: the webcam module " + c.module.string() + " ", 0), 0u) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.module << ": " << error;
        }
}

TEST(WebcamModule, TheBuiltModuleIsFoundAndLooksForDevices) {
    std::string error;
    const WebcamModule* module = WebcamModule::find(&error);
    ASSERT_TRUE(module) << error;
    // The same module, loaded once.
    EXPECT_EQ(WebcamModule::find(&error), module);
    EXPECT_FALSE(module->open("/dev/video-none"));
    // Without a device that delivers frames (as on the build machines) "auto" says so; with one,
    // it is the webcam.
    auto source = openCameraSource("auto", true, &error);
    if (source)
        EXPECT_EQ(source->describe().rfind("webcam /dev/video", 0), 0u) << source->describe();
    else
        EXPECT_EQ(error, "no webcam found (no /dev/video* device delivers frames)");
}

}  // namespace
}  // namespace zk
