#pragma once
// Parsing JSON text that comes from outside (scenes, templates, manifests, settings,
// scenarios) without letting it abort the process or exhaust memory: every error of the
// library (syntax, a number out of range, ...) becomes a message, and a document nested
// deeper or holding more values than the limits allow is refused while it is being read,
// before any of it is built in memory.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zk::json_text {

struct Limits {
    // Arrays and objects inside one another.
    std::size_t maxDepth = 512;
    // Values of every kind (objects, arrays, strings, numbers, ...), keys not counted.
    std::size_t maxValues = 4'000'000;
};

namespace detail {

// A first pass that builds nothing: it counts depth and values and stops at the first
// error or the first limit exceeded.
class Checker : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Checker(Limits limits) : limits_(limits) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool value() {
        if (++values_ <= limits_.maxValues) return true;
        error_ = "more than " + std::to_string(limits_.maxValues) + " values";
        return false;
    }
    bool open() {
        if (!value()) return false;
        if (++depth_ <= limits_.maxDepth) return true;
        error_ = "nested deeper than " + std::to_string(limits_.maxDepth) + " levels";
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    Limits limits_;
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    std::string error_;
};

}  // namespace detail

// The document, or nullopt with the reason in *error. Never throws a library error.
inline std::optional<nlohmann::json> parse(std::string_view text, std::string* error, Limits limits = {}) {
    auto refuse = [&](std::string why) -> std::optional<nlohmann::json> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    try {
        detail::Checker checker(limits);
        if (!nlohmann::json::sax_parse(text, &checker)) return refuse(checker.error().empty() ? "not valid JSON" : checker.error());
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded()) return refuse("not valid JSON");
        return doc;
    } catch (const nlohmann::json::exception& e) {
        return refuse(e.what());
    } catch (const std::bad_alloc&) {
        return refuse("too large to hold in memory");
    }
}

}  // namespace zk::json_text
