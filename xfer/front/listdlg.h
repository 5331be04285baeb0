// The host list settings dialogs CMSHOSTLIST and TSOHOSTLIST (menu command 140): how the
// host's list screens are read, and the list keys and layout of the profile.
#pragma once
#include "win16/windows.h"
#include "xfer/front/qtran.h"

// IDOK when stored, IDCANCEL when not; -1 without a template.
int ft_run_host_list_settings(HINSTANCE res, HWND owner, FtHostList* list, FTPROF* profile);
