// plover-unzip: extracts the files of a ZIP archive into the current directory.
#include "extractor/unzip_program.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    const int answered = extractor::TakeUnzipArguments(argc, argv);
    if (answered >= 0) return answered;
    extractor::TakeTerminalColumns(&platform::TerminalColumns);
    // Given a host path from a host shell, it needs no drive C: of its own.
    return platform::RunOnConsole(argc, argv, &extractor::RunUnzip, false);
}
