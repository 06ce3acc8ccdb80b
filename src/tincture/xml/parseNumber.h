#pragma once
// The strict number conversion of the stylet files: the whole text must be one
// decimal number (optional sign, fraction and exponent), in no locale, and finite;
// surrounding blanks, a comma as decimal point, "nan", "inf" and numbers beyond the
// double range (1e400) are refused with BadNumber "bad number \"<text>\" in <where>".
// Any thread.

#include <stdexcept>
#include <string>

namespace hm {

struct BadNumber : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double parseNumber(const std::string& text, const std::string& where);

} // namespace hm
