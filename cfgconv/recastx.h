// RECASTX, the program: the file loop around the converter's core (cfgconv/convert.h).
#pragma once
#include "win16/windows.h"

// Controls of the restart dialog INITREBOOT.
enum : WORD { IDC_RESTART_PICTURE = 101, IDC_RESTART_TEXT = 102 };

// The program's entry: dialogs from start-up to the end, no message loop. Exit code 1 after a
// successful conversion, else 0.
int converter_main(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
LRESULT converter_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL DLGEXITPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// The store's file when no current configuration is known: the command line's directory, else
// WIN.INI's PRIVATEPATH or DEFAULTPATH of the suite's section, then "COM.CFG".
void find_config_path(LPCSTR command_line, LPSTR out, int size);
