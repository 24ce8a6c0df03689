// zarvik: the application's command line (cli/command_line.cpp).

#include "cli/command_line.h"
#include "platform/leak_check.h"

int main(int argc, char** argv) {
    const int code = zk::runCommandLine(argc, argv);
    zk::checkLeaksNow();
    return code;
}
