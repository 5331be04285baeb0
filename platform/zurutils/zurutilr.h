// ZURUTILR's texts and templates, shared with ZURUTILS. Private to the library.
#pragma once
#include "win16/windows.h"

// String ids of ZURUTILR.
#define ZURR_CAPTION 1              // caption prefix of the suite's windows
#define ZURR_PRODUCT 2              // product line of the About box
#define ZURR_COPYRIGHT 3
#define ZURR_OPEN_TITLE 10          // default titles of the file dialogs
#define ZURR_SAVE_TITLE 11
#define ZURR_NO_FILE 12             // "file not found" text of the open dialog
#define ZURR_PRINTER_TITLE 13       // the printer dialog
#define ZURR_NO_PRINTER 14
#define ZURR_LANGUAGE_BASE 1000     // + language index: the language's name

// Dialog template ids.
#define ZURR_DLG_FILEOPEN 300
#define ZURR_DLG_FILESAVE 301
#define ZURR_DLG_ABOUT 302
#define ZURR_DLG_PRINTER 303

// The text of a string id, or null.
const char* zurutilr_string(UINT id);
const DialogTemplate* zurutilr_dialog(UINT id);
