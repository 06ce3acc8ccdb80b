/*
 * Logs the creation and destruction of the signal relay; the signals themselves need no code here,
 * since moc generates their bodies.
 */
#include "orvane/gui/qt/HMParamItemSignalManager.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

HMParamItemSignalManager::HMParamItemSignalManager(QObject* parent) : QObject(parent)
{
    HM_LOG(GUI_INFO, "HMParamItemSignalManager::ctor ", logging::formatPointer(this));
}

HMParamItemSignalManager::~HMParamItemSignalManager()
{
    HM_LOG(GUI_INFO, "HMParamItemSignalManager::dtor ", logging::formatPointer(this));
}

} // namespace hm
