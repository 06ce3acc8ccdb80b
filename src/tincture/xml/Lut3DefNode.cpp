/*
 * Reads a colour cube definition: the attributes and text payload are gathered, only the grid is
 * checked, and all four values go into one immutable shared object that printing reads back.
 */
#include "tincture/xml/Lut3DefNode.h"

#include "tincture/xml/parseNumber.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/NodeReader.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace hm {

namespace {

std::int32_t gridOf(const std::string& text, const std::string& id)
{
    if (text.empty())
        return 0;
    const std::string where = "<lut3def id=\"" + id + "\"> attribute grid";
    const double grid = parseNumber(text, where);
    // Both tests must pass before the cast, which is undefined for a double outside the range.
    // 32.5 fails the first and 3000000000 the second; NaN fails the first too, as it equals
    // nothing.
    if (grid != std::trunc(grid) || std::abs(grid) > std::numeric_limits<std::int32_t>::max())
        throw BadNumber("bad number \"" + text + "\" in " + where);
    return static_cast<std::int32_t>(grid);
}

} // namespace

int Lut3DefNode::read(util::xml::XmlReader& reader)
{
    std::string id = reader.getAttribute("id");
    file = reader.url();
    HM_LOG(XML_RIDICULOUS, "<lut3def> ", id);
    std::string format = reader.getAttribute("format");
    const std::int32_t grid = gridOf(reader.getAttribute("grid"), id);
    std::string payload;
    // The attributes are fetched before this call, because it moves the reader on from the start
    // tag.
    const int result = util::xml::readElementText(reader, payload);
    HM_LOG(XML_RIDICULOUS, "</lut3def> ", payload.size());
    definition = boost::make_shared<const Lut3Def>(std::move(id), std::move(format), grid, std::move(payload));
    return result;
}

void Lut3DefNode::printAttributes(std::ostream& os) const
{
    os << " id=\"" << definition->id << "\" grid=\"" << definition->grid << "\" format=\"" << definition->format
       << "\"";
}

} // namespace hm
