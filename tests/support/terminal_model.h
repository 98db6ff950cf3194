// A model of a text terminal for what Plover's programs send it: the cells, the pen they are
// written with, the cursor and its shape, as a terminal of a given kind would show them after
// the bytes. It knows what ncurses and the terminal front end send: cursor addressing and moves,
// erasing in all its forms, inserting and deleting characters, renditions (the 16 colours, 256
// colours, bold, blink, reverse, underline), the alternate screen, insert mode, the cursor's
// visibility and shape, UTF-8 text; every other sequence is skipped.
//
// The kinds differ where the programs must take care: whether writing the last column wraps
// (auto-margins) and whether that wrap waits for the next character (the last-column rule, so
// that the bottom right cell can be written without scrolling), and whether an erase paints the
// pen's background (what xterm, tmux, GNU screen and the Linux console do) or the terminal's
// own.
#ifndef PLOVER_TESTS_SUPPORT_TERMINAL_MODEL_H
#define PLOVER_TESTS_SUPPORT_TERMINAL_MODEL_H

#include <string>
#include <vector>

namespace testing_support {

struct ModelCell {
    char32_t character = U' ';
    int foreground = -1;  // a terminal colour, -1 the terminal's own
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const ModelCell&) const = default;
};

struct TerminalKind {
    int rows = 25;
    int columns = 80;
    bool autoMargins = true;      // am: writing the last column moves to the next line
    bool lastColumnRule = true;   // xenl: that move waits for the next character
    bool backgroundErase = true;  // erased cells take the pen's background
};

class TerminalModel {
  public:
    explicit TerminalModel(const TerminalKind& kind);

    // Plays `bytes`; a sequence cut at the end waits for the next call.
    void Take(const std::string& bytes);
    // The terminal's size changes as a window's does: the cells that stay keep what they show.
    void Resize(int rows, int columns);

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    const ModelCell& At(int row, int column) const;
    // The characters of a row from `column`, `count` of them, as UTF-8.
    std::string TextAt(int row, int column, int count) const;

    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = true;
    int cursorShape = 0;  // the last DECSCUSR number: 1-2 block, 3-4 underline
    int scrolled = 0;     // lines that went off the top by a scroll
    bool alternate = false;

  private:
    void Print(char32_t character);
    void LineFeed();
    void Control(const std::vector<int>& numbers, bool privateMode, char intermediate, char final);
    void Rendition(const std::vector<int>& numbers);
    void EraseCells(int from, int to);  // cells [from, to) of the whole screen
    ModelCell Blank() const;
    ModelCell& Cell(int row, int column);

    TerminalKind kind_;
    int rows_;
    int columns_;
    std::vector<ModelCell> cells_;
    std::vector<ModelCell> saved_;  // the normal screen while the alternate one shows
    ModelCell pen_;
    bool wrapPending_ = false;
    bool insertMode_ = false;
    int savedRow_ = 0;
    int savedColumn_ = 0;
    std::string pending_;  // an unfinished sequence or character
};

}  // namespace testing_support

#endif
