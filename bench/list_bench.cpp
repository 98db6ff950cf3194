// The bytes the terminal front end sends for one Down key in the archive list, beside the
// physical minimum: the two runs of 12 cells whose attribute changes, each reached with one
// cursor move and coloured with one attribute change.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/manager.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal.h"

namespace {

long BytesIn(FILE* file) {
    std::fflush(file);
    struct stat info {};
    return fstat(fileno(file), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Presents the screen through the terminal's output side whenever the program waits, and
// records how many bytes each presentation sent; then gives it the next key.
class MeasuringFrontEnd : public platform::FrontEnd {
  public:
    MeasuringFrontEnd(FILE* out, std::deque<platform::BiosKey> keys)
        : out_(out), keys_(std::move(keys)) {}
    void Pump(bool) override {
        platform::PresentTerminalOutput();
        long now = BytesIn(out_);
        sent.push_back(now - last_);
        last_ = now;
        if (keys_.empty()) std::exit(1);  // the run ends with Escape before this
        platform::DeliverKey(keys_.front(), false);
        keys_.pop_front();
    }
    void Beep() override {}
    std::vector<long> sent;

  private:
    FILE* out_;
    std::deque<platform::BiosKey> keys_;
    long last_ = 0;
};

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plover-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::path drive = pattern;
    std::ofstream(drive / "SHELL.RUN");
    for (int i = 0; i < 100; ++i)
        std::ofstream(drive / ("ARC" + std::to_string(100 + i) + ".ZIP")) << "PK";
    if (chdir(drive.c_str()) != 0) return 1;

    const char* types[] = {"xterm-256color", "xterm"};
    for (const char* type : types) {
        FILE* out = std::tmpfile();
        const platform::BiosKey down{0, 0x50}, escape{0x1B, 0x01};
        MeasuringFrontEnd frontEnd(out, {down, escape});
        platform::MachineSettings settings;
        settings.adapter = platform::AdapterOfKind(7);
        settings.mousePresent = false;
        settings.driveRoot = drive.string();
        platform::StartMachine(&frontEnd, settings);
        if (!platform::OpenTerminalOutput(out, type, 25, 80, true)) {
            std::printf("%s: cannot open the terminal type\n", type);
            continue;
        }
        try {
            manager::RunManager();
        } catch (const platform::ProgramEnded&) {
        }
        platform::CloseTerminalOutput();
        platform::StopMachine();
        std::fclose(out);

        // Minimum: for each of the two runs a cursor move ("ESC [ row ; col H") and an
        // attribute change (foreground and background in one "ESC [ f ; b m"), then 12
        // characters.
        const long cursorMove = static_cast<long>(std::string("\x1b[6;9H").size());
        const long attributeChange = static_cast<long>(std::string("\x1b[97;44m").size());
        const long minimum = 2 * (cursorMove + attributeChange + 12);
        long down_bytes = frontEnd.sent.size() > 1 ? frontEnd.sent[1] : -1;
        std::printf(
            "%-16s first list screen %5ld bytes; one Down %4ld bytes; minimum %ld; "
            "ratio %.2f\n",
            type, frontEnd.sent.empty() ? -1 : frontEnd.sent[0], down_bytes, minimum,
            static_cast<double>(down_bytes) / static_cast<double>(minimum));
    }
    std::filesystem::remove_all(drive);
    return 0;
}
