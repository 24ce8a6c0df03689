#include "platform/input.h"

namespace zk {

Input& Input::instance() {
    static Input input;
    return input;
}

float Input::axis(std::string_view name) const {
    if (swallowed_) return 0.0f;
    if (name == "Mouse X") return axisDelta_.x;
    if (name == "Mouse Y") return axisDelta_.y;
    return 0.0f;
}

bool Input::keyDown(Key key) const { return keyDown_[static_cast<int>(key)] && !swallowed_; }
bool Input::keyHeld(Key key) const { return keyHeld_[static_cast<int>(key)] && !swallowed_; }

bool Input::pointerOverUi() const { return pointerOverUi(pointers_[0].position); }
bool Input::pointerOverUi(glm::vec2 p) const { return uiHitTest_ ? uiHitTest_(p) : false; }
bool Input::pointOnUi(glm::vec2 p) const { return uiTapTest_ ? uiTapTest_(p) : false; }

int Input::heldPointerCount() const {
    int n = 0;
    for (const Pointer& p : pointers_) n += p.held ? 1 : 0;
    return n;
}

void Input::push(Event e) {
    if (!valid(e.pointer)) return;
    std::lock_guard lock(mutex_);
    queue_.push_back(e);
}

void Input::pointerDown(glm::vec2 p) { pointerDown(0, p); }
void Input::pointerMove(glm::vec2 p) { pointerMove(0, p); }
void Input::pointerDrag(glm::vec2 d) { pointerDrag(0, d); }
void Input::pointerUp() { pointerUp(0); }
void Input::pointerDown(int id, glm::vec2 p) { push({Event::Down, p, Key::Back, id}); }
void Input::pointerMove(int id, glm::vec2 p) { push({Event::Move, p, Key::Back, id}); }
void Input::pointerDrag(int id, glm::vec2 d) { push({Event::Drag, d, Key::Back, id}); }
void Input::pointerUp(int id) { push({Event::Up, {}, Key::Back, id}); }
void Input::scroll(float notches) { push({Event::Scroll, {notches, 0.0f}}); }
void Input::keyPress(Key key) { push({Event::KeyTap, {}, key}); }
void Input::keyDownEvent(Key key) { push({Event::KeyDown, {}, key}); }
void Input::keyUpEvent(Key key) { push({Event::KeyUp, {}, key}); }

void Input::beginFrame() {
    std::vector<Event> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(queue_);
    }
    swallowed_ = false;
    for (Pointer& p : pointers_) {
        p.pressedThisFrame = false;
        p.releasedThisFrame = false;
        p.delta = glm::vec2(0.0f);
    }
    axisDelta_ = glm::vec2(0.0f);
    scroll_ = 0.0f;
    for (bool& k : keyDown_) k = false;
    for (Key k : releaseNext_) keyHeld_[static_cast<int>(k)] = false;
    releaseNext_.clear();
    for (auto& e : events) {
        Pointer& p = pointers_[e.pointer];
        switch (e.kind) {
            case Event::Down:
                p.pressedThisFrame = !p.held || p.pressedThisFrame;
                p.held = true;
                p.position = p.pressPosition = e.value;
                break;
            case Event::Move:
                if (e.pointer == 0) axisDelta_ += (e.value - p.position) / axisPixels;
                p.delta += e.value - p.position;
                p.position = e.value;
                break;
            case Event::Drag:
                if (e.pointer == 0) axisDelta_ += e.value;
                p.delta += e.value * axisPixels;
                p.position += e.value * axisPixels;
                break;
            case Event::Up:
                if (p.held) p.releasedThisFrame = true;
                p.held = false;
                break;
            case Event::Scroll: scroll_ += e.value.x; break;
            case Event::KeyDown:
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
    std::lock_guard lock(mutex_);
    queue_.clear();
    releaseNext_.clear();
    for (Pointer& p : pointers_) p = Pointer{};
    swallowed_ = false;
    axisDelta_ = glm::vec2(0.0f);
    scroll_ = 0.0f;
    for (bool& k : keyDown_) k = false;
    for (bool& k : keyHeld_) k = false;
}

}  // namespace zk
