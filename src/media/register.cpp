/*
 * Makes ScreenshotCode known to the type registry under its class name.
 */
#include "media/register.h"

#include "media/screenshot_code.h"
#include "platform/registry.h"

namespace zk {

void register_media(TypeRegistry& r) { r.add<ScreenshotCode>("ScreenshotCode"); }

}  // namespace zk
