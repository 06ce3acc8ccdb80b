/*
 * Hands the command line to consoleUpdaterMain and exits with its result.
 */
#include "updater/impl/ConsoleUpdater.h"

int main(int argc, char** argv) {
    return hm::consoleUpdaterMain(argc, argv);
}
