/*
 * Decides by plain arithmetic, touching no window, whether the sides must be swapped for the
 * orientation shown and how far the result must shrink.
 */
#include "cli/window_orientation.h"

#include <algorithm>
#include <cmath>

namespace zk {

WindowSize windowSizeFor(ScreenOrientation shown, WindowSize current, std::optional<WindowSize> usable) {
    if (current.width <= 0 || current.height <= 0) return current;
    const bool portrait = shown == ScreenOrientation::Portrait || shown == ScreenOrientation::PortraitUpsideDown;
    const bool tall = current.height > current.width;
    if (portrait == tall || current.width == current.height) return current;
    WindowSize turned{current.height, current.width};
    if (usable && usable->width > 0 && usable->height > 0) {
        // A 1920x1080 window turned to 1080x1920 on a usable area of 1000x960 gets min(1, 0.93,
        // 0.5) = 0.5, hence 540x960; starting from 1.0 means it is never enlarged.
        const double fit = std::min({1.0, static_cast<double>(usable->width) / turned.width,
                                     static_cast<double>(usable->height) / turned.height});
        if (fit < 1.0) {
            turned.width = std::max(1, static_cast<int>(std::floor(turned.width * fit)));
            turned.height = std::max(1, static_cast<int>(std::floor(turned.height * fit)));
        }
    }
    return turned;
}

}  // namespace zk
