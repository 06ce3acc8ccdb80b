#pragma once
// The blueprints of one stylet file: reads the file into its element tree once
// (addFile), lists its stylets and makes the blueprint of a stylet on demand, cached by
// id (the first stylet of an id in document order wins).  Stylets are indexed by id
// when the file is read, so a lookup costs no walk of the document, and an absent id
// costs one probe of the index and leaves nothing behind.
//
// Limits: the file is read whole (a regular file only) and must not exceed
// kMaxFileBytes, nor may all that its includes expand to.  The XML reader's rules
// hold: no network, no internal DTD subset, no entity expansion, includes only inside
// the file's folder.
//
// Threads: addFile on one thread before the factory is registered; afterwards
// availableBlueprints and getBlueprint may be called from any thread (getBlueprint
// takes the factory's mutex; the engine calls it under its own blueprint mutex, so the
// lock order is engine first, factory second).

#include "tincture/BlueprintFactory.h"
#include "util/xml/readRegularFile.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hm {

class StyletDocument;
class StyletNode;

class XmlBlueprintFactory : public BlueprintFactory {
public:
    static constexpr std::size_t kMaxFileBytes = util::xml::kMaxDocumentBytes;

    XmlBlueprintFactory();
    ~XmlBlueprintFactory() override;

    // Reads the file.  Throws std::runtime_error when it cannot be read ("cannot open
    // \"<path>\": <reason>": missing, no regular file, too large), when no XML reader can be made ("unable to
    // open file \"<path>\"") or when it is not a readable document ("failed to parse
    // \"<path>\": <reason>").  A read that stopped part-way keeps the stylets completed
    // before and leaves its reason in readFailure().
    void addFile(const std::string& path);
    // "<path>: read failed: <reason>" after a read that stopped part-way, else "".
    const std::string& readFailure() const noexcept { return readFailure_; }

    void availableBlueprints(AvailableBlueprints& list) override;
    BlueprintPtr getBlueprint(const std::string& name) override;

private:
    boost::shared_ptr<StyletDocument> impl_;
    std::string readFailure_;
    std::mutex mutex_;
    std::unordered_map<std::string, const StyletNode*> index_;
    std::unordered_map<std::string, BlueprintPtr> cache_;
};

} // namespace hm
