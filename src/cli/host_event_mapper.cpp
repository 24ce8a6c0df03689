/*
 * Translates SDL events into calls on Input, the World's pause state and the scripted tracker.
 * handle takes one event at a time; pointer positions are converted with the current window
 * metrics, so these have to be set before pointer events arrive and again after a resize. Panel
 * keys go on to togglePanel, which asks the tracker first and records a change only once it was
 * reported. The targets, found flags and poses share one index, and the messages collect until
 * takeMessages fetches them.
 */
#include "cli/host_event_mapper.h"

#include <algorithm>

#include <SDL.h>

#include <algorithm>
#include <optional>

#include "platform/input.h"
#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {

namespace {

std::optional<Key> keyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_AC_BACK: return Key::Back;
        case SDLK_SPACE: return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        default: break;
    }
    // Counts up from Digit1, so the digit values of Key have to stay consecutive: the key 3 gives
    // Digit1 + 2. Zero has no Key here and serves only as a panel key.
    if (code >= SDLK_1 && code <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Digit1) + (code - SDLK_1));
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::Digit1) + (code - SDLK_KP_1));
    return std::nullopt;
}

// The panel a key stands for, if it is one of the panel keys (the keypad's digits count too).
std::optional<std::size_t> panelOf(SDL_Keycode code) {
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return static_cast<std::size_t>(code - SDLK_KP_1);
    // SDL numbers the keypad's 0 after its 9, so it falls outside the range above. Index 9 is the
    // place of '0' in kPanelKeys.
    if (code == SDLK_KP_0) return 9;
    // The keycodes of the printable keys are their characters.
    const std::string keys = HostEventMapper::kPanelKeys;
    // Keeps keys without a character out of the cast to char. Caps Lock, 0x40000039, would
    // otherwise be cut to 0x39, which is '9', and toggle a panel.
    if (code > 0 && code < 128) {
        const auto at = keys.find(static_cast<char>(code));
        if (at != std::string::npos) return at;
    }
    return std::nullopt;
}

}  // namespace

HostEventMapper::HostEventMapper(std::vector<std::string> panelTargets) : targets_(std::move(panelTargets)) {
    const std::size_t keyCount = std::string(kPanelKeys).size();
    // Targets beyond the last key are dropped, as no key could reach them.
    if (targets_.size() > keyCount) targets_.resize(keyCount);
    resetPanels();
}

std::string HostEventMapper::panelKeyName(std::size_t index) {
    const std::string keys = kPanelKeys;
    return index < keys.size() ? std::string(1, keys[index]) : std::string();
}

// Also sizes both lists to the targets, which the index checks elsewhere rely on. Messages, the
// pause state and the fingers that are down stay as they are.
void HostEventMapper::resetPanels() {
    found_.assign(targets_.size(), false);
    poses_.assign(targets_.size(), std::nullopt);
}

std::vector<std::string> HostEventMapper::takeMessages() {
    std::vector<std::string> out;
    // The swap hands over the messages and leaves the member empty, so each message is delivered
    // once.
    out.swap(messages_);
    return out;
}

std::string HostEventMapper::statusLine() const {
    std::string keys;
    for (std::size_t i = 0; i < targets_.size(); ++i) keys += panelKeyName(i);
    std::string line = "Zarvik AR - keys " + keys + " show/hide a panel, Esc/Backspace back";
    // With the first and third panel found, the title ends in " - in view: 1 3".
    std::string inView;
    for (std::size_t i = 0; i < found_.size(); ++i)
        if (found_[i]) inView += (inView.empty() ? "" : " ") + panelKeyName(i);
    if (!inView.empty()) line += " - in view: " + inView;
    return line;
}

// Flips one panel between found and lost. Each check that fails leaves a message and returns
// before found_ and poses_ change, so they keep matching what was last reported to the tracker.
void HostEventMapper::togglePanel(std::size_t index, Tracking* tracking) {
    // A panel key without a target does nothing and leaves no message: with three targets, the key
    // 4 is ignored.
    if (index >= targets_.size()) return;
    const std::string& name = targets_[index];
    const std::string label = "panel " + panelKeyName(index) + " (" + name + ")";
    if (!tracking) {
        messages_.push_back(label + ": this run has no tracker");
        return;
    }
    // A tracker finds only the targets of its active data sets, and only while it runs.
    auto& objectTracker = tracking->GetObjectTracker();
    if (!objectTracker.IsActive()) {
        messages_.push_back(label + ": the tracker is not running in this scene");
        return;
    }
    if (!objectTracker.findActiveTarget(name)) {
        messages_.push_back(label + ": not in an active data set of this scene");
        return;
    }
    const bool nowFound = !found_[index];
    const auto status = nowFound ? TrackingStatus::TRACKED : TrackingStatus::NO_POSE;
    if (!tracking->mayTrack(name, status)) {
        // A missing hint, or one below 1, is shown as a limit of one panel.
        const int most = std::max(1, tracking->hint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS).value_or(1));
        messages_.push_back(label + ": this scene tracks at most " + std::to_string(most) + (most == 1 ? " panel" : " panels") +
                            " at a time; take one away first");
        return;
    }
    std::optional<TrackablePose> pose;
    // found_ does not include this panel yet, so the policy sees only the panels that were in view
    // before it.
    if (nowFound && posePolicy_) pose = posePolicy_(index, found_);
    // A result of 0 means that no Trackable took the report, so the panel keeps its old state.
    if (tracking->reportTrackable(name, status, TrackingStatusDetail::NONE, pose) == 0) {
        messages_.push_back(label + ": the scene has no Trackable of that name");
        return;
    }
    found_[index] = nowFound;
    poses_[index] = nowFound ? pose : std::nullopt;
    messages_.push_back(label + (nowFound ? " found" : " lost"));
}

bool HostEventMapper::handle(const SDL_Event& e, Input& input, Tracking* tracking, World* world) {
    // Window units (top-left origin) to screen pixels (bottom-left origin), at pixel centres.
    auto toScreen = [&](int x, int y) {
        // The lower bound of 1 prevents a division by zero. With an 800 x 600 window on 1600 x
        // 1200 pixels, the scale is 2 and the click (0, 0) becomes (1, 1199).
        const float sx = static_cast<float>(metrics_.drawableWidth) / static_cast<float>(std::max(1, metrics_.windowWidth));
        const float sy = static_cast<float>(metrics_.drawableHeight) / static_cast<float>(std::max(1, metrics_.windowHeight));
        return glm::vec2((static_cast<float>(x) + 0.5f) * sx,
                         static_cast<float>(metrics_.drawableHeight) - (static_cast<float>(y) + 0.5f) * sy);
    };
    // Touch positions are fractions of the window, top-left origin.
    auto touchToScreen = [&](float x, float y) {
        return glm::vec2(x * static_cast<float>(metrics_.drawableWidth), (1.0f - y) * static_cast<float>(metrics_.drawableHeight));
    };
    switch (e.type) {
        case SDL_QUIT: return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
            if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
                const bool paused = e.window.event == SDL_WINDOWEVENT_MINIMIZED;
                // Passing on only real changes keeps the World and the tracker from getting the
                // same pause state twice in a row.
                if (paused == paused_) return true;  // restored from maximised: no pause to end
                paused_ = paused;
                if (world) world->setApplicationPaused(paused);
                if (tracking) tracking->raisePaused(paused);
            }
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) input.pointerDown(toScreen(e.button.x, e.button.y));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                // pointerUp takes no position, so the pointer is first moved to where the button
                // was released.
                input.pointerMove(toScreen(e.button.x, e.button.y));
                input.pointerUp();
            }
            return true;
        case SDL_MOUSEMOTION: input.pointerMove(toScreen(e.motion.x, e.motion.y)); return true;
        case SDL_FINGERDOWN: {
            // The first finger reaches Input as SDL's mouse; a second one (a pinch) gets the
            // lowest free pointer number.
            int id = 0;
            if (!fingers_.empty()) {
                // Number 0 belongs to the finger that acts as the mouse, so the search starts at
                // 1. With 0, 1 and 2 down and 1 lifted, the next finger gets 1 again.
                for (id = 1; id < Input::kMaxPointers; ++id)
                    if (std::none_of(fingers_.begin(), fingers_.end(), [id](const auto& f) { return f.second == id; })) break;
                // The finger is not stored, so its later motion and lift find no entry and are
                // ignored.
                if (id == Input::kMaxPointers) return true;  // more fingers than pointers
                input.pointerDown(id, touchToScreen(e.tfinger.x, e.tfinger.y));
            }
            fingers_.emplace_back(e.tfinger.fingerId, id);
            return true;
        }
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.first == e.tfinger.fingerId; });
            if (it == fingers_.end()) return true;
            // Pointer 0 already gets its moves from SDL's mouse events; sending them here as well
            // would feed it twice.
            if (it->second != 0) {
                input.pointerMove(it->second, touchToScreen(e.tfinger.x, e.tfinger.y));
                if (e.type == SDL_FINGERUP) input.pointerUp(it->second);
            }
            // Done last, since the lines above still use the entry. The first finger is removed
            // too, so that once no finger is left the next one acts as the mouse again.
            if (e.type == SDL_FINGERUP) fingers_.erase(it);
            return true;
        }
        // A flipped wheel reports its direction reversed, so the sign is turned back and the same
        // scroll value results either way.
        case SDL_MOUSEWHEEL:
            // The wheel scales a lesson model, as a pinch does on a touch screen.
            input.scroll(static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
            return true;
        case SDL_KEYDOWN:
            if (auto key = keyOf(e.key.keysym.sym)) input.keyDownEvent(*key);
            // One press can do both: the key 1 sends Digit1 to Input and toggles the first panel.
            // Repeats reach Input but not the panels, or a held key would keep flipping its panel
            // between found and lost.
            if (auto panel = panelOf(e.key.keysym.sym); panel && !e.key.repeat) togglePanel(*panel, tracking);
            return true;
        case SDL_KEYUP:
            if (auto key = keyOf(e.key.keysym.sym)) input.keyUpEvent(*key);
            return true;
        default: return true;
    }
}

}  // namespace zk
