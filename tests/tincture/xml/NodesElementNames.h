#pragma once
// The element names a stylet's nodes may hold (the filter elements with in, out and
// gradientdef, both spellings of the surface blur), the names a stylet file uses inside
// its nodes elements, as written (submedianblur stays submedianblur), and which of the
// former a file leaves out.

#include "util/xml/XmlReader.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm::test {

inline const std::set<std::string> kNodesElementNames = {
    "addgrain",   "autolevels",     "blend",         "blur",        "channelmix",  "colorrange", "copy",
    "curves",     "findedges",      "gradient",      "gradientdef", "gradientmap", "greymixer",  "greythroughlab",
    "highpass",   "histogram",      "huesat",        "in",          "invert",      "levels",     "lut",
    "lut3",       "medianblur",     "out",           "photofilter", "radialblur",  "reducenoise", "solidcolor",
    "submedianblur", "surfaceblur", "threshold",     "usm",         "variableblur",
};

// Every element name found below a nodes element of the file text (parameters too).
inline std::set<std::string> namesInNodes(const std::string& url, const std::string& text)
{
    util::xml::XmlReader reader(url, text.data(), static_cast<int>(text.size()));
    std::set<std::string> names;
    int nodesDepth = -1;
    int result;
    while ((result = reader.read()) == 1) {
        if (reader.nodeType() == 15 && reader.depth() == nodesDepth && reader.name() == "nodes")
            nodesDepth = -1;
        if (reader.nodeType() != 1)
            continue;
        if (nodesDepth >= 0 && reader.depth() > nodesDepth)
            names.insert(reader.name());
        else if (reader.name() == "nodes" && !reader.isEmptyElement())
            nodesDepth = reader.depth();
    }
    if (result < 0)
        throw std::runtime_error(reader.error());
    return names;
}

// The names of kNodesElementNames that `used` lacks.
inline std::vector<std::string> elementNamesMissingFrom(const std::set<std::string>& used)
{
    std::vector<std::string> missing;
    std::set_difference(kNodesElementNames.begin(), kNodesElementNames.end(), used.begin(), used.end(),
                        std::back_inserter(missing));
    return missing;
}

} // namespace hm::test
