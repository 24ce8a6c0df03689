/*
 * Checks how coloured log text comes out at each destination. consoleText turns colour tags into
 * terminal codes or removes them, and ConsoleSink picks between the two by whether its stream is a
 * terminal, sending errors to one stream and the rest to the other. JsonLinesSink keeps the tags
 * as written. The tests use temporary files and a pseudo-terminal, and read back what really
 * arrived there.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zk {
namespace {

struct MarkupCase {
    const char* text;
    const char* coloured;
    const char* plain;
};

// Each text is converted with and without colour. A hex colour is split into its three bytes, so
// #FF8000 becomes 255;128;0. A terminal reset drops every colour, so closing an inner tag has to
// set the outer one again.
TEST(ConsoleText, ColourTagsBecomeTerminalColoursOrAreTakenOut) {
    const MarkupCase cases[] = {
        {"no markup at all", "no markup at all", "no markup at all"},
        {"<color=yellow>Failed to load dataset: 'x'</color>", "\x1b[33mFailed to load dataset: 'x'\x1b[0m",
         "Failed to load dataset: 'x'"},
        {"a <color=red>b</color> c", "a \x1b[31mb\x1b[0m c", "a b c"},
        {"<color=#FF8000>hex</color>", "\x1b[38;2;255;128;0mhex\x1b[0m", "hex"},
        {"<color=\"green\">quoted</color>", "\x1b[32mquoted\x1b[0m", "quoted"},
        // The outer colour comes back after an inner one closes.
        {"<color=red>1<color=blue>2</color>3</color>", "\x1b[31m1\x1b[34m2\x1b[0m\x1b[31m3\x1b[0m", "123"},
        // An unclosed tag still leaves the terminal as it was.
        {"<color=cyan>open", "\x1b[36mopen\x1b[0m", "open"},
        // What is not a known colour tag is text and stays.
        {"<color=nosuch>x</color>", "<color=nosuch>x</color>", "<color=nosuch>x</color>"},
        {"a </color> b", "a </color> b", "a </color> b"},
        {"<color=yellow", "<color=yellow", "<color=yellow"},
        {"line one\nline two", "line one\nline two", "line one\nline two"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consoleText(c.text, true), c.coloured) << c.text;
        EXPECT_EQ(consoleText(c.text, false), c.plain) << c.text;
    }
}

std::string contents(std::FILE* f) {
    std::string out;
    std::rewind(f);
    // The result stays an int until it is compared, so that a byte of 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    return out;
}

// Read through a second descriptor: only what the sink has flushed is there.
std::string flushedContents(std::FILE* f) {
    // Opening the descriptor's /proc entry gives a reader with its own position and buffer.
    // Rewinding the sink's own stream would flush it and so hide a missing flush.
    std::FILE* reader = std::fopen(("/proc/self/fd/" + std::to_string(::fileno(f))).c_str(), "r");
    if (!reader) return "<cannot reopen>";
    std::string out = contents(reader);
    std::fclose(reader);
    return out;
}

TEST(ConsoleSink, AFileGetsPlainLinesEachFlushedAsItIsWritten) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    ConsoleSink sink(true, out, err);
    sink.write({LogLevel::Info, "<color=yellow>Tracker Failed to Start.</color>", 1, 0.0});
    EXPECT_EQ(flushedContents(out), "Tracker Failed to Start.\n");
    sink.write({LogLevel::Error, "Failed loading asset bundle", 2, 0.0});
    sink.write({LogLevel::Info, "second", 3, 0.0});
    // The error in between is absent here, as it went to the other stream only.
    EXPECT_EQ(flushedContents(out), "Tracker Failed to Start.\nsecond\n");
    EXPECT_EQ(flushedContents(err), "Failed loading asset bundle\n");
    std::fclose(out);
    std::fclose(err);
}

// The first argument, false, silences ordinary lines; errors still get through, with their tags
// removed because a file is no terminal.
TEST(ConsoleSink, QuietKeepsOnlyErrors) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ConsoleSink sink(false, out, err);
    sink.write({LogLevel::Info, "info", 1, 0.0});
    sink.write({LogLevel::Error, "<color=red>bad</color>", 1, 0.0});
    EXPECT_EQ(flushedContents(out), "");
    EXPECT_EQ(flushedContents(err), "bad\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(ConsoleSink, ATerminalGetsColours) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    // The stream takes over the slave descriptor, so fclose closes it and only the master needs a
    // close of its own.
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_TRUE(terminal);
    {
        ConsoleSink sink(true, terminal, terminal);
        sink.write({LogLevel::Info, "<color=yellow>warn</color>", 1, 0.0});
    }
    char buffer[256];
    // Read while the slave side is still open, because on Linux reading the master after the last
    // slave has closed can fail.
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    // The terminal turns the line feed into CR LF.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "\x1b[33mwarn\x1b[0m\r\n");
    std::fclose(terminal);
    ::close(master);
}

TEST(JsonLinesSink, KeepsTheMarkupExactly) {
    const std::string path = testing::TempDir() + "/log_markup.jsonl";
    {
        // The inner block ends the sink before the file is read, so its output is complete by
        // then.
        JsonLinesSink sink(path);
        sink.write({LogLevel::Info, "<color=yellow>Failed to Activate DataSet: a</color>", 4, 0.5});
    }
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(contents(f), "{\"frame\":4,\"time\":0.5,\"level\":\"info\",\"text\":\"<color=yellow>Failed to Activate DataSet: a</color>\"}\n");
    std::fclose(f);
}

}  // namespace
}  // namespace zk
