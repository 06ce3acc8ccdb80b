/*
 * Sends a plug-in a sequence of selectors and collects its answers; the default sequence can be
 * passed straight to the run, whose data slot starts at zero each time.
 */
#include "hosttest/hmhost/FilterCall.h"

#include <ostream>

namespace hm::hmhost {

FilterCallReport runFilterCall(HostFilterEntry entry, fake::FakeFilterDocument& document,
                               const std::vector<int>& selectors, bool stopOnError, std::ostream* out)
{
    FilterCallReport report;
    HostFilterRecord* record = document.record();
    HostAboutRecord about{record->sSPBasic, nullptr};
    intptr_t data = 0;
    for (const int selector : selectors) {
        // Zeroed for each selector, so an entry that writes no result counts as success instead of
        // repeating the previous answer.
        std::int16_t result = 0;
        void* given = selector == HOST_FILTER_ABOUT ? static_cast<void*>(&about) : static_cast<void*>(record);
        entry(static_cast<std::int16_t>(selector), given, &data, &result);
        report.results.emplace_back(selector, result);
        if (out != nullptr)
            *out << "selector " << selector << ": " << result << (data != 0 ? " (instance kept)" : "") << "\n";
        // The first failure stays: answers 0, -5, 3 without stopOnError give -5.
        if (result != 0 && report.result == 0)
            report.result = result;
        // The failing answer is already in results; after a failed start, continue and finish are
        // not sent.
        if (result != 0 && stopOnError)
            break;
    }
    report.instanceLeft = data != 0;
    return report;
}

std::vector<int> defaultSelectors(bool showDialog)
{
    if (showDialog)
        return {HOST_FILTER_PARAMETERS, HOST_FILTER_PREPARE, HOST_FILTER_START, HOST_FILTER_CONTINUE,
                HOST_FILTER_FINISH};
    return {HOST_FILTER_PREPARE, HOST_FILTER_START, HOST_FILTER_CONTINUE, HOST_FILTER_FINISH};
}

} // namespace hm::hmhost
