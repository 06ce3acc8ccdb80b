#include "tincture/FileWriter.h"

#include "tincture/Image.h"

namespace hm {

void FileWriter::write(const boost::intrusive_ptr<const Image>&) {}

} // namespace hm
