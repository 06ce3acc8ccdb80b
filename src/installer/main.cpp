/*
 * Hands the command line to installerMain() and returns its exit code.
 */
#include "installer/InstallerMain.h"

int main(int argc, char** argv) {
    return hm::installerMain(argc, argv);
}
