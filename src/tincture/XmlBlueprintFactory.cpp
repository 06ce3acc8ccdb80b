/*
 * Turns the stylets of a parsed file into blueprints on request. addFile parses the bytes into the
 * shared document and fills an index from id to node; getBlueprint looks first in the cache of
 * blueprints already made, then in that index, and caches what it makes. The index holds plain
 * pointers to nodes obtained from the document, so it is rebuilt after a read and the cache
 * emptied with it. An id is found only after addFile has returned.
 */
#include "tincture/XmlBlueprintFactory.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/MyStyletBlueprint.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/XmlReader.h"
#include "util/xml/readRegularFile.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <stdexcept>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

} // namespace

XmlBlueprintFactory::XmlBlueprintFactory() : impl_(boost::make_shared<StyletDocument>())
{
    cache_.rehash(11);
    HM_LOG(XML_INFO, "XmlBlueprintFactory::ctor ", formatPointer(this), " impl ", formatPointer(impl_.get()));
}

XmlBlueprintFactory::~XmlBlueprintFactory()
{
    HM_LOG(XML_INFO, "XmlBlueprintFactory::dtor ", formatPointer(this), " impl ", formatPointer(impl_.get()));
}

void XmlBlueprintFactory::addFile(const std::string& path)
{
    const std::vector<char> bytes = util::xml::readRegularFile(path, kMaxFileBytes);
    HM_LOG(XML_INFO, "filename=", quoted(path), " uri=", quoted(path));
    // The reader takes its length as an int, so kMaxFileBytes has to stay within the range of int.
    util::xml::XmlReader reader(path, bytes.data(), static_cast<int>(bytes.size()));
    if (reader.reader == nullptr)
        throw std::runtime_error("unable to open file " + quoted(path));
    // This throw and the one above leave before the index is touched; a part-way failure does not
    // throw and goes on to index the stylets that were read.
    if (impl_->read(reader) != 0)
        throw std::runtime_error("failed to parse " + quoted(path) + ": " + reader.error());
    if (!impl_->failure().empty())
        readFailure_ = path + ": " + impl_->failure();
    // Indexed once: a recipe asks for each of its stylets, and a file may hold thousands.
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace leaves an existing entry alone: with ids a, b, a the index ends with two entries,
    // and a leads to the first node.
    index_.clear();
    for (const StyletNode* stylet : impl_->styletNodes())
        index_.emplace(stylet->entry.id, stylet);
    cache_.clear();
}

void XmlBlueprintFactory::availableBlueprints(AvailableBlueprints& list)
{
    // Walks the document, not the index, so a second stylet with the same id is passed to the list
    // too.
    for (const StyletNode* stylet : impl_->styletNodes()) {
        HM_LOG(XML_DEBUG, "XmlBlueprintFactory add ", quoted(stylet->entry.id));
        list.add(stylet->entry);
    }
}

BlueprintPtr XmlBlueprintFactory::getBlueprint(const std::string& name)
{
    HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name));
    // Held from the cache probe to the insertion, so two threads asking for one id at once get the
    // same blueprint, not one each.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto cached = cache_.find(name);
    if (cached != cache_.end()) {
        HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name), " in cache ",
               formatPointer(cached->second.get()));
        return cached->second;
    }
    HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name), " not in cache");
    const auto indexed = index_.find(name);
    if (indexed == index_.end()) {
        // Not cached: the engine asks every file for every name it looks up.
        HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name), " no stylet found with that name");
        return {};
    }
    BlueprintPtr result = boost::make_shared<const MyStyletBlueprint>(impl_, *indexed->second);
    cache_.emplace(name, result);
    HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name), " add to cache ",
           formatPointer(result.get()));
    return result;
}

} // namespace hm
