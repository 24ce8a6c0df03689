#pragma once
// Pointer and key input as the frame sees it. The host (window events) or the
// scenario driver feeds events; they take effect at the start of the next
// frame, so "went down in this frame" holds for exactly one frame.

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace zk {

enum class Key { Back, Space, Escape, Return, Left, Right, Up, Down, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Count };

class Input {
public:
    static Input& instance();

    // ---- what Behaviours read (pointer 0 is the primary pointer: the finger or the left mouse button)
    bool pointerPressedThisFrame() const { return pressedThisFrame_ && !swallowed_; }
    bool pointerReleasedThisFrame() const { return releasedThisFrame_ && !swallowed_; }
    bool pointerHeld() const { return held_ && !swallowed_; }
    glm::vec2 pointerPosition() const { return position_; }  // screen pixels, origin bottom-left
    // "Mouse X" and "Mouse Y": the pointer's movement in this frame, in axis units.
    float axis(std::string_view name) const;
    bool keyDown(Key key) const;  // went down in this frame
    bool keyHeld(Key key) const;
    // True when the pointer is over an interactive UI element (asked of the UI hit test).
    bool pointerOverUi() const;

    // ---- what the host or the scenario driver feeds (any thread)
    void pointerDown(glm::vec2 screenPosition);
    void pointerMove(glm::vec2 screenPosition);
    void pointerDrag(glm::vec2 axisDelta);  // moves by axis units (pixels / axisPixels)
    void pointerUp();
    void keyPress(Key key);    // down in the next frame, up in the one after
    void keyDownEvent(Key key);
    void keyUpEvent(Key key);

    // Pixels of pointer movement that make one axis unit.
    float axisPixels = 10.0f;
    void setUiHitTest(std::function<bool(glm::vec2)> test) { uiHitTest_ = std::move(test); }

    // Called by the frame loop at the start of every frame.
    void beginFrame();
    // Hides this frame's pointer and keys from every later reader: something over the whole
    // view (a full-screen movie) took them.
    void swallowFrame() { swallowed_ = true; }
    void reset();

private:
    struct Event {
        enum Kind { Down, Move, Drag, Up, KeyDown, KeyUp, KeyTap } kind;
        glm::vec2 value{0.0f};
        Key key = Key::Back;
    };
    std::mutex mutex_;
    std::vector<Event> queue_;
    std::vector<Key> releaseNext_;
    bool pressedThisFrame_ = false;
    bool releasedThisFrame_ = false;
    bool held_ = false;
    glm::vec2 position_{0.0f};
    glm::vec2 axisDelta_{0.0f};
    bool keyDown_[static_cast<int>(Key::Count)] = {};
    bool keyHeld_[static_cast<int>(Key::Count)] = {};
    bool swallowed_ = false;
    std::function<bool(glm::vec2)> uiHitTest_;
};

}  // namespace zk
