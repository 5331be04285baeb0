// A minimal list box window class ("QTESTLIST") for the status dialog's lists in tests and the
// fuzzer: lines, selection, tab stops and horizontal extent, per window.
#pragma once
#include <string>
#include <vector>

#include "win16/windows.h"

void listbox_stub_register();  // also registers "QTESTTEXT", a plain window with a text
std::vector<std::string> listbox_stub_lines(HWND list);
std::vector<SHORT> listbox_stub_tabs(HWND list);
int listbox_stub_extent(HWND list);
void listbox_stub_clear();     // forgets every list (the desktop was closed)
