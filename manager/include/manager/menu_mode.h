// Menu mode: the pull-down menu run over the list screen, and the dispatch of the entry chosen
// to the file commands, the directory chooser or the end of the program.
#ifndef PLOVER_MANAGER_MENU_MODE_H
#define PLOVER_MANAGER_MENU_MODE_H

namespace manager {

// Once, before the first pass of the main loop: the menu table, the menu bar on row 1, and the
// menu state that opens the " ZIP " menu with its first item.
void SetUpMenuMode();
// Tab in the list: runs the menu until Tab, or a finished command, gives the list back. Escape
// and Quit end the program.
void RunMenuMode();
// Draws the menu bar again, after the directory chooser has written over row 1.
void RedrawMenuBar();

}  // namespace manager

#endif
