/* The host interface's headers are C: this unit keeps them compiling as C. */
#include "plugin/hostapi/HostActionSuites.h"
#include "plugin/hostapi/HostAutomation.h"
#include "plugin/hostapi/HostBasicSuite.h"
#include "plugin/hostapi/HostCodes.h"
#include "plugin/hostapi/HostFilterRecord.h"
#include "plugin/hostapi/HostPluginProperties.h"
#include "plugin/hostapi/HostTypes.h"
#include "plugin/hostapi/HostUtilitySuites.h"
#include "plugin/hostapi/PanelSurfaceSuite.h"

/* A four-character code reads from the most significant byte down. */
typedef char hmFourCCOrder[HOST_FOURCC('D', 'c', 'm', 'n') == 0x44636D6Eu ? 1 : -1];
