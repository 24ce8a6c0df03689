#pragma once
// The small steps the lesson controllers are made of: a button is shown or hidden by its
// object's active flag, a View by its animated show and hide.

#include "platform/ui.h"

namespace zk::lesson {

inline void showButton(const Ref<Button>& button, bool shown) { button->sceneObject().setActive(shown); }

inline void showView(const Ref<View>& view, bool shown) {
    if (shown) view->Show(false);
    else view->Hide(false);
}

}  // namespace zk::lesson
