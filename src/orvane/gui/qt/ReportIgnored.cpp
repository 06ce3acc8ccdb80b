/*
 * Formats a caught exception with its source position for two outputs and returns normally.
 */
#include "orvane/gui/qt/ReportIgnored.h"

#include "util/log/Severities.h"
#include "util/sourceTreePath.h"

#include <iostream>

namespace hm {

void reportIgnored(const char* file, int line, const std::exception& e)
{
    // Shortened first, so both outputs show the same path.
    file = util::sourceTreePath(file);
    std::cerr << file << ":" << line << ": ignoring exception " << e.what() << std::endl;
    HM_LOG(GUI_WARNING, file, ":", line, " ignoring exception: ", e.what());
}

} // namespace hm
