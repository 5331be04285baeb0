// LAYKO's own resources: the cursors of its two drags, the arrow carrying a key cap while a
// function is copied and the arrow over two opposed arrows while two keys are exchanged.
#include "keyboard/editor/editor.h"
#include "win16/desktop.h"

namespace layko {

namespace {

// Holds the two drag cursors as text pictures, 32 rows of 32 characters each, and gathers them
// into one ModuleResources object, the only name outside the inner namespace. Both pictures start
// with the same 17 rows, an arrow filled with 0 and edged with F, its tip in the top left corner.
// Below it this one shows a key cap with an E on it.
const char* const kMoveArt[] = {
    "F...............................",
    "FF..............................",
    "F0F.............................",
    "F00F............................",
    "F000F...........................",
    "F0000F..........................",
    "F00000F.........................",
    "F000000F........................",
    "F0000000F.......................",
    "F00000000F......................",
    "F00000FFFFF.....................",
    "F00F00F.........................",
    "F0F.F00F........................",
    "FF..F00F........................",
    "F....F00F.......................",
    ".....F00F.......................",
    "......F00F......................",
    "......F00F.000000000000000000...",
    ".......FF..0FFFFFFFFFFFFFFFF00..",
    "...........0FFFFFFFFFFFFFFFF00..",
    "...........0FFFFFFFFFFFFFFFF00..",
    "...........0FFF0000FFFFFFFFF00..",
    "...........0FFF0FFFFFFFFFFFF00..",
    "...........0FFF000FFFFFFFFFF00..",
    "...........0FFF0FFFFFFFFFFFF00..",
    "...........0FFF0FFFFFFFFFFFF00..",
    "...........0FFF0000FFFFFFFFF00..",
    "...........0FFFFFFFFFFFFFFFF00..",
    "...........0FFFFFFFFFFFFFFFF00..",
    "...........0FFFFFFFFFFFFFFFF00..",
    "...........0000000000000000000..",
    "............000000000000000000..",
};

// The cap holds two arrows: the upper one has its shaft on rows 21 and 22 and points right, the
// lower one on rows 27 and 28 and points left, counting rows from 0.
const char* const kExchangeArt[] = {
    "F...............................",
    "FF..............................",
    "F0F.............................",
    "F00F............................",
    "F000F...........................",
    "F0000F..........................",
    "F00000F.........................",
    "F000000F........................",
    "F0000000F.......................",
    "F00000000F......................",
    "F00000FFFFF.....................",
    "F00F00F.........................",
    "F0F.F00F........................",
    "FF..F00F........................",
    "F....F00F.......................",
    ".....F00F.......................",
    "......F00F......................",
    "......F00F......................",
    ".......FF.000000000000000000000.",
    "..........0FFFFFFFFFFFFFFF0FFF0.",
    "..........0FFFFFFFFFFFFFFFF0FF0.",
    "..........0F00000000000000000F0.",
    "..........0F00000000000000000F0.",
    "..........0FFFFFFFFFFFFFFF00FF0.",
    "..........0FFFF0FFFFFFFFF00FFF0.",
    "..........0FFF0FFFFFFFFFF0FFFF0.",
    "..........0FF0FFFFFFFFFFFFFFFF0.",
    "..........0F00000000000000000F0.",
    "..........0F00000000000000000F0.",
    "..........0FFF0FFFFFFFFFFFFFFF0.",
    "..........0FFFF0FFFFFFFFFFFFFF0.",
    "..........000000000000000000000.",
};

// The row counts are taken from the arrays, so the pictures must stay arrays and not become plain
// pointers.
const CursorResource kCursors[] = {
    {0, "MoveCur", 0, 0, kMoveArt, DESKTOP_COUNT(kMoveArt)},
    {0, "ExchangeCur", 0, 0, kExchangeArt, DESKTOP_COUNT(kExchangeArt)},
};

// Keeps a pointer to kCursors, not a copy, which is valid after the return because that table
// lives as long as the program.
ModuleResources make_resources() {
  ModuleResources r;
  r.cursors = kCursors;
  r.cursor_count = DESKTOP_COUNT(kCursors);
  return r;
}

}  // namespace

// Filled by a function call at program start, so static initialisers in other source files cannot
// rely on its contents.
const ModuleResources kLaykoResources = make_resources();

}  // namespace layko
