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
    bool pointerPressedThisFrame() const { return pointers_[0].pressedThisFrame && !swallowed_; }
    bool pointerReleasedThisFrame() const { return pointers_[0].releasedThisFrame && !swallowed_; }
    bool pointerHeld() const { return pointers_[0].held && !swallowed_; }
    glm::vec2 pointerPosition() const { return pointers_[0].position; }  // screen pixels, origin bottom-left
    // "Mouse X" and "Mouse Y": the pointer's movement in this frame, in axis units.
    float axis(std::string_view name) const;
    bool keyDown(Key key) const;  // went down in this frame
    bool keyHeld(Key key) const;
    // True when the pointer is over an interactive UI element (asked of the UI hit test).
    bool pointerOverUi() const;
    bool pointerOverUi(glm::vec2 screenPosition) const;
    // True when an element of the interface that stops taps lies at the point: a control, an
    // image or a panel (asked of the UI's tap test). A gesture that starts there is the interface's.
    bool pointOnUi(glm::vec2 screenPosition) const;

    // ---- every pointer: 0 is the primary one, 1 .. kMaxPointers-1 further fingers
    static constexpr int kMaxPointers = 5;
    bool pointerPressedThisFrame(int id) const { return valid(id) && pointers_[id].pressedThisFrame && !swallowed_; }
    bool pointerReleasedThisFrame(int id) const { return valid(id) && pointers_[id].releasedThisFrame && !swallowed_; }
    bool pointerHeld(int id) const { return valid(id) && pointers_[id].held && !swallowed_; }
    glm::vec2 pointerPosition(int id) const { return valid(id) ? pointers_[id].position : glm::vec2(0.0f); }
    // Where the pointer went down last (screen pixels).
    glm::vec2 pointerPressPosition(int id) const { return valid(id) ? pointers_[id].pressPosition : glm::vec2(0.0f); }
    // The pointer's movement in this frame, in screen pixels.
    glm::vec2 pointerDelta(int id) const { return valid(id) && !swallowed_ ? pointers_[id].delta : glm::vec2(0.0f); }
    int heldPointerCount() const;
    // Mouse wheel notches turned in this frame (positive away from the user).
    float scrollDelta() const { return swallowed_ ? 0.0f : scroll_; }

    // ---- what the host or the scenario driver feeds (any thread)
    void pointerDown(glm::vec2 screenPosition);
    void pointerMove(glm::vec2 screenPosition);
    void pointerDrag(glm::vec2 axisDelta);  // moves by axis units (pixels / axisPixels)
    void pointerUp();
    // The same for pointer `id` (an id outside 0 .. kMaxPointers-1 is ignored).
    void pointerDown(int id, glm::vec2 screenPosition);
    void pointerMove(int id, glm::vec2 screenPosition);
    void pointerDrag(int id, glm::vec2 axisDelta);
    void pointerUp(int id);
    void scroll(float notches);
    void keyPress(Key key);    // down in the next frame, up in the one after
    void keyDownEvent(Key key);
    void keyUpEvent(Key key);

    // Pixels of pointer movement that make one axis unit.
    float axisPixels = 10.0f;
    void setUiHitTest(std::function<bool(glm::vec2)> test) { uiHitTest_ = std::move(test); }
    void setUiTapTest(std::function<bool(glm::vec2)> test) { uiTapTest_ = std::move(test); }

    // Called by the frame loop at the start of every frame.
    void beginFrame();
    // Hides this frame's pointer and keys from every later reader: something over the whole
    // view (a full-screen movie) took them.
    void swallowFrame() { swallowed_ = true; }
    void reset();

private:
    struct Event {
        enum Kind { Down, Move, Drag, Up, KeyDown, KeyUp, KeyTap, Scroll } kind;
        glm::vec2 value{0.0f};
        Key key = Key::Back;
        int pointer = 0;
    };
    struct Pointer {
        bool pressedThisFrame = false;
        bool releasedThisFrame = false;
        bool held = false;
        glm::vec2 position{0.0f};
        glm::vec2 pressPosition{0.0f};
        glm::vec2 delta{0.0f};
    };
    static bool valid(int id) { return id >= 0 && id < kMaxPointers; }
    void push(Event e);

    std::mutex mutex_;
    std::vector<Event> queue_;
    std::vector<Key> releaseNext_;
    glm::vec2 axisDelta_{0.0f};  // the primary pointer's movement in axis units
    Pointer pointers_[kMaxPointers];
    float scroll_ = 0.0f;
    bool keyDown_[static_cast<int>(Key::Count)] = {};
    bool keyHeld_[static_cast<int>(Key::Count)] = {};
    bool swallowed_ = false;
    std::function<bool(glm::vec2)> uiHitTest_;
    std::function<bool(glm::vec2)> uiTapTest_;
};

}  // namespace zk
