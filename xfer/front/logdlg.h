// The STATUS dialog (modeless: the queue library fills its lists itself) and the SYSLOG dialog
// (logging on or off and the log size limit), with the Status menu item they grey and enable.
#pragma once
#include "win16/windows.h"

#define FT_CMD_STATUS 113
#define FT_CMD_LOG_SETTINGS 150

struct FtLogDialogs {
  HINSTANCE res = 0;         // QTRANR
  HWND main = 0;             // its menu carries item 113
  HWND status = 0;           // the STATUS dialog while it is open
  int last_size_radio = 0;   // SYSLOG's size radio last checked in this run, 0 none
};

// The class of the STATUS dialog's lists, a list box with several lines selected at once;
// registered once per run before the dialog opens.
void ft_register_status_list_class();
// Command 113: greys the item and opens the dialog unless it is open; the dialog's window.
HWND ft_open_status_dialog(FtLogDialogs* s);
// Command 150: the modal SYSLOG dialog; IDOK or IDCANCEL.
int ft_run_log_settings(FtLogDialogs* s);
// LogState of the suite's ini file: false only for "0".
bool ft_logging_on();
