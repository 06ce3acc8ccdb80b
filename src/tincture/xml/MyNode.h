#pragma once
// Base of every element class of the stylet files, the file's root included.

#include "util/xml/Node.h"

namespace hm {

class MyNode : public util::xml::Node {
public:
    MyNode() = default;
    MyNode(const MyNode&) = default;
    MyNode& operator=(const MyNode&) = default;
    ~MyNode() override = default;
};

} // namespace hm
