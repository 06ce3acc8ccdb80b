/*
 * Holds the process's one pointer to a replacement dialog layer, which install swaps and current
 * reads at each call.
 */
#include "util/qt/DialogLayer.h"

#include "util/qt/QtDialogLayer.h"

namespace hm::util {

namespace {

DialogLayer* installed = nullptr;

} // namespace

DialogLayer& DialogLayer::current()
{
    // Built on the first call, even while another layer is installed.
    static QtDialogLayer qtLayer;
    return installed ? *installed : qtLayer;
}

DialogLayer* DialogLayer::install(DialogLayer* layer)
{
    DialogLayer* previous = installed;
    installed = layer;
    return previous;
}

} // namespace hm::util
