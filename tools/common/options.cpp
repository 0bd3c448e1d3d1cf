/*
 * Turns option text into checked numbers and, on failure, into one uniform message. Each parser
 * splits its text if needed, passes the pieces to a strict decimal reader, then applies its
 * limits. The rate and size parsers write their results only on success.
 */
#include "common/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tavlin_tools {

namespace {

// Empty text needs its own test, since strtoll would stop at the terminator and pass it off as 0.
bool read_number(const std::string& text, long long& out) {
    if (text.empty() || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return !*end && errno != ERANGE;
}

std::string range_text(long long lo, long long hi) {
    // LLONG_MAX as the upper bound stands for no limit.
    if (hi == LLONG_MAX) return "a whole number, " + std::to_string(lo) + " or more";
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

std::string refusal(const char* option, const char* value, const std::string& expected) {
    return std::string("invalid value '") + value + "' for " + option + ": expected " + expected;
}

}  // namespace

bool parse_whole_number(const char* option, const char* value, long long lo, long long hi, long long& out,
                        std::string& error) {
    // `out` is range-checked in place, so it may have changed even when false is returned.
    if (!read_number(value, out) || out < lo || out > hi) {
        error = refusal(option, value, range_text(lo, hi));
        return false;
    }
    return true;
}

bool parse_rate(const char* value, int& num, int& den, std::string& error) {
    constexpr long long kLimit = 1000000;
    const std::string v = value;
    const size_t slash = v.find('/');
    long long n = 0, d = 1;
    // Without a slash, substr takes the whole text and d stays 1: "25" gives 25/1. "25/" is
    // refused because its second part is empty.
    const bool ok = read_number(v.substr(0, slash), n) &&
                    (slash == std::string::npos || read_number(v.substr(slash + 1), d)) && n >= 1 && n <= kLimit &&
                    d >= 1 && d <= kLimit;
    if (!ok) {
        error = refusal("--rate", value, "N or N/D frames per second, N and D whole numbers from 1 to 1000000");
        return false;
    }
    num = static_cast<int>(n);
    den = static_cast<int>(d);
    return true;
}

bool parse_size(const char* value, int limit, int& width, int& height, std::string& error) {
    const std::string v = value;
    const size_t x = v.find('x');
    long long w = 0, h = 0;
    if (x == std::string::npos || !read_number(v.substr(0, x), w) || !read_number(v.substr(x + 1), h) || w < 1 ||
        h < 1) {
        error = refusal("--size", value, "WIDTHxHEIGHT, e.g. 1920x1088");
        return false;
    }
    // Tested separately so that a well-formed but too large size gets a message naming the limit.
    if (w > limit || h > limit) {
        error = refusal("--size", value, "each side at most " + std::to_string(limit) + " (the library's limit)");
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace tavlin_tools
