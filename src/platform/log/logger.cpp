#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zk {
namespace {

struct LoggerState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::atomic<long> frame{0};
    std::atomic<double> time{0.0};
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

}  // namespace

void ConsoleSink::write(const LogRecord& record) {
    if (record.level == LogLevel::Error) {
        std::fprintf(stderr, "%s\n", record.text.c_str());
    } else if (showInfo_) {
        std::fprintf(stdout, "%s\n", record.text.c_str());
    }
}

struct JsonLinesSink::Impl {
    std::mutex mutex;
    std::ofstream out;
};

JsonLinesSink::JsonLinesSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
    // The log's folder is made when missing, so that a run can name a fresh place for it.
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    impl_->out.open(path, std::ios::out | std::ios::trunc);
    if (!impl_->out) throw std::runtime_error("cannot open log file " + path);
}

JsonLinesSink::~JsonLinesSink() = default;

void JsonLinesSink::write(const LogRecord& record) {
    nlohmann::ordered_json line;
    line["frame"] = record.frame;
    line["time"] = record.time;
    line["level"] = record.level == LogLevel::Error ? "error" : "info";
    line["text"] = record.text;
    std::lock_guard lock(impl_->mutex);
    impl_->out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    impl_->out.flush();
}

void MemorySink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemorySink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> MemorySink::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.text);
    return out;
}

bool MemorySink::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t MemorySink::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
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
    s.sinks.push_back(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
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
