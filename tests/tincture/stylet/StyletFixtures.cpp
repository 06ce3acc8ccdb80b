/*
 * Builds stylet XML as plain strings, writes it to disk and has an engine load it. The small
 * builders nest: knob and node fragments go into a stylet, and stylets go into a file's text. A
 * test writes that text to the scratch folder first, then calls load(), which leaves the files
 * that failed in the engine fixture.
 */
#include "tincture/stylet/StyletFixtures.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/nodes/filter/ToDepth.h"

#include <boost/make_shared.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hm::test {

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open also ends up here, since output to an unopened stream leaves its fail state
    // set.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string numberKnob(const std::string& id, const std::string& label, double min, double max, double uiMin,
                       double uiMax, double value)
{
    std::ostringstream s;
    // Keeps the decimal point a dot and digits ungrouped under any global locale: 0.5 never
    // becomes 0,5.
    s.imbue(std::locale::classic());
    s << "<number id=\"" << id << "\"><name>" << label << "</name><range min=\"" << min << "\" max=\"" << max
      << "\"/><uirange min=\"" << uiMin << "\" max=\"" << uiMax << "\" default=\"" << value << "\"/></number>";
    return s.str();
}

std::string stylet(const std::string& id, const std::string& name, const std::string& knobs,
                   const std::string& nodes)
{
    // Nothing is escaped, so id and name must already be valid XML text and the fragments well
    // formed.
    return "<stylet id=\"" + id + "\">\n  <info><name>" + name + "</name></info>\n  <knobs>" + knobs +
           "</knobs>\n  <nodes>" + nodes + "</nodes>\n</stylet>";
}

PixelNodePtr atLookDepth(const PixelNodePtr& in, const std::function<PixelNodePtr(const PixelNodePtr&)>& look)
{
    return boost::make_shared<ToDepth>("out", look(boost::make_shared<ToDepth>("deep", in, nullptr)), in);
}

std::string copyChain()
{
    return "<in id=\"in\"/><copy id=\"a\" source=\"in\"/><copy id=\"b\" source=\"a\"/><out source=\"b\"/>";
}

std::string styletFile(const std::vector<std::string>& stylets)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hm>\n<stylets>\n";
    for (const std::string& s : stylets)
        text += s + "\n";
    return text + "</stylets>\n</hm>\n";
}

StyletEngine::StyletEngine() : engine(boost::make_shared<Engine>(boost::make_shared<MallocBufferAllocator>(), 1)) {}

// Runs before the members are destroyed, so the engine is shut down while the scratch folder
// member still exists.
StyletEngine::~StyletEngine() { engine->shutdownNow(); }

void StyletEngine::load(OrvaneEngineFactory::Folder kind, const std::string& dir)
{
    // Each load replaces the previous list of failures.
    failed = OrvaneEngineFactory::loadAllStylets(*engine, dir.empty() ? folder.dir : dir, kind);
}

std::vector<std::string> StyletEngine::availableIds() const
{
    std::vector<std::string> ids;
    for (const BlueprintEntry& e : *engine->availableBlueprints())
        ids.push_back(e.id);
    return ids;
}

} // namespace hm::test
