// ZURUTILR: the resource module of ZURUTILS, written as tables.
#include "zurutils/zurutilr.h"

#include "win16/desktop.h"
#include "zurutils/zurutils.h"

namespace {

// Language names sit at ZURR_LANGUAGE_BASE plus the host language index, so their order must match
// the code page table in translate.cpp: index 7 gives id 1007, "English (US)", with code page 37.
// All 26 indexes, 0 to 25, need a row.
const StringResource kStrings[] = {
    {ZURR_CAPTION, "Velt WorkStation"},
    {ZURR_PRODUCT, "Velt WorkStation for Windows"},
    {ZURR_COPYRIGHT, "Version 3.1"},
    {ZURR_OPEN_TITLE, "Open"},
    {ZURR_SAVE_TITLE, "Save As"},
    {ZURR_NO_FILE, "File not found."},
    {ZURR_PRINTER_TITLE, "Printer Setup"},
    {ZURR_NO_PRINTER, "No printers are installed. Name one in WIN.INI ([devices])."},
    {ZURR_LANGUAGE_BASE + 0, "German"},
    {ZURR_LANGUAGE_BASE + 1, "Belgian"},
    {ZURR_LANGUAGE_BASE + 2, "International"},
    {ZURR_LANGUAGE_BASE + 3, "Canadian Bilingual"},
    {ZURR_LANGUAGE_BASE + 4, "Canadian French"},
    {ZURR_LANGUAGE_BASE + 5, "Danish"},
    {ZURR_LANGUAGE_BASE + 6, "English (UK)"},
    {ZURR_LANGUAGE_BASE + 7, "English (US)"},
    {ZURR_LANGUAGE_BASE + 8, "Finnish"},
    {ZURR_LANGUAGE_BASE + 9, "French"},
    {ZURR_LANGUAGE_BASE + 10, "French (Latin-1)"},
    {ZURR_LANGUAGE_BASE + 11, "German (Latin-1)"},
    {ZURR_LANGUAGE_BASE + 12, "Italian"},
    {ZURR_LANGUAGE_BASE + 13, "Portuguese"},
    {ZURR_LANGUAGE_BASE + 14, "Norwegian"},
    {ZURR_LANGUAGE_BASE + 15, "Spanish (Intl)"},
    {ZURR_LANGUAGE_BASE + 16, "Spanish"},
    {ZURR_LANGUAGE_BASE + 17, "Spanish (Americas)"},
    {ZURR_LANGUAGE_BASE + 18, "Swedish"},
    {ZURR_LANGUAGE_BASE + 19, "Swiss French"},
    {ZURR_LANGUAGE_BASE + 20, "Swiss German"},
    {ZURR_LANGUAGE_BASE + 21, "Swiss French (Lat1)"},
    {ZURR_LANGUAGE_BASE + 22, "Swiss German (Lat1)"},
    {ZURR_LANGUAGE_BASE + 23, "English (Intl)"},
    {ZURR_LANGUAGE_BASE + 24, "Dutch"},
    {ZURR_LANGUAGE_BASE + 25, "Latin American"},
};

// Both the open and the save template point at this one list, so a change here alters both
// dialogs. The "File &Name:" label stands just before the edit field because a Windows label's
// mnemonic moves the focus to the control that follows it.
const DialogItemTemplate kFileItems[] = {
    {0, "STATIC", "File &Name:", 0, 6, 6, 60, 10},
    {ZUR_IDC_FILENAME, "EDIT", "", WS_TABSTOP, 6, 18, 120, 12},
    {0, "STATIC", "Directory:", 0, 6, 36, 60, 10},
    {ZUR_IDC_DIRECTORY, "STATIC", "", 0, 6, 48, 180, 10},
    {ZUR_IDC_FILTER, "STATIC", "", 0, 6, 62, 180, 10},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 18, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 140, 36, 50, 14},
};

// The icon has no width or height because an SS_ICON static takes its size from the icon. The
// version line is fixed text here, separate from the ZURR_COPYRIGHT string, so a new version
// number must go into both.
const DialogItemTemplate kAboutItems[] = {
    {ZUR_IDC_ABOUTICON, "STATIC", "", SS_ICON, 10, 10, 0, 0},
    {ZUR_IDC_PRODUCT, "STATIC", "", 0, 40, 8, 160, 10},
    {ZUR_IDC_ABOUTTEXT, "STATIC", "", 0, 40, 22, 160, 10},
    {0, "STATIC", "Version 3.1", 0, 40, 36, 160, 10},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 80, 54, 50, 14},
};

// The label comes directly before the list so that its mnemonic reaches the list. LBS_NOTIFY makes
// the list report selection changes and double clicks to the dialog.
const DialogItemTemplate kPrinterItems[] = {
    {0, "STATIC", "&Printer:", 0, 6, 6, 120, 10},
    {ZUR_IDC_PRINTERS, "LISTBOX", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 18, 150, 60},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 164, 18, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 164, 36, 50, 14},
    {ZUR_IDC_HELP, "BUTTON", "&Help", BS_PUSHBUTTON | WS_TABSTOP, 164, 54, 50, 14},
};

// Item counts are taken from the arrays, so a control added to a list above needs no change here,
// though it must still fit the size given: the printer buttons end at 164 + 50 = 214 of 222.
const DialogTemplate kDialogs[] = {
    {ZURR_DLG_FILEOPEN, "FILEOPEN", "Open", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 80,
     kFileItems, DESKTOP_COUNT(kFileItems)},
    {ZURR_DLG_FILESAVE, "FILESAVE", "Save As", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 80,
     kFileItems, DESKTOP_COUNT(kFileItems)},
    {ZURR_DLG_ABOUT, "ABOUT", "About", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 210, 76,
     kAboutItems, DESKTOP_COUNT(kAboutItems)},
    {ZURR_DLG_PRINTER, "PRINTER", "Printer Setup", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 222, 86,
     kPrinterItems, DESKTOP_COUNT(kPrinterItems)},
};

// Holds only pointers to the tables above, which have static storage and so outlive every use.
const ModuleResources kResources = [] {
  ModuleResources r;
  r.strings = kStrings;
  r.string_count = DESKTOP_COUNT(kStrings);
  r.dialogs = kDialogs;
  r.dialog_count = DESKTOP_COUNT(kDialogs);
  return r;
}();

}  // namespace

// Searches in table order, so the first of two equal ids would win. The text is a literal that the
// caller must neither change nor free; an id with no row, such as 1026, gives null.
const char* zurutilr_string(UINT id) {
  for (const StringResource& s : kStrings) {
    if (s.id == id) return s.text;
  }
  return nullptr;
}

const DialogTemplate* zurutilr_dialog(UINT id) {
  // The reference matters: with a copy, the address returned would be that of a local gone after
  // the return.
  for (const DialogTemplate& d : kDialogs) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Stays below kResources, whose address it takes.
DESKTOP_LIBRARY("ZURUTILR", nullptr, 0, &kResources);
