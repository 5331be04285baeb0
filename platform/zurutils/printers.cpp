// ZURUTILS's printer dialog: a choice among the printers WIN.INI names.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win16/printers.h"
#include "zurutils/zurutilr.h"
#include "zurutils/zurutils.h"

namespace {

// Lets the user pick one of the installed printers and copies its device, port and driver names to
// the caller. SELECTPRINTER collects the printers and the one to preselect in a PrinterDialog on
// its stack, and publishes it through t_printer_dialog for the dialog procedure. The procedure
// fills the list box and stores the chosen index, from which the names are copied after the dialog
// has closed. Cancelling leaves the caller's buffers as they were.
enum { NAME_BUFFER = 40 };  // the caller's device, port and driver buffers

struct PrinterDialog {
  HWND owner = 0;
  std::vector<DesktopPrinter> printers;
  // Index into printers; 0 also stands when no printer matches the wanted one.
  int initial = 0;
  // Index into printers, or -1 until a choice has been confirmed.
  int chosen = -1;
  std::string help_file;
  DWORD help_context = 0;
};

thread_local PrinterDialog* t_printer_dialog = nullptr;

// Compares without regard to case; a null name matches nothing.
bool same(const std::string& a, const char* b) { return b && lstrcmpi(a.c_str(), b) == 0; }

void copy_out(LPSTR out, const std::string& value) {
  if (!out) return;
  // A longer name is cut to 39 characters to leave room for the terminating zero; a null buffer is
  // skipped.
  size_t n = std::min(value.size(), (size_t)NAME_BUFFER - 1);
  std::memcpy(out, value.data(), n);
  out[n] = 0;
}

BOOL printer_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  PrinterDialog* d = t_printer_dialog;
  if (!d) return FALSE;
  HWND list = GetDlgItem(dlg, ZUR_IDC_PRINTERS);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowText(dlg, zurutilr_string(ZURR_PRINTER_TITLE));
      // The list box position is later used as an index into printers, so the list must keep the
      // order of insertion.
      for (const DesktopPrinter& p : d->printers) {
        std::string item = p.device + " on " + p.port;
        SendMessage(list, LB_ADDSTRING, 0, (LPARAM)item.c_str());
      }
      SendMessage(list, LB_SETCURSEL, (WPARAM)d->initial, 0);
      CENTERPOPUP(dlg, d->owner);
      return TRUE;
    case WM_COMMAND: {
      bool double_click = wp == ZUR_IDC_PRINTERS && HIWORD(lp) == LBN_DBLCLK;
      if (wp == IDOK || double_click) {
        LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
        // With nothing selected the list box answers with a negative value, and the dialog stays
        // open.
        if (sel < 0 || sel >= (LRESULT)d->printers.size()) return TRUE;
        d->chosen = (int)sel;
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wp == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (wp == ZUR_IDC_HELP) {
        WinHelp(dlg, d->help_file.c_str(), HELP_CONTEXT, d->help_context);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

int SELECTPRINTER(HWND owner, LPSTR device, LPSTR port, LPSTR driver, LPCSTR help_file, WORD,
                  DWORD help_context) {
  PrinterDialog d;
  d.owner = owner;
  d.printers = desktop_printers();
  d.help_file = help_file ? help_file : "";
  d.help_context = help_context;
  if (d.printers.empty()) {
    MessageBox(owner, zurutilr_string(ZURR_NO_PRINTER), zurutilr_string(ZURR_PRINTER_TITLE),
               MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // The printer the caller names is selected; else WIN.INI's default one.
  DesktopPrinter def;
  std::string want = device && *device ? device : (desktop_default_printer(&def) ? def.device : "");
  // The caller's port counts only along with a device name; otherwise the port of the default
  // printer is used.
  std::string want_port = device && *device ? (port ? port : "") : def.port;
  for (size_t i = 0; i < d.printers.size(); i++) {
    if (!same(d.printers[i].device, want.c_str())) continue;
    // A match on device and port ends the search, and the device alone serves as a fallback. With
    // A on LPT1, B on LPT1 and B on LPT2, asking for B on LPT2 sets 1 and then 2.
    if (d.initial == 0 || same(d.printers[i].port, want_port.c_str())) d.initial = (int)i;
    if (same(d.printers[i].port, want_port.c_str())) break;
  }
  // The pointer is restored before returning, since d goes away with this call.
  PrinterDialog* outer = t_printer_dialog;
  t_printer_dialog = &d;
  int r = DialogBoxIndirect(GetModuleHandle("ZURUTILR"), zurutilr_dialog(ZURR_DLG_PRINTER), owner,
                            printer_dialog_proc);
  t_printer_dialog = outer;
  if (r != 1 || d.chosen < 0) return 0;
  const DesktopPrinter& p = d.printers[(size_t)d.chosen];
  copy_out(device, p.device);
  copy_out(port, p.port);
  copy_out(driver, p.driver);
  return 1;
}
