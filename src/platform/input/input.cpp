/*
 * Collects pointer and key events in a queue and turns them into per-frame state. The feeding
 * methods only append under the mutex; beginFrame takes the whole queue and replays it in order,
 * and the readers see the result until the next beginFrame. That state is read without the lock,
 * so readers belong on the thread that runs beginFrame.
 */
#include "platform/input.h"

namespace zk {

Input& Input::instance() {
    static Input input;
    return input;
}

float Input::axis(std::string_view name) const {
    // Unknown names and swallowed frames both read as no movement.
    if (swallowed_) return 0.0f;
    if (name == "Mouse X") return axisDelta_.x;
    if (name == "Mouse Y") return axisDelta_.y;
    return 0.0f;
}

bool Input::keyDown(Key key) const { return keyDown_[static_cast<int>(key)] && !swallowed_; }
bool Input::keyHeld(Key key) const { return keyHeld_[static_cast<int>(key)] && !swallowed_; }

// Without a hit test nothing counts as UI.
bool Input::pointerOverUi() const { return uiHitTest_ ? uiHitTest_(position_) : false; }

void Input::pointerDown(glm::vec2 p) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::Down, p});
}
void Input::pointerMove(glm::vec2 p) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::Move, p});
}
void Input::pointerDrag(glm::vec2 d) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::Drag, d});
}
void Input::pointerUp() {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::Up, {}});
}
void Input::keyPress(Key key) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::KeyTap, {}, key});
}
void Input::keyDownEvent(Key key) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::KeyDown, {}, key});
}
void Input::keyUpEvent(Key key) {
    std::lock_guard lock(mutex_);
    queue_.push_back({Event::KeyUp, {}, key});
}

void Input::beginFrame() {
    std::vector<Event> events;
    {
        // The swap keeps the lock short: events fed during the replay wait for the next frame.
        std::lock_guard lock(mutex_);
        events.swap(queue_);
    }
    swallowed_ = false;
    pressedThisFrame_ = false;
    releasedThisFrame_ = false;
    axisDelta_ = glm::vec2(0.0f);
    for (bool& k : keyDown_) k = false;
    // Ends last frame's taps before the replay, so a new tap of the same key is held again.
    for (Key k : releaseNext_) keyHeld_[static_cast<int>(k)] = false;
    releaseNext_.clear();
    for (auto& e : events) {
        switch (e.kind) {
            case Event::Down:
                // A second Down while held is no new press, but an earlier press in this frame is
                // kept.
                pressedThisFrame_ = !held_ || pressedThisFrame_;
                held_ = true;
                position_ = e.value;
                break;
            case Event::Move:
                // Moving from x = 10 to 35 with 10 pixels per unit adds 2.5; several moves in one
                // frame add up.
                axisDelta_ += (e.value - position_) / axisPixels;
                position_ = e.value;
                break;
            case Event::Drag:
                axisDelta_ += e.value;
                position_ += e.value * axisPixels;
                break;
            case Event::Up:
                // A Down and Up in one frame report both pressed and released, with nothing held
                // afterwards.
                if (held_) releasedThisFrame_ = true;
                held_ = false;
                break;
            case Event::KeyDown:
                // Repeated KeyDown events for a held key do not count as new presses.
                if (!keyHeld_[static_cast<int>(e.key)]) keyDown_[static_cast<int>(e.key)] = true;
                keyHeld_[static_cast<int>(e.key)] = true;
                break;
            case Event::KeyUp: keyHeld_[static_cast<int>(e.key)] = false; break;
            case Event::KeyTap:
                keyDown_[static_cast<int>(e.key)] = true;
                keyHeld_[static_cast<int>(e.key)] = true;
                releaseNext_.push_back(e.key);
                break;
        }
    }
}

void Input::reset() {
    // Drops waiting events too; the hit test and axisPixels stay.
    std::lock_guard lock(mutex_);
    queue_.clear();
    releaseNext_.clear();
    pressedThisFrame_ = releasedThisFrame_ = held_ = swallowed_ = false;
    position_ = axisDelta_ = glm::vec2(0.0f);
    for (bool& k : keyDown_) k = false;
    for (bool& k : keyHeld_) k = false;
}

}  // namespace zk
