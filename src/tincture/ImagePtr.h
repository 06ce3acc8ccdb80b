#pragma once
// The handle by which images pass between nodes, run contexts, readers, writers and the
// GUI.  Usable where Image is only declared; the count is atomic, so an image may be
// released on any thread.

#include <boost/intrusive_ptr.hpp>

namespace hm {

class Image;

void intrusive_ptr_add_ref(const Image* image) noexcept;
void intrusive_ptr_release(const Image* image) noexcept;

using ImagePtr = boost::intrusive_ptr<Image>;

} // namespace hm
