/*
 * Passes log lines to the attached sinks and implements the console, JSON Lines and memory sinks.
 * Logger::write stamps a record with the current frame and time, copies the list of sinks and
 * hands the record to each in the order they were added. The list, frame and time are shared by
 * the whole process, while each sink guards its own output with its own mutex. Without a sink, a
 * line is dropped.
 */
#include "platform/log.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace zk {
namespace {

// The mutex guards only the list of sinks; the stamp is atomic, so logging threads read it without
// waiting for the frame loop.
struct LoggerState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::atomic<long> frame{0};
    std::atomic<double> time{0.0};
};

LoggerState& state() {
    // Built on first use, so logging also works from the constructors of other static objects.
    static LoggerState s;
    return s;
}

}  // namespace

namespace {

// The escape that starts a colour tag's colour, or "" for a colour this console does not know.
std::string colourEscape(std::string_view value) {
    // The value may be quoted, as in <color="red">.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        // Six digits, or eight, of which the last two are ignored.
        if (hex.size() != 6 && hex.size() != 8) return "";
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            int v = 0;
            for (char c : hex.substr(static_cast<std::size_t>(i) * 2, 2)) {
                const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                                         : -1;
                if (d < 0) return "";
                // Two digits make one channel: "80" gives 8, then 8 * 16 + 0 = 128, so #FF8000
                // becomes 255;128;0.
                v = v * 16 + d;
            }
            rgb[i] = v;
        }
        return "\x1b[38;2;" + std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" + std::to_string(rgb[2]) + "m";
    }
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"black", "30"}, {"red", "31"},     {"green", "32"}, {"yellow", "33"},        {"blue", "34"},
        {"magenta", "35"}, {"cyan", "36"},  {"white", "37"}, {"grey", "90"},          {"gray", "90"},
        {"orange", "38;5;208"}, {"purple", "35"}, {"lime", "92"}, {"brown", "38;5;130"}, {"aqua", "96"},
    };
    // Names match in any mix of upper and lower case.
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, code] : named)
        if (lower == name) return "\x1b[" + std::string(code) + "m";
    return "";
}

}  // namespace

std::string consoleText(std::string_view text, bool colour) {
    static constexpr std::string_view open = "<color=";
    static constexpr std::string_view close = "</color>";
    static constexpr std::string_view reset = "\x1b[0m";
    std::string out;
    out.reserve(text.size());
    std::vector<std::string> stack;  // the escapes of the tags still open, innermost last
    std::size_t i = 0;
    while (i < text.size()) {
        // An opening tag that is unfinished or names an unknown colour falls through to the end of
        // the loop and is copied as plain text, one character at a time.
        if (text.compare(i, open.size(), open) == 0) {
            const std::size_t end = text.find('>', i + open.size());
            if (end != std::string_view::npos) {
                std::string escape = colourEscape(text.substr(i + open.size(), end - i - open.size()));
                if (!escape.empty()) {
                    if (colour) out += escape;
                    // Pushed even when colour is off, so that the matching closing tag is
                    // recognised and removed as well.
                    stack.push_back(std::move(escape));
                    i = end + 1;
                    continue;
                }
            }
        } else if (!stack.empty() && text.compare(i, close.size(), close) == 0) {
            stack.pop_back();
            if (colour) {
                // The reset ends all colours, so the enclosing one has to be started again. In
                // "<color=red>a<color=blue>b</color>c</color>", the c gets red back this way.
                out += reset;
                if (!stack.empty()) out += stack.back();
            }
            i += close.size();
            continue;
        }
        out += text[i++];
    }
    // A line never leaves the terminal coloured after it.
    if (colour && !stack.empty()) out += reset;
    return out;
}

// Whether a stream is a terminal is asked once, here. A null stream is allowed: it is tested
// before fileno, and write discards its lines.
ConsoleSink::ConsoleSink(bool showInfo, std::FILE* out, std::FILE* err)
    : showInfo_(showInfo),
      out_(out),
      err_(err),
      outColour_(out && ::isatty(::fileno(out)) == 1),
      errColour_(err && ::isatty(::fileno(err)) == 1) {}

void ConsoleSink::write(const LogRecord& record) {
    const bool error = record.level == LogLevel::Error;
    // showInfo silences info lines only; errors still go through.
    if (!error && !showInfo_) return;
    std::FILE* stream = error ? err_ : out_;
    if (!stream) return;
    const std::string line = consoleText(record.text, error ? errColour_ : outColour_);
    // Held over text, newline and flush, so lines that threads write through this sink do not mix.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // Each line is out at once, also when the output is a file that would otherwise fill a block first.
    std::fflush(stream);
}

// Defined here so that the header needs no file stream; the destructor is defaulted below for the
// same reason, as it needs the complete type.
struct JsonLinesSink::Impl {
    std::mutex mutex;
    std::ofstream out;
};

JsonLinesSink::JsonLinesSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
    // The log's folder is made when missing, so that a run can name a fresh place for it.
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // A failure here is not reported by itself: the open that follows then fails and throws. A
    // bare file name has no parent, so there is nothing to create.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // Truncates, so an earlier log at the same path is lost.
    impl_->out.open(path, std::ios::out | std::ios::trunc);
    if (!impl_->out) throw std::runtime_error("cannot open log file " + path);
}

JsonLinesSink::~JsonLinesSink() = default;

void JsonLinesSink::write(const LogRecord& record) {
    // The ordered type keeps the keys in the order they are added, where the plain one would sort
    // them.
    nlohmann::ordered_json line;
    line["frame"] = record.frame;
    line["time"] = record.time;
    line["level"] = record.level == LogLevel::Error ? "error" : "info";
    line["text"] = record.text;
    std::lock_guard lock(impl_->mutex);
    // The dump is compact and escapes line breaks inside the text, so each record stays on one
    // line. Bytes that are not valid UTF-8 are replaced, where the default handler would throw out
    // of a logging call.
    impl_->out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    impl_->out.flush();
}

void MemorySink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemorySink::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can walk through it while other threads go on logging.
    return records_;
}

std::vector<std::string> MemorySink::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.text);
    return out;
}

// Takes no lock itself: count locks the same mutex, which cannot be locked twice by one thread.
bool MemorySink::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t MemorySink::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Counts records, not occurrences: a text holding the fragment twice adds one. An empty
    // fragment matches every record.
    for (const auto& r : records_)
        if (r.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void MemorySink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void Logger::info(std::string_view text) { write(LogLevel::Info, text); }
void Logger::error(std::string_view text) { write(LogLevel::Error, text); }

void Logger::write(LogLevel level, std::string_view text) {
    auto& s = state();
    LogRecord record{level, std::string(text), s.frame.load(), s.time.load()};
    // The sinks are called on a copy, outside the lock, so a slow sink does not block the list and
    // a sink may add or remove sinks while writing. The copied pointers keep a sink alive if it is
    // removed meanwhile; it can still receive this record after its removal.
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(s.mutex);
        sinks = s.sinks;
    }
    for (auto& sink : sinks) sink->write(record);
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Adding the same sink twice makes it write each line twice.
    s.sinks.push_back(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Compares pointers and drops every entry for this sink; one that is not attached is ignored.
    std::erase(s.sinks, sink);
}

void Logger::clearSinks() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
}

void Logger::setFrameStamp(long frame, double time) {
    auto& s = state();
    s.frame = frame;
    s.time = time;
}

}  // namespace zk
