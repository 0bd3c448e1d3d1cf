// Option values shared by the tools: whole numbers with their range, and the wording of the
// messages that refuse them, so that both tools quote and explain a bad value alike.
#pragma once
#include <string>

namespace tavlin_tools {

// Parses `value` as a whole number in lo..hi (decimal, nothing after it). On failure returns
// false with `error` set to "invalid value 'VALUE' for OPTION: expected ...".
bool parse_whole_number(const char* option, const char* value, long long lo, long long hi, long long& out,
                        std::string& error);

// Parses "N" or "N/D" (each from 1 to 1000000) as a frame rate; the message quotes the whole value.
bool parse_rate(const char* value, int& num, int& den, std::string& error);

// Parses "WIDTHxHEIGHT", each side from 1 to `limit`; the message names the limit.
bool parse_size(const char* value, int limit, int& width, int& height, std::string& error);

}  // namespace tavlin_tools
