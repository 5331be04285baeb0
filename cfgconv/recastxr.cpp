// RECASTXR, the converter's resource library: its texts by id and the restart dialog INITREBOOT.
#include "cfgconv/recastx.h"
#include "cfgconv/recastxr_texts.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Turns each X(id, text) of the shared list into one table row, so a new text is added in the
// header alone.
#define STRING_ROW(id, text) {id, text},
const StringResource kStrings[] = {RECASTXR_TEXTS(STRING_ROW)};
#undef STRING_ROW

// The picture control is an empty static text: it only gives DLGEXITPROC a place of 32 by 32
// dialog units to draw on.
const DialogItemTemplate kRestartItems[] = {
    {IDC_RESTART_PICTURE, "STATIC", "", SS_LEFT, 8, 8, 32, 32},
    {IDC_RESTART_TEXT, "STATIC", "Restart Windows so that the programs read the new configuration.", SS_LEFT, 48,
     8, 150, 32},
    {IDOK, "BUTTON", "OK", BS_PUSHBUTTON, 80, 48, 40, 14},
};

// converter_main opens the dialog by this name, so both must change together.
const DialogTemplate kDialogs[] = {
    {0, "INITREBOOT", "Configuration Converter", DS_MODALFRAME | WS_CAPTION, 0, 0, 210, 70, kRestartItems,
     DESKTOP_COUNT(kRestartItems)},
};

const ModuleResources kResources = {kStrings, DESKTOP_COUNT(kStrings), nullptr, 0, kDialogs, DESKTOP_COUNT(kDialogs),
                                    nullptr, 0};

}  // namespace

DESKTOP_LIBRARY("RECASTXR", nullptr, 0, &kResources);
