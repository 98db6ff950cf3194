// Random dialogues over the whole manager: for fixed seeds, a fixed number of random keys and
// mouse events, each a pass of the menu apart. Enter, Escape and every way to Quit are left out,
// so that a run goes on until its script is used up. Runs with the first 20, 40, ... events of
// each script stop at some dialogue; whenever that is any dialogue but the open menu, the main
// screen's frames must be whole, and whenever it is the list, the list must show the archives of
// the current directory as the host holds them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "manager_fixture.h"

using namespace platform::keys;
using platform::ScriptStep;
using platform::TestMachine;

namespace {

constexpr int kEvents = 200;
constexpr int kCheckEvery = 20;
constexpr unsigned kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

using Event = std::vector<ScriptStep>;  // one key, or the steps of one mouse gesture

class Dice {
  public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    int Between(int low, int high) { return low + Below(high - low + 1); }

  private:
    std::mt19937 engine_;
};

Event RandomKey(Dice& dice) {
    static const std::vector<ScriptStep> kKeys = {
        Tab(),       Tab(),       Tab(),     Up(),      Down(),    Down(),       Left(),
        Right(),     Right(),     Home(),    End(),     PgUp(),    PgDn(),       Space(),
        Space(),     Backspace(), Del(),     Ins(),     CtrlC(),   Key(1, 0x1E), Key(2, 0x30),
        CtrlBreak(), F(1),        F(10),     Char('y'), Char('y'), Char('n'),    Char('Y'),
        Char('N'),   Char('.'),   Char('-'), Char('q'), Char('x'), Alt('-'),     Alt('c'),
        Alt('r'),    Alt('q'),    Alt('1'),  Alt('x'),  Idle(3),
    };
    if (dice.Below(4) == 0) {
        const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        return {Char(letters[dice.Below(sizeof letters - 1)])};
    }
    return {kKeys[static_cast<std::size_t>(dice.Below(static_cast<int>(kKeys.size())))]};
}

// Gestures that end the menu only with Enter on an entry other than Quit, or not at all: every
// press is let go on the bar's first two titles or, with the " ZIP " menu opened first, on one of
// its items. Moves without a button and clicks between two looks go anywhere.
Event RandomGesture(Dice& dice) {
    switch (dice.Below(5)) {
        case 0: {
            // Mostly the " ZIP " title; " Change Directory " opens the chooser, which only
            // Enter and Escape leave.
            const int column = dice.Below(5) == 0 ? dice.Between(8, 27) : dice.Between(1, 7);
            return {MouseAt(1, column, 1), MouseAt(1, column, 0)};
        }
        case 1: {
            const int row = dice.Between(3, 6), column = dice.Between(2, 10);
            return {MouseAt(1, 3, 1), MouseAt(1, 3, 0), MouseAt(row, column, 1),
                    MouseAt(row, column, 0)};
        }
        case 2: {
            const int from = dice.Between(1, 27), to = dice.Between(1, 27);
            return {MouseAt(1, from, 1), MouseAt(1, (from + to) / 2, 1), MouseAt(1, to, 1),
                    MouseAt(1, to, 0)};
        }
        case 3:
            return {MouseAt(dice.Between(1, 25), dice.Between(1, 80))};
        default:
            return {MouseClick(dice.Between(1, 25), dice.Between(1, 80))};
    }
}

std::vector<Event> RandomEvents(unsigned seed) {
    Dice dice(seed);
    std::vector<Event> events;
    for (int i = 0; i < kEvents; ++i)
        events.push_back(dice.Below(10) == 0 ? RandomGesture(dice) : RandomKey(dice));
    return events;
}

std::vector<ScriptStep> FirstEvents(const std::vector<Event>& events, int count) {
    std::vector<ScriptStep> script;
    for (int i = 0; i < count; ++i) {
        const std::vector<ScriptStep> spaced = testing_support::MenuPasses(events[i]);
        script.insert(script.end(), spaced.begin(), spaced.end());
    }
    return script;
}

}  // namespace

class RandomDialogueTest : public ManagerTest {
  protected:
    // The same drive for every run: archives at the root and below, a directory without any,
    // and a link to a directory of archives.
    void FreshDrive() {
        for (const auto& entry : std::filesystem::directory_iterator(drive_.path()))
            std::filesystem::remove_all(entry.path());
        MakeFile("SHELL.RUN");
        for (const char* name : {"ALPHA.ZIP", "BETA.ZIP", "CHARLIE.ZIP", "DELTA.ZIP", "ECHO.ZIP"})
            MakeFile(name, name);
        MakeFile("GAMES/PACMAN.ZIP", "pacman");
        MakeFile("GAMES/ALPHA.ZIP", "older");
        MakeFile("DEEP/INNER/ZULU.ZIP", "zulu");
        MakeDirectory("EMPTY");
        ASSERT_EQ(symlink("GAMES", Host("LINK").c_str()), 0);
    }

    bool MenuOpen() { return machine().TextAt(24, 25, 15) == "<Tab=File List>"; }
    bool ListShown() {
        return machine().TextAt(24, 20, 40) == "<Tab=Menu>  <Enter=Unzip>  <Escape=Quit>";
    }

    // The archives of the current directory as the host holds them, in byte order.
    std::vector<std::string> HostArchives() const {
        std::string relative = CurrentDirectory().substr(1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Host(relative))) {
            if (!entry.is_regular_file()) continue;
            std::string name = entry.path().filename().string();
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (name.size() > 4 && name.ends_with(".ZIP")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // What is wrong with the list on the main screen, as "row:column" of its entries: it must
    // show the archives of the current directory in byte order, column by column, with the
    // highlight on exactly one of them, and the directory's name on the box's bottom edge.
    std::string ListFaults() {
        const std::vector<std::string> names = HostArchives();
        std::string faults = names.empty() ? "no archive " : "";
        int highlighted = 0;
        for (std::size_t i = 0; i < kListRows * kListColumns; ++i) {
            const int row = 6 + static_cast<int>(i % kListRows);
            const int column = 9 + 13 * static_cast<int>(i / kListRows);
            std::string expected(12, ' ');
            if (i < names.size()) expected.replace(0, names[i].size(), names[i]);
            if (machine().TextAt(row, column, 12) != expected ||
                (i < names.size() && machine().AttrAt(row, column) != kNormal &&
                 machine().AttrAt(row, column) != kHighlight))
                faults += std::to_string(row) + ":" + std::to_string(column) + " ";
            if (i < names.size() && machine().AttrAt(row, column) == kHighlight) ++highlighted;
        }
        if (highlighted != 1) faults += std::to_string(highlighted) + " highlighted ";
        const std::string directory = CurrentDirectory();
        if (machine().TextAt(23, 11, static_cast<int>(directory.size())) != directory)
            faults += "23:11 ";
        return faults;
    }

    static constexpr std::size_t kListRows = 16;
    static constexpr std::size_t kListColumns = 5;
    static constexpr uint8_t kNormal = 0x71;     // blue on light grey
    static constexpr uint8_t kHighlight = 0x1F;  // bright white on blue
};

TEST_F(RandomDialogueTest, RandomKeysAndMouseNeverBreakTheMainScreen) {
    int listsChecked = 0;
    for (unsigned seed : kSeeds) {
        const std::vector<Event> events = RandomEvents(seed);
        for (int count = kCheckEvery; count <= kEvents; count += kCheckEvery) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", first " + std::to_string(count) +
                         " events");
            FreshDrive();
            Start();
            const int code = RunManager(FirstEvents(events, count));
            ASSERT_EQ(code, TestMachine::kScriptRanOut) << machine().Dump();
            // The open menu covers the frame's corner; every other dialogue keeps it whole.
            if (!MenuOpen()) {
                EXPECT_EQ(FrameFaults(), "") << machine().Dump();
            }
            if (!ListShown()) continue;
            ++listsChecked;
            EXPECT_EQ(ListFaults(), "") << machine().Dump();
        }
    }
    // The runs must reach the list often enough for the check to mean something.
    EXPECT_GE(listsChecked, 10);
}
