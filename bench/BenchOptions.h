#pragma once
// The checked readers of hm-bench's numeric options: the whole text is the number, in
// range, or std::runtime_error names the option, what it wants and the text given (and
// the usage text, when one is given).  Parsed locale-free.

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

namespace hm::bench {

// A whole number from least to most.
long long wholeNumber(const std::string& text, const std::string& name, long long least, long long most,
                      const char* usage = nullptr);
// A count of 1 or more that fits an int.
int positiveCount(const std::string& text, const char* option, const char* usage = nullptr);
// A count of a --workers option: 1 to the most workers a pool has.
int workerCount(const std::string& text, const char* usage = nullptr);
// A decimal number from least to most.
double realNumber(const std::string& text, const std::string& name, double least, double most);
// WIDTHxHEIGHT, each a count of 1 or more.
std::pair<int, int> pictureSize(const std::string& text, const std::string& name);
// A byte count with an optional K, M or G (either case), at most 2^62.
std::uint64_t byteSize(const std::string& text, const std::string& name);

} // namespace hm::bench
