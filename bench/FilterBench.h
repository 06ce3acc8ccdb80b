#pragma once
// The filters hm-bench filter knows.  Each filter family registers its entries from a
// file of its own (bench/filters/*Filters.cpp):
//
//   const RegisterFilter invert("invert", [](const FilterInputs& in, FilterKnobs& knobs) {
//       return boost::make_shared<Invert>("invert", in.image);
//   });
//
// An entry builds a one-filter graph over the inputs, reading its knob=value pairs from
// the command line through FilterKnobs.

#include "tincture/Knob.h"
#include "tincture/PixelNode.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hm::bench {

// The run's sources, all of the image's size and depth: the image itself, a second
// image (another picture, for filters that take two) and a grey mask.  The second and
// the mask are painted when an entry first asks for them: most filters take one source,
// and painting a large picture takes longer than most renders.
struct FilterInputs {
    ConstPixelNodePtr image;
    std::function<ConstPixelNodePtr()> second;
    std::function<ConstPixelNodePtr()> mask;
};

// The knob=value pairs of the command line.  Every pair must be read by the entry:
// an unread one fails the run, so a misspelt knob never goes unnoticed.
class FilterKnobs {
public:
    explicit FilterKnobs(const std::vector<std::string>& pairs);

    // Sets a number knob named after one of the pairs to its value (in the knob's
    // user-interface units, as a stylet writes it); otherwise leaves it at its default.
    void apply(Knob& knob);
    double number(const std::string& key, double fallback);
    std::string text(const std::string& key, const std::string& fallback);

    // Throws naming the pairs no entry read.
    void checkAllRead() const;

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> read_;
};

using FilterMaker = std::function<PixelNodePtr(const FilterInputs&, FilterKnobs&)>;

std::map<std::string, FilterMaker>& filters();

struct RegisterFilter {
    RegisterFilter(const std::string& name, FilterMaker make) { filters()[name] = std::move(make); }
};

} // namespace hm::bench
