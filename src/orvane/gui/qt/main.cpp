// orvane FILE: the standalone editor over one image file (OrvaneStandalone.h).
#include "orvane/gui/qt/OrvaneStandalone.h"

int main(int argc, char** argv)
{
    return hm::standaloneMain(argc, argv);
}
