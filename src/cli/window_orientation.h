#pragma once
// The interactive host's window stands for the phone's screen: when the application turns
// the screen between portrait and landscape, the window takes the other aspect.

#include <optional>

#include "platform/device.h"

namespace zk {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The window size for the orientation shown: the current size when its aspect already fits,
// else the current size turned a quarter (width and height swapped), made smaller, aspect
// kept, where it would not fit the display's usable area.
WindowSize windowSizeFor(ScreenOrientation shown, WindowSize current, std::optional<WindowSize> usable);

}  // namespace zk
