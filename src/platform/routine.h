/*
 * Defines the coroutine type and the small values a coroutine body awaits. Each co_await goes
 * through an await_transform overload, which stores the kind of wait and its data in the promise
 * and always suspends, even if the wait is already over. Whoever holds the coroutine handle reads
 * those fields and decides when to resume. Waits on a predicate, another Routine or a request are
 * all reduced to one stored condition, where true means go on.
 */
#pragma once
// Routines: C++20 coroutines started on a Behaviour and resumed by the frame
// loop. A wait only records what it waits for; the World resumes the Routine
// in the right phase of a later frame. `co_await` takes NextFrame{},
// EndOfFrame{}, Seconds{s} (scaled game time), WaitUntil{pred}, a RoutineHandle
// (another Routine's end) or any shared_ptr to an object with isDone().

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <string>

namespace zk {

struct NextFrame {};
struct EndOfFrame {};
struct Seconds {
    double seconds = 0.0;
};
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};

enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, Condition };

// Shared between a running Routine and those who wait for its end.
struct RoutineState {
    bool done = false;
};

class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
    bool valid() const { return state_ != nullptr; }
    // An empty handle counts as done, so awaiting one cannot block a Routine for good.
    bool done() const { return !state_ || state_->done; }
    const std::shared_ptr<RoutineState>& state() const { return state_; }

private:
    std::shared_ptr<RoutineState> state_;
};

template <class T>
concept AsyncRequest = requires(const T& t) {
    { t.isDone() } -> std::convertible_to<bool>;
};

// Sole owner of a coroutine frame: it can be moved but not copied, and destroys the frame unless
// release() has handed it on.
class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double waitSeconds = 0.0;
        std::function<bool()> condition;
        std::shared_ptr<void> keepAlive;  // the awaited request
        // An exception leaving the body is kept here and not rethrown, so the code that resumes
        // has to look at it.
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        // The body does not start until the first resume; until then wait is None.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Stopping at the end keeps the frame alive, so done() on the handle and the stored error
        // can still be read. The frame then has to be destroyed explicitly.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always await_transform(NextFrame) {
            set(WaitKind::NextFrame);
            return {};
        }
        std::suspend_always await_transform(EndOfFrame) {
            set(WaitKind::EndOfFrame);
            return {};
        }
        std::suspend_always await_transform(Seconds s) {
            set(WaitKind::Seconds);
            waitSeconds = s.seconds;
            return {};
        }
        std::suspend_always await_transform(WaitUntil w) {
            set(WaitKind::Condition);
            condition = std::move(w.condition);
            return {};
        }
        std::suspend_always await_transform(WaitWhile w) {
            set(WaitKind::Condition);
            // Inverted, so that WaitWhile shares the Condition kind with WaitUntil.
            condition = [c = std::move(w.condition)] { return !c(); };
            return {};
        }
        std::suspend_always await_transform(RoutineHandle h) {
            set(WaitKind::Condition);
            condition = [h] { return h.done(); };
            return {};
        }
        template <AsyncRequest T>
        std::suspend_always await_transform(std::shared_ptr<T> request) {
            set(WaitKind::Condition);
            // Has to follow set(), which clears keepAlive. It holds the request alive for as long
            // as the condition uses the raw pointer; a null request counts as finished.
            keepAlive = request;
            T* raw = request.get();
            condition = [raw] { return raw == nullptr || raw->isDone(); };
            return {};
        }

    private:
        // Drops the previous wait's condition and request, so every overload calls it before
        // storing its own data.
        void set(WaitKind k) {
            wait = k;
            condition = nullptr;
            keepAlive.reset();
        }
    };

    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    bool valid() const { return static_cast<bool>(handle_); }
    // Gives up ownership: the caller must destroy the frame, and this Routine is no longer valid.
    std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

private:
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace zk
