#pragma once
// The system's logger: plain text lines at two levels, written exactly as given
// to every attached sink (console, JSON Lines file, memory for tests).
// Thread-safe: worker threads may log; the frame and time stamped on a record
// are those of the frame loop at the moment of logging.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

enum class LogLevel { Info, Error };

struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string text;
    long frame = 0;
    double time = 0.0;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// The log's rich-text colour tags (<color=yellow>...</color>, <color=#RRGGBB>) as terminal
// colour escapes when `colour` is true, or taken out when it is false; the words stay as they are.
std::string consoleText(std::string_view text, bool colour);

// Writes info lines to stdout and error lines to stderr, one flushed line at a time. Colour tags
// become terminal colours on a terminal and are taken out when the stream is a file or a pipe.
class ConsoleSink : public LogSink {
public:
    explicit ConsoleSink(bool showInfo = true) : ConsoleSink(showInfo, stdout, stderr) {}
    ConsoleSink(bool showInfo, std::FILE* out, std::FILE* err);
    void write(const LogRecord& record) override;

private:
    bool showInfo_;
    std::FILE* out_;
    std::FILE* err_;
    bool outColour_;
    bool errColour_;
    std::mutex mutex_;
};

// One JSON object per line: {"frame": N, "time": T, "level": "info"|"error", "text": "..."}.
class JsonLinesSink : public LogSink {
public:
    explicit JsonLinesSink(const std::string& path);  // throws std::runtime_error if it cannot open
    ~JsonLinesSink() override;
    void write(const LogRecord& record) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps every record; used by tests and by the scenario driver's expectations.
class MemorySink : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    std::vector<std::string> texts() const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

class Logger {
public:
    static void info(std::string_view text);
    static void error(std::string_view text);
    static void write(LogLevel level, std::string_view text);

    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    static void clearSinks();

    // The frame loop tells the logger which frame and game time it is in.
    static void setFrameStamp(long frame, double time);
};

inline void log(std::string_view text) { Logger::info(text); }
inline void logError(std::string_view text) { Logger::error(text); }

}  // namespace zk
