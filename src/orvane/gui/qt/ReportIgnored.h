#pragma once
// The report of one item given up by a loop over many (thumbnail jobs, category
// members, list-file entries): the source location (from the root of the source tree),
// ": ignoring exception " and the error's text on standard error, the same at the
// Warning level of the GUI log; the loop then goes on with its next item.  Any thread.

#include <exception>

namespace hm {

void reportIgnored(const char* file, int line, const std::exception& e);

} // namespace hm

#define HM_REPORT_IGNORED(e) ::hm::reportIgnored(__FILE__, __LINE__, e)
