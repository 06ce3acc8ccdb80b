#pragma once
// Subcommands of hm-bench. Each figure is printed as one line "name: value unit".

#include "BenchOptions.h"
#include "tincture/ImagePtr.h"
#include "tincture/PixelPool.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hm::bench {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&)>;

std::map<std::string, Command>& commands();

struct Register {
    Register(const std::string& name, Command command) { commands()[name] = std::move(command); }
};

void print(const std::string& name, double value, const std::string& unit);

// Value of "--key V" in args, or fallback.
std::string option(const Args& args, const std::string& key, const std::string& fallback);

// Milliseconds since start.
double msSince(std::chrono::steady_clock::time_point start);

double median(std::vector<double> v);

// The extension of path in lower case, with its dot ("" when it has none).
std::string lowerExtension(const std::string& path);

// The process's peak resident memory so far.
double peakRssMb();
// A memory line of /proc/self/status ("VmRSS", "VmHWM"), in MiB; 0 when absent.
double procStatusMb(const std::string& key);

// A photograph-like picture made in code: smooth shapes plus a little grain, so that it
// compresses like a photograph and gives the filters something to do.  `seed` varies the
// grain and shifts the shapes.
ImagePtr syntheticPicture(PixelPool& pool, int width, int height, bool deep, unsigned seed = 7);

// Writes `stylets` generated stylets into folder, ten to a file (three knobs, an
// in/copy/copy/out chain each).
void makeStyletFiles(const std::string& folder, int stylets);

// The file decoded the way the editor does: a FileReader preflighted in a run context.
ImagePtr readImage(PixelPool& pool, const std::string& path);

} // namespace hm::bench
