/*
 * Stands in for the system list box by keeping the state of each window in a map keyed by its
 * handle. The library changes that state through ordinary LB_ messages to list_proc, and tests
 * read it back through the listbox_stub functions without sending messages. The classes must be
 * registered before a window of theirs is created. An entry appears with a window's first message
 * and goes at WM_NCDESTROY or when the whole map is cleared.
 */
#include "listbox_stub.h"

#include <cstring>
#include <map>

#include "xfer/queue/listbox.h"

namespace {

// The list box: lines, their selection, tab stops and horizontal extent, per window.
struct ListBox {
  // lines and selected run in parallel: whatever adds or removes a line must do the same to its
  // flag.
  std::vector<std::string> lines;
  std::vector<bool> selected;
  std::vector<SHORT> tabs;
  int extent = 0;
};
std::map<HWND, ListBox> g_lists;

LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ListBox& box = g_lists[hwnd];
  int count = (int)box.lines.size();
  // The cast restores the sign of a 16-bit parameter, so 0xFFFF becomes the -1 that
  // LB_INSERTSTRING takes as "at the end".
  int index = (SHORT)wp;
  switch (msg) {
    case LB_ADDSTRING:
      box.lines.push_back((const char*)lp);
      box.selected.push_back(false);
      // count was taken before the line was added, so it is the new line's index.
      return count;
    case LB_INSERTSTRING:
      if (index == -1) index = count;
      if (index < 0 || index > count) return LB_ERR;
      box.lines.insert(box.lines.begin() + index, (const char*)lp);
      box.selected.insert(box.selected.begin() + index, false);
      return index;
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      box.lines.erase(box.lines.begin() + index);
      box.selected.erase(box.selected.begin() + index);
      return count - 1;
    case LB_RESETCONTENT:
      box.lines.clear();
      box.selected.clear();
      return 0;
    case LB_SETSEL: {
      // This message carries the index in lp and the on/off state in wp, the reverse of what index
      // above assumes. An index of -1 sets all lines at once.
      int at = (int)lp;
      if (at == -1) {
        box.selected.assign(count, wp != 0);
        return 0;
      }
      if (at < 0 || at >= count) return LB_ERR;
      box.selected[at] = wp != 0;
      return 0;
    }
    case LB_GETSEL:
      return index < 0 || index >= count ? LB_ERR : (LRESULT)box.selected[index];
    case LB_GETCURSEL:
      for (int i = 0; i < count; i++)
        if (box.selected[i]) return i;
      return LB_ERR;
    case LB_GETTEXT:
      if (index < 0 || index >= count) return LB_ERR;
      // The caller's buffer must hold the line and its terminator, one more than LB_GETTEXTLEN
      // reports.
      std::strcpy((char*)lp, box.lines[index].c_str());
      return (LRESULT)box.lines[index].size();
    case LB_GETTEXTLEN:
      return index < 0 || index >= count ? LB_ERR : (LRESULT)box.lines[index].size();
    case LB_GETCOUNT:
      return count;
    case LB_SETTABSTOPS:
      box.tabs.assign((const SHORT*)lp, (const SHORT*)lp + wp);
      return TRUE;
    case LB_SETHORIZONTALEXTENT:
      box.extent = wp;
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return box.extent;
    case WM_NCDESTROY:
      // box refers to the erased entry from here on, so this case has to return at once.
      g_lists.erase(hwnd);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

void listbox_stub_register() {
  WNDCLASS wc = {};
  wc.lpfnWndProc = list_proc;
  wc.lpszClassName = "QTESTLIST";
  wc.style = CS_GLOBALCLASS;
  RegisterClass(&wc);
  WNDCLASS text = {};
  text.lpfnWndProc = DefWindowProc;
  text.lpszClassName = "QTESTTEXT";
  text.style = CS_GLOBALCLASS;
  RegisterClass(&text);
}

std::vector<std::string> listbox_stub_lines(HWND list) {
  // Uses find rather than [], so that asking about an unknown window adds no entry for it.
  auto it = g_lists.find(list);
  return it == g_lists.end() ? std::vector<std::string>() : it->second.lines;
}

std::vector<SHORT> listbox_stub_tabs(HWND list) {
  auto it = g_lists.find(list);
  return it == g_lists.end() ? std::vector<SHORT>() : it->second.tabs;
}

int listbox_stub_extent(HWND list) {
  auto it = g_lists.find(list);
  return it == g_lists.end() ? 0 : it->second.extent;
}

void listbox_stub_clear() { g_lists.clear(); }
