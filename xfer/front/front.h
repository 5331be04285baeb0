// The QTRAN program's own state and the calls between its main window and its PRIMARY panel.
// Private to the program: the windows' code in program.cpp and panel.cpp.
#pragma once
#include <string>
#include <vector>

#include "win16/windows.h"
#include "xfer/front/launch.h"
#include "xfer/front/logdlg.h"
#include "xfer/front/qtran.h"
#include "xfer/link/hubclient.h"

namespace qtranfe {

// Menu commands of the main window.
enum : UINT {
  CMD_OPEN = 101, CMD_NEW = 102, CMD_SAVE = 103, CMD_SAVE_AS = 104, CMD_EXIT = 106,
  CMD_HELP_ON_HELP = 115, CMD_HELP_TRANSFER = 116, CMD_HELP_PROFILES = 117, CMD_HELP_INDEX = 118,
  CMD_ABOUT = 120, CMD_METHOD = 121, CMD_HOST = 131, CMD_HOST_LIST_SETTINGS = 140,
  CMD_PROMPT_TO_SAVE = 160, CMD_DEFAULT_PROFILE = 165, CMD_SHOW_STATUS = 170, CMD_SHOW_TIP = 175,
  CMD_TOOLBAR_HINTS = 176, CMD_SNAPSHOT = 400,
};

// Panel controls and messages.
enum : int {
  ID_PC_RESET = 226, ID_PC_FILE = 227, ID_PC_DIR = 229, ID_PC_HEADING = 231, ID_PC_LIST = 235,
  ID_HOST_RESET = 237, ID_HOST_FILE = 238, ID_CMS_LABEL = 240, ID_CMS_LIST = 243, ID_CMS_LIST2 = 244,
  ID_HOST_LABEL = 245, ID_DSN_LIST = 247, ID_DSN_LIST2 = 248, ID_MEMBER_LIST = 249, ID_MEMBER_LIST2 = 250,
  ID_TYPE_LABEL = 251, ID_TYPE = 252, ID_SEND_TYPE_LABEL = 253, ID_SEND_TYPE = 254, ID_TRANSFER = 255,
  ID_CLOSE = 256, ID_HELP = 257, ID_MORE = 258, ID_DIRECTION_LABEL = 259, ID_DIRECTION = 260,
  ID_LIST = 262, ID_NEXT = 263, ID_CANCEL_LIST = 264, ID_SESSION = 266,
};
#define FT_NOTIFY_ENTER 0x0700
#define FT_MSG_PC_SPEC 1034
#define FT_MSG_AFTER_LOAD 1035

struct Front {
  HINSTANCE hinst = 0, res = 0, utilr = 0;
  HWND main = 0, panel = 0, toolbar = 0;
  UINT wm_active = 0, wm_complete = 0;
  FtDocument doc;
  FtEnv env;
  FtLogDialogs logs;
  // ini flags of section "File Transfer"
  bool default_profile = false, more_state = true, show_tip = true, show_status = true, toolbar_hints = true;
  int national_mode = 0;
  bool product_family = false;
  int direction_arg = -1;
  // Off while a profile is being loaded: selecting a file type then keeps the profile's values.
  bool apply_type_row = true;
  char pending_session = 0;
  // sessions of the hub
  HubClient hub{};
  std::vector<BYTE> sessions;  // the SHUBSESS records read at start-up
  int buffer_kb = 2048;
  std::string tso_password;  // host-product TSO data set password, for this run only
  // the PC pane and the host list line last taken
  FtPcPane pc;
  std::string list_name, list_recfm, list_size;
  FtHostList host_list;
  bool tables_loaded = false;
  char list_session = 'A';
  struct Deferred {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  } deferred{};
  bool tip_shown = false;
  // a drag between the panes: the list it started from, 0 when none
  HWND drag_source = 0;
  HCURSOR drag_before = 0;
  HCURSOR drag_cursors[2] = {};  // 500 no drop here, 501 drop possible
  HFONT fixed_font = 0;          // the panel's name fields and lists
  bool snapshot_pending = false; // the snapshot's timer runs
  // Files dropped from the shell, sent one at a time: busy while a file's launch is pending.
  HGLOBAL drop = 0;
  UINT drop_count = 0, drop_next = 0;
  bool drop_busy = false;
  // The panel's template spacing: list part to frame, frame to button row, row to the bottom.
  bool panel_gaps_known = false;
  int panel_gap = 0, panel_row_gap = 0, panel_margin = 0;
};
extern Front* g_front;

// main window services the panel uses
void update_title(Front* f);
// Toolbar buttons, when the bar exists.
void toolbar_enable(Front* f, WORD button, bool on);
void toolbar_press(Front* f, WORD button);
void show_error_box(Front* f, const std::string& text);
std::string text_of(int id);
std::string format_text(int id, const std::string& arg);

// the panel
HWND create_panel(Front* f);
bool apply_transfer_mode(Front* f);  // false: the combination has no menu (text 29 shown)
void set_direction(Front* f, int direction);
void apply_profile_session(Front* f);
void panel_after_load(Front* f);     // the panel's refresh after a profile was read
void refresh_host_lists(Front* f);
void host_list_idle(Front* f);       // one step of the host file list, when it has work
bool host_list_idle_work(Front* f);  // whether it has
// A command that cannot wait for a running host list: kept, the list asked to stop, and sent
// again once it has; false when no list runs.
bool defer_while_listing(Front* f, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void end_drag(Front* f);   // the host lists shown again for the profile's layout
bool is_session_active(Front* f, char letter);
int init_session_list(Front* f);     // 1, or 0 after its message
// The panel's drawn buttons (WM_DRAWITEM): FALSE for an item that is not one of them.
BOOL draw_owner_button(Front* f, const DRAWITEMSTRUCT* d);
void set_fixed_font(Front* f);

}  // namespace qtranfe
