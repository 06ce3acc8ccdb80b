#pragma once
// The clones made during one PixelNode::clone call, by the address of the original:
// a node shared by several consumers is cloned once, so the clone graph keeps the
// original's sharing.  Lives for one clone call on one thread.

#include <boost/shared_ptr.hpp>

#include <map>

namespace hm {

class PixelNode;

class CloneMap {
public:
    // Null for a null node; the recorded clone when there is one; otherwise the node's
    // doClone, recorded.
    boost::shared_ptr<PixelNode> cloneOf(const boost::shared_ptr<const PixelNode>& node);

    std::size_t size() const noexcept { return clones_.size(); }

private:
    std::map<const PixelNode*, boost::shared_ptr<PixelNode>> clones_;
};

} // namespace hm
