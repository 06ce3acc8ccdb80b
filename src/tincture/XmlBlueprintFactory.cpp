#include "tincture/XmlBlueprintFactory.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/MyStyletBlueprint.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/XmlReader.h"

#include <boost/make_shared.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::vector<char> readWholeFile(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + quoted(path) + ": " + std::strerror(errno));
    std::vector<char> bytes;
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        if (bytes.size() + n > XmlBlueprintFactory::kMaxFileBytes)
            throw std::runtime_error("cannot open " + quoted(path) + ": larger than " +
                                     std::to_string(XmlBlueprintFactory::kMaxFileBytes >> 20) + " MiB");
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block)
            break;
    }
    if (std::ferror(file.get()))
        throw std::runtime_error("cannot open " + quoted(path) + ": read error");
    return bytes;
}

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
    const std::vector<char> bytes = readWholeFile(path);
    HM_LOG(XML_INFO, "filename=", quoted(path), " uri=", quoted(path));
    util::xml::XmlReader reader(path, bytes.data(), static_cast<int>(bytes.size()));
    if (reader.reader == nullptr)
        throw std::runtime_error("unable to open file " + quoted(path));
    if (impl_->read(reader) != 0)
        throw std::runtime_error("failed to parse " + quoted(path) + ": " + reader.error());
    if (!impl_->failure().empty())
        readFailure_ = path + ": " + impl_->failure();
    // Indexed once: a recipe asks for each of its stylets, and a file may hold thousands.
    std::lock_guard<std::mutex> lock(mutex_);
    index_.clear();
    for (const StyletNode* stylet : impl_->styletNodes())
        index_.emplace(stylet->entry.id, stylet);
    cache_.clear();
}

void XmlBlueprintFactory::availableBlueprints(AvailableBlueprints& list)
{
    for (const StyletNode* stylet : impl_->styletNodes()) {
        HM_LOG(XML_DEBUG, "XmlBlueprintFactory add ", quoted(stylet->entry.id));
        list.add(stylet->entry);
    }
}

BlueprintPtr XmlBlueprintFactory::getBlueprint(const std::string& name)
{
    HM_LOG(XML_DEBUG, "XmlBlueprintFactory doGetBlueprint ", quoted(name));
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
