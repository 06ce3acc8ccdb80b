/*
 * Generates stylet XML files of fixed shape, where only the ids and names differ, so that a caller
 * can choose how many stylets there are to load.
 */
#include "Bench.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace hm::bench {

void makeStyletFiles(const std::string& folder, int stylets)
{
    std::filesystem::create_directories(folder);
    // For 25 stylets this makes three files holding 10, 10 and 5; for 0 it makes the folder and no
    // file.
    for (int f = 0; f * 10 < stylets; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "/generated-%04d.stylet", f);
        std::ofstream out(folder + name, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hm>\n  <stylets>\n";
        for (int s = 0; s < 10 && f * 10 + s < stylets; ++s) {
            const std::string id = "gen-" + std::to_string(f) + "-" + std::to_string(s);
            out << "    <stylet id=\"" << id << "\">\n"
                << "      <info><name>Generated " << f << "." << s << "</name><category>bench</category>"
                << "<description>A generated look.</description></info>\n      <knobs>\n";
            for (const char* knob : {"amount", "radius", "tint"})
                out << "        <number id=\"" << knob << "\"><name>" << knob << "</name>"
                    << "<range min=\"0\" max=\"1\"/><uirange min=\"0\" max=\"100\" default=\"50\"/></number>\n";
            // Each node names the one before it as its source: a reads in, b reads a, and out
            // takes b.
            out << "      </knobs>\n      <nodes>\n        <in id=\"in\"/>\n"
                << "        <copy id=\"a\" source=\"in\"/>\n        <copy id=\"b\" source=\"a\"/>\n"
                << "        <out source=\"b\"/>\n      </nodes>\n    </stylet>\n";
        }
        out << "  </stylets>\n</hm>\n";
        // Stream errors stick, so this one test also catches a failed open.
        if (!out)
            throw std::runtime_error("cannot write " + folder + name);
    }
}

} // namespace hm::bench
