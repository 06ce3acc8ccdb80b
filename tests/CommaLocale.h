#pragma once
// Runs a test under a comma-decimal locale, set for the C library (setlocale, so
// printf, strtod and localeconv change) and as the global C++ locale alike; both are
// put back when the guard goes.  scripts/install-deps.sh generates the locale; where it
// is missing the test is skipped and says so:
//
//   HM_UNDER_COMMA_LOCALE();
//
// Tests run one at a time in a process, so the process-wide switch is theirs.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <string>

namespace hm::test {

class CommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    CommaLocale() : previousC_(std::setlocale(LC_ALL, nullptr)), previousCpp_()
    {
        for (const char* name : {kName, "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name) == nullptr)
                continue;
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 0.5);
            if (std::strcmp(text, "0,5") == 0) {
                try {
                    previousCpp_ = std::locale::global(std::locale(name));
                    active_ = true;
                    return;
                } catch (const std::runtime_error&) {
                }
            }
        }
        std::setlocale(LC_ALL, previousC_.c_str());
    }
    ~CommaLocale()
    {
        if (!active_)
            return;
        std::locale::global(previousCpp_);
        std::setlocale(LC_ALL, previousC_.c_str());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string previousC_;
    std::locale previousCpp_;
    bool active_ = false;
};

} // namespace hm::test

#define HM_UNDER_COMMA_LOCALE()                                                                      \
    const ::hm::test::CommaLocale hmCommaLocale_;                                                    \
    if (!hmCommaLocale_.active())                                                                    \
    GTEST_SKIP() << "skipped: no comma-decimal locale " << ::hm::test::CommaLocale::kName            \
                 << " (scripts/install-deps.sh generates it)"
