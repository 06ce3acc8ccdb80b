/*
 * Keeps the filter registry and hands knob=value pairs to entries; a lookup that finds its key
 * records it, so checkAllRead belongs after the entry has built its graph.
 */
#include "FilterBench.h"

#include "tincture/NumberVal.h"
#include "tincture/xml/parseNumber.h"

#include <boost/pointer_cast.hpp>

#include <stdexcept>

namespace hm::bench {

std::map<std::string, FilterMaker>& filters()
{
    static std::map<std::string, FilterMaker> all;
    return all;
}

FilterKnobs::FilterKnobs(const std::vector<std::string>& pairs)
{
    for (const std::string& pair : pairs) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::runtime_error("expected knob=value, got \"" + pair + "\"");
        // Only the first '=' splits, so "a=b=c" stores "b=c" under "a"; a repeated key keeps its
        // last value.
        values_[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
}

std::string FilterKnobs::text(const std::string& key, const std::string& fallback)
{
    const auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    read_.insert(key);
    return it->second;
}

double FilterKnobs::number(const std::string& key, double fallback)
{
    const auto it = values_.find(key);
    // Goes through text() so that the key counts as read; the "" fallback is never reached here.
    return it == values_.end() ? fallback : parseNumber(text(key, ""), "knob " + key);
}

void FilterKnobs::apply(Knob& knob)
{
    auto number = boost::dynamic_pointer_cast<NumberVal>(knob.value);
    // A knob without a number value is skipped and its pair stays unread, so checkAllRead can
    // report it.
    if (number)
        number->value = this->number(knob.name, number->value);
}

void FilterKnobs::checkAllRead() const
{
    std::string unread;
    for (const auto& [key, value] : values_)
        if (!read_.count(key))
            unread += (unread.empty() ? "" : ", ") + key;
    if (!unread.empty())
        throw std::runtime_error("the filter has no knob " + unread);
}

} // namespace hm::bench
