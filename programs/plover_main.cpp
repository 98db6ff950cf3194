// What the user types: runs the manager, and the SHELL.BAT it leaves behind.
#include "launcher/launcher.h"

int main(int argc, char** argv) {
    return launcher::RunLauncher(argc, argv);
}
