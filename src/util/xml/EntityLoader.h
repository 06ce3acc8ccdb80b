#pragma once
// The process-wide loader through which libxml2 opens every external entity, external
// DTD subset and XInclude target.  It only ever opens local files:
// - a URL the library cannot parse, a scheme other than none or "file", or a "file:"
//   URL naming another host is refused (nothing is fetched over a network);
// - while an XmlReader is reading on this thread, every load is refused: the reader
//   follows includes itself, and stylet files arrive from downloads and user imports;
// - with no XmlReader active, an existing local file is opened as asked.
// A refusal under an active XmlReader becomes that reader's error (its read returns -1).
//
// Threads: any; it keeps no state of its own.

#include <libxml/parser.h>

namespace hm::util::xml {

xmlParserInputPtr entityLoader(const char* url, const char* id, xmlParserCtxtPtr context);

// Installs entityLoader for the whole process; runs at start-up and again (harmlessly)
// from every XmlReader, so a static link that drops the start-up hook still has it.
void installEntityLoader();

} // namespace hm::util::xml
