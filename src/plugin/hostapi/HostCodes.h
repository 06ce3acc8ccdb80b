#ifndef HM_HOSTAPI_HOSTCODES_H
#define HM_HOSTAPI_HOSTCODES_H
/* Result codes and the four-character codes of the host's scripting terminology that the
 * plug-ins use. */

#include "plugin/hostapi/HostTypes.h"

/* Host results. */
#define HOST_NO_ERR ((HostErr)0)
#define HOST_USER_CANCELED ((HostErr)-128)
#define HOST_PARAM_ERR ((HostErr)-50)
#define HOST_MEM_FULL ((HostErr)-108)
#define HOST_BAD_MODE ((HostErr)-30101)
/* A suite the host does not have (basic suite), a key a descriptor lacks, a value of
 * another type than asked, an index past a list's end, a handle the host did not make. */
#define HOST_SUITE_NOT_FOUND ((HostSPErr)-1196)
#define HOST_KEY_NOT_FOUND ((HostErr)-1715)
#define HOST_WRONG_TYPE ((HostErr)-1703)
#define HOST_BAD_INDEX ((HostErr)-1719)
#define HOST_BAD_HANDLE ((HostErr)-1701)

/* The launcher panel's answers besides 0. */
#define HOST_PANEL_FAILED ((int32_t)HOST_FOURCC('f', 'b', 'a', 'r'))
#define HOST_PANEL_REFUSED ((int32_t)HOST_FOURCC('!', 'I', 'M', 'P'))

/* Value types of descriptor entries (as the read procedures report them). */
#define HOST_TYPE_TEXT HOST_FOURCC('T', 'E', 'X', 'T')
#define HOST_TYPE_OBJECT HOST_FOURCC('O', 'b', 'j', 'c')
#define HOST_TYPE_FLOAT HOST_FOURCC('f', 'l', 'o', 't')
#define HOST_TYPE_INTEGER HOST_FOURCC('i', 'n', 't', 'g')
#define HOST_TYPE_BOOLEAN HOST_FOURCC('b', 'o', 'o', 'l')
#define HOST_TYPE_LIST HOST_FOURCC('l', 'i', 's', 't')
#define HOST_TYPE_REFERENCE HOST_FOURCC('r', 'e', 'f', 'r')
#define HOST_TYPE_ENUMERATED HOST_FOURCC('e', 'n', 'u', 'm')
#define HOST_TYPE_CLASS HOST_FOURCC('c', 'l', 's', 's')
#define HOST_TYPE_IMAGE_REFERENCE HOST_FOURCC('#', 'I', 'm', 'R')
#define HOST_TYPE_NULL HOST_FOURCC('n', 'u', 'l', 'l')

/* Play options. */
#define HOST_PLAY_NO_DIALOG 0
#define HOST_PLAY_DIALOG 1

/* Classes, events, keys and enumerations of the launch. */
#define HOST_CLASS_DOCUMENT HOST_FOURCC('D', 'c', 'm', 'n')
#define HOST_CLASS_LAYER HOST_FOURCC('L', 'y', 'r', ' ')
#define HOST_CLASS_CHANNEL HOST_FOURCC('C', 'h', 'n', 'l')
#define HOST_ENUM_ORDINAL HOST_FOURCC('O', 'r', 'd', 'n')
#define HOST_ENUM_TARGET HOST_FOURCC('T', 'r', 'g', 't')
#define HOST_ENUM_MASK HOST_FOURCC('M', 's', 'k', ' ')
#define HOST_EVENT_MAKE HOST_FOURCC('M', 'k', ' ', ' ')
#define HOST_EVENT_DELETE HOST_FOURCC('D', 'l', 't', ' ')
#define HOST_EVENT_MERGE_VISIBLE HOST_FOURCC('M', 'r', 'g', 'V')
#define HOST_EVENT_NOTIFY HOST_FOURCC('N', 't', 'f', 'y')
#define HOST_EVENT_ALL HOST_FOURCC('A', 'l', 'l', ' ')
#define HOST_KEY_TARGET HOST_FOURCC('n', 'u', 'l', 'l')
#define HOST_KEY_AT HOST_FOURCC('A', 't', ' ', ' ')
#define HOST_KEY_NEW HOST_FOURCC('N', 'w', ' ', ' ')
#define HOST_KEY_USING HOST_FOURCC('U', 's', 'n', 'g')
#define HOST_KEY_NAME HOST_FOURCC('N', 'm', ' ', ' ')
#define HOST_KEY_DUPLICATE HOST_FOURCC('D', 'p', 'l', 'c')
#define HOST_KEY_DEPTH HOST_FOURCC('D', 'p', 't', 'h')
#define HOST_KEY_MODE HOST_FOURCC('M', 'd', ' ', ' ')
#define HOST_KEY_AMOUNT HOST_FOURCC('A', 'm', 'n', 't')
#define HOST_KEY_SAVE_ANNOTATION HOST_FOURCC('S', 'v', 'A', 'n')
#define HOST_ENUM_USER_MASK HOST_FOURCC('U', 's', 'r', 'M')
#define HOST_ENUM_REVEAL_ALL HOST_FOURCC('R', 'v', 'l', 'A')
#define HOST_ENUM_HIDE_ALL HOST_FOURCC('H', 'd', 'A', 'l')
#define HOST_MODE_RGB HOST_FOURCC('R', 'G', 'B', 'C')
#define HOST_MODE_RGB_FLOAT HOST_FOURCC('R', 'G', 'B', 'F')
#define HOST_MODE_GREY HOST_FOURCC('G', 'r', 's', 'c')

/* The filter's scripting event and its recipe descriptor. */
#define HM_EVENT_FILTER HOST_FOURCC('o', 'r', 'v', 'N')
#define HM_EVENT_PANEL HOST_FOURCC('o', 'v', 'u', 'P')
#define HM_KEY_RECIPE HOST_FOURCC('o', 'v', 'o', 'B')
#define HM_CLASS_RECIPE HOST_FOURCC('o', 'v', 'p', 'R')
#define HM_KEY_LIST HOST_FOURCC('o', 'v', 'l', 'T')
#define HM_KEY_STYLET_TEXT_FIRST HOST_FOURCC('o', 'v', 's', 'A') /* to 'ovsJ' */
#define HM_KEY_STYLET_NAME HOST_FOURCC('o', 'v', 's', 'N')
#define HM_KEY_STYLET_CURRENT HOST_FOURCC('o', 'v', 's', 'F')
#define HM_KEY_STYLET_EXPANDED HOST_FOURCC('o', 'v', 's', 'E')
#define HM_KEY_STYLET_SHOWN HOST_FOURCC('o', 'v', 's', 'S')
#define HM_KEY_KNOB_NAME HOST_FOURCC('o', 'v', 'p', 'N')
#define HM_KEY_KNOB_VALUE HOST_FOURCC('o', 'v', 'p', 'V')
#define HM_KEY_KNOB_CURRENT HOST_FOURCC('o', 'v', 'p', 'F')

#endif
