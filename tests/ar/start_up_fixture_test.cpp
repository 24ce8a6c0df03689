// The packed bundle that the AR start-up scenarios place on the device must be what the
// packer makes of the product source kept beside it (tests/scenarios/ar/startup/README.md).

#include <gtest/gtest.h>

#include "content/pack/packer.h"
#include "test_support.h"

namespace zk {
namespace {

TEST(StartUpFixture, PackedBundleMatchesItsProductSource) {
    const auto startup = test::sourceDir() / "tests" / "scenarios" / "ar" / "startup";
    test::TempDir out;
    std::string error;
    auto packed = pack::packProduct(startup / "products" / "zv_test_start", out.path(), &error);
    ASSERT_TRUE(packed.ok) << error;
    EXPECT_EQ(test::readFile(packed.bundlePath), test::readFile(startup / "fixtures" / "zv_test_start"))
        << "the fixture is stale: regenerate it as tests/scenarios/ar/startup/README.md says";
}

}  // namespace
}  // namespace zk
