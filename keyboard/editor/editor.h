// The LAYKO program's own state and the helpers its parts share: the main window (program.cpp),
// the mouse editing (mouse.cpp), the assignment dialogs (macrodlg.cpp, funcdlg.cpp) and the
// quick pad windows (padwin.cpp). Nothing outside the program includes it.
#pragma once

#include <memory>
#include <string>

#include "keyboard/editor/kbmap.h"
#include "gdi/gdi.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace layko {

enum DragState { DRAG_NONE = 0, DRAG_COPY, DRAG_EXCHANGE };
enum HitMap { HIT_NONE = 0, HIT_EDITED, HIT_REFERENCE };

// The undo copy of one macro or script entry.
struct EntryUndo {
  int index = -1;
  uint16_t code = 0;
  char cap[kCapLen] = "";
  std::string name, text;
};

struct Editor {
  HINSTANCE hinst = 0;
  HINSTANCE laykor = 0;
  HWND hwnd = 0;
  HMENU menu = 0;
  HACCEL accel = 0;
  UINT emu_kbd = 0;
  CMDLINE cl{};
  uint16_t emulator = 0;
  bool map_loaded = false;
  int protect_editable = 1;
  char file_name[260] = "";
  char file_path[260] = "";
  char ini_default[260] = "";
  std::unique_ptr<KMAP> edited = std::make_unique<KMAP>();
  std::unique_ptr<KMAP> reference = std::make_unique<KMAP>();
  MACTABLE macros{}, scripts{}, ref_macros{}, ref_scripts{};
  bool reference_loaded = false;
  char reference_name[260] = "";
  bool start_open_dialog = false;
  char text1[256] = "", text2[256] = "";

  // Child controls of the main window: [0] the edited map's, [1] the reference map's.
  HWND group[2] = {0, 0};
  HWND state_button[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  HWND status[2] = {0, 0};
  int width = 0, height = 0;  // client size; the reference half starts at height / 2

  // Selection and highlight.
  int selected_key = -1;
  int highlighted = -1, previous_highlighted = -1;
  bool selection_display = false;
  bool show_caps = true;

  // The four modeless assignment dialogs.
  HWND function_dlg = 0, keycode_dlg = 0, macro_dlg = 0, script_dlg = 0;
  EntryUndo macro_undo, script_undo;
  // Function dialog state.
  int shown_category = -1;       // category value shown (a KFUNC bit, or kCatMacros/kCatScripts)
  bool refill_forced = true;
  bool rebuild_pending = false;
  bool alternate_lists = false;  // the category list holds the alternate column
  int undo_category = 0;
  uint16_t func_undo_code = 0;
  char func_undo_cap[kCapLen] = "";
  uint8_t func_undo_alt = 0;
  int macro_shown_category = -1;  // Macro dialog: category entry shown, -1 none
  // Key code dialog's undo copy, states 0..7.
  uint16_t code_undo[8] = {0};
  char cap_undo[8][kCapLen] = {};

  // Mouse editing.
  int drag = DRAG_NONE;
  int drag_source = -1;
  bool drag_source_edited = true;
  int drag_source_state = 0;
  std::string drag_source_name;
  int last_hit = -100;
  int last_hit_map = HIT_NONE;
  HCURSOR cursor_arrow = 0, cursor_move = 0, cursor_exchange = 0, cursor = 0;
  bool captured = false;

  // Quick pad windows: [0] edited, [1] reference.
  HWND pad[2] = {0, 0};
  int pad_client[2][2] = {{0, 0}, {0, 0}};
  bool pad_class_registered = false;

  // Drawing (draw.cpp).
  bool full_repaint = true;             // false: the next paint draws only redraw_keys
  bool repaint_half[2] = {true, true};  // a state button's click repaints only its own half
  int redraw_keys[2] = {-1, -1};
  bool pending_highlight = false;       // a highlight change waits for its paint
  int font_entries = 0;
  HBRUSH brush_blue = 0, brush_yellow = 0, brush_face = 0;
  HPEN pen_shadow = 0;
  HFONT term_font[2] = {0, 0}, symbol_font[2] = {0, 0}, pad_font = 0;
  HFONT control_font = 0;
  char font_files[2][260] = {"", ""};  // the terminal fonts added at start, removed at the end

  // Printer and print screen.
  PrinterName printer{};
  UINT print_timer = 0;
  HWND print_dialog = 0;
  bool print_cancelled = false;
};

extern thread_local Editor* t_ed;

constexpr int kCatMacros = 0x10000, kCatScripts = 0x20000;

// The frame metrics the editor places its windows with (the system's).
PadMetrics frame_metrics();

// Texts of LAYKOR in one of two buffers.
const char* text(UINT id, char* buf);
const char* text1(UINT id);
const char* text2(UINT id);
int box_formatted(UINT text_id, const char* arg, UINT caption_id, UINT flags);
void update_caption();
void set_untitled();
void mark_modified();
int save_map_file();
bool ask_unsaved(UINT caption);
EDITOR editor_view();
int ask_protected(void* ctx, int key);
bool confirm_key(int key);
void hide_reference_controls();
void show_controls();
void hide_map_controls(int m);
void uncheck_state_buttons(int m);
void hide_edited_controls();
void repaint_maps(bool erase);
// Edited map's window for the mouse: the pad window for a quick pad, else the main window.
HWND edited_map_window();

// Selection, highlight and the refresh of the open dialogs.
void highlight_selected_key(int key);
void reset_selection(bool clear);
void refresh_dialogs(bool from_table_dialog, HWND except);
bool any_dialog_open();
void close_all_dialogs();

// Dialogs (macrodlg.cpp, funcdlg.cpp).
void toggle_macro_dialog();
void toggle_script_dialog();
void toggle_function_dialog();
void toggle_keycode_dialog();
void macro_table_changed(bool scripts);  // refill the label box and the function list
void drop_table_edits(bool scripts);     // the table was cleared: drop the undo copy
void select_key_in(HWND dlg, int key);
void show_function_of_key(int key, bool from_select);
void show_key_codes(int key);
void macro_select_key(HWND dlg, bool scripts, bool highlight);
void begin_selection_mode();
void refill_label_box(bool scripts);

// The main window's controls, menu and printer commands (mainwin.cpp).
void create_controls();
void on_state_button(int m, HWND button);
void on_size(WPARAM type, int w, int h);
void on_move();
void on_init_menu();
void setup_layout_menu();
void select_printer(HWND owner);
int print_key_listing();
HDC create_printer_dc();
void print_screen(HWND hwnd);
void schedule_print_screen();

// Mouse (mouse.cpp): a mouse message of the main window or a pad window.
void handle_mouse(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ensure_geometry();

// Drawing (draw.cpp); m is 1 for the edited map, 2 for the reference map.
void create_key_fonts(HWND hwnd, HDC dc);
void release_key_fonts(HDC dc);
void draw_key(HDC dc, int key, int m);
void draw_edited_map(HDC dc);
void draw_reference_map(HDC dc);
void on_paint(HWND hwnd);
void paint_pad(HWND pad, int which);

// Quick pads (padwin.cpp).
void choose_pad_layout();
void set_pad_size(int n);
void place_pad_windows();
bool show_pad_window(int which);  // creates it when missing
void destroy_pad_window(int which);
bool is_pad_window(HWND hwnd, int* which);

// The program's own resources, its drag cursors (cursors.cpp).
extern const ModuleResources kLaykoResources;

}  // namespace layko
