// SHELL: files dropped from a file manager. A window that accepts drops (DragAcceptFiles) gets
// WM_DROPFILES with a drop handle, wParam; it reads the names and the point from it and frees
// it with DragFinish. The handle is a global memory block in the 16-bit layout: a header of
// four words (its size 8, the point x and y, 1 when the point is outside the client area), then
// the DOS path of each file, each ended by a zero, and one zero more.
//
// The desktop side: shell_drop_files drops host files on the window under a screen point, as a
// file manager does; the live view calls it for its drop events and the test driver for its
// scripted ones. The files reach the program as DOS paths through the drive map.
#pragma once
#include <string>
#include <vector>
#include "win16/windows.h"

typedef HGLOBAL HDROP;

// The window (and, as for every window, the drops on its children that do not take drops
// themselves) takes dropped files or no longer does.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFF (or -1): the number of files. Otherwise the index's name into file, cut to
// size - 1 characters and ended by a zero, and the count copied; with file null, the name's
// length. 0 for an index past the last name or a handle that is not a drop.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size);
// The point of the drop in the client coordinates of the window it went to; TRUE when it lies
// in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* pt);
void DragFinish(HDROP drop);

// Drops the files (host paths) on the window under the screen point: the deepest window there
// that accepts drops, itself or an ancestor, gets WM_DROPFILES posted. false, with the reason in
// *error, when no window there accepts drops or a path lies outside every mapped drive; the
// window then gets nothing.
bool shell_drop_files(POINT screen_pt, const std::vector<std::string>& host_paths, std::string* error);
