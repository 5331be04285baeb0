// QTRAN, the file transfer front end: the logic behind its windows. Name proposals between the
// PC and host sides, the command texts of the four transfer methods, and the reading of host
// file lists off the screen. Nothing here touches a window; the panel code calls in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "xfer/front/ftprof.h"
#include "xfer/ftb.h"

// ---- names -------------------------------------------------------------------------------------
// The host type for a PC extension on this host, or the extension itself.
std::string ft_map_pc_extension(int host, std::string_view ext);
// The PC extension for a host type on this host, or "" when there is none.
std::string ft_map_host_type(int host, std::string_view type);
// The host file name proposed for a PC file name (already in the OEM set), or "" for none (wild
// cards). `host_file` and `member_lines` are the host field and the member list's line count.
std::string ft_compose_host_name(int host, std::string_view pc_file, std::string_view host_file,
                                 int member_lines);
// The PC file name proposed for a host file name.
std::string ft_host_to_pc_name(int host, std::string_view host_file);
// The link method's type row for a host name, or -1. `bad_char` is set when a CMS name holds a
// character CMS does not allow (the panel then shows text 33).
int ft_guess_file_type(int host, std::string_view name, bool* bad_char);

// ---- command texts -----------------------------------------------------------------------------
#define FT_CMD_BUFFER 512
#define FT_CMDBLOCK_SIZE CMDBLOCK_SIZE

enum FtCmdStatus {
  FTCMD_OK = 0,
  FTCMD_TOO_LONG,   // the text outgrew the command buffer
  FTCMD_BAD_FIELD,  // a field holds separators that would add options; `field` names it
};
struct FtCmdInput {
  std::string_view profile_path;  // "" for an untitled profile
  uint32_t expected_size;         // 0, or the size a CMS list line shows for a fixed file
  std::string_view pc_name;       // host-product method: the PC( ) text, or "" for directory + file
  std::string_view password;      // host-product method to TSO: the data set password, or ""
  std::string_view lang_table;    // translate table name of the host language, or ""
  int comments_to_options;        // IND$FILE to CICS: WIN.INI CommentsToOptions
};
struct FtCmd {
  char text[FT_CMD_BUFFER];  // NUL-terminated; "" unless the status is FTCMD_OK
  FtCmdStatus status;
  const char* field;  // for FTCMD_BAD_FIELD
};

void ft_build_link_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_indfile_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_tlvns_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_transfer_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
// The builder of the profile's method.
void ft_build_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
// The program the launch starts, with its trailing blank: "SEND ", "QMTSO " and so on; "" for a
// method or host that has none.
const char* ft_program_for(const FTPROF* p);
// Whether the text fits a command block beside the started program's command line (program
// path, name, " /gm=", the decimal block handle and a blank).
bool ft_fits_cmdblock(std::string_view program_path, std::string_view program_name, unsigned handle,
                      std::string_view text);
// Copies the text into a command block of FT_CMDBLOCK_SIZE bytes; false (nothing copied) when
// it does not fit with its NUL.
bool ft_copy_to_cmdblock(std::string_view text, char* block, size_t block_size);

// ---- host file lists read off the screen --------------------------------------------------------
#define FT_STATUS_CELLS 80
#define FT_PS_MAX 3564
// One copy of the host session's screen, in buffer code: a cell of 0xC0 or more is a field
// attribute (0x20 in it marks a protected field), 0x10 a blank, 0 an empty cell.
struct FtScreen {
  uint8_t status[FT_STATUS_CELLS];
  uint8_t cells[FT_PS_MAX];
  int size;       // cells in use: 1920, 2560, 3440 or 3564
  int cursor;     // cursor position
  int inhibited;  // input-inhibited word
};
struct FtGeometry {
  int cols, rows, default_last_row;
};
FtGeometry ft_list_geometry(int ps_size);
bool ft_is_attribute(uint8_t cell);
// The position of the field attribute at or before `pos`, searching backwards and wrapping from
// the last position; -1 when the screen has none.
int ft_find_attribute_before(const FtScreen* s, int pos);

struct FtListSettings {
  std::string cms_ident = "FILELIST";  // CMSFirstPageIdent
  int cms_ident_row = 1, cms_ident_col = 11;
  int cms_first_row = 0, cms_last_row = 0;  // counted from 1, used when cms_def_range is 0
  int cms_def_range = 1;
  int tso_first_row = 0, tso_def_first_row = 1;
};
// Where the reading of a list stands between pages.
struct FtListPage {
  bool page_seen = false;
  int first_row = 0, last_row = 0;
  bool complete = false, forward_needed = false, header_seen = false;
  int command_cursor = -1;  // the cursor when the list command was typed
  bool send_forward = false;  // set by a parser: the caller sends the forward key
  int top_index = -1;          // set by a parser: the list's new top line, or -1
};
// A list the panel shows; the parsers add lines.
struct FtList {
  std::string lines[1024];
  int count = 0;
  void add(std::string line) {
    if (count < (int)(sizeof lines / sizeof lines[0])) lines[count++] = std::move(line);
  }
};
// The PF key codes of the list's quit and forward keys.
struct FtListKeys {
  uint16_t quit, forward;
};
FtListKeys ft_list_keys(const FTPROF* p, bool tso);
#define FT_KEY_CLEAR 0x8007
#define FT_KEY_BACKTAB 0x823B
#define FT_KEY_ERASE_EOF 0x8206
#define FT_KEY_RESET 0x820A

// Page recognition: 0 when a page is there, 1 when not yet. `xlt` maps buffer code to characters.
int ft_cms_page_there(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set, FtListPage* pg);
int ft_tso_page_there(const FtScreen* s, const uint8_t xlt[256], FtListPage* pg);
// Page parsers: 0 page taken, more to come; 1 keep waiting (the forward key was asked for);
// 3 list complete.
int ft_parse_cms_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set, FtListPage* pg,
                      FtList* list);
int ft_parse_tso_catalog_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set,
                              FtListPage* pg, FtList* list);
int ft_parse_tso_member_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set,
                             FtListPage* pg, FtList* list);
// The size a CMS list line shows for a fixed-format file (fields 4 and 5), or 0.
uint32_t ft_cms_line_fixed_size(std::string_view line);

// ---- the host file list machine ------------------------------------------------------------------
// What the machine needs of the host session and the panel. Hub requests return 0 on success;
// a failing request has shown its own message.
struct FtHostListOps {
  void* ctx;
  int (*prepare)(void* ctx);                          // tables, session busy test, hub session open
  int (*read_status)(void* ctx, FtScreen* s);         // status row, cursor, size, inhibited word
  int (*read_ps)(void* ctx, FtScreen* s);             // the presentation space
  int (*send_key)(void* ctx, uint16_t key);
  int (*send_string)(void* ctx, const char* text);    // each character as a key code
  int (*write_cell)(void* ctx, int pos, uint8_t cell);
  void (*message)(void* ctx, int text, long number);  // a box titled "qtran" on the panel
  void (*buttons)(void* ctx, int list, int next, int cancel);
  void (*post_deferred)(void* ctx);                   // post the deferred message again
  uint32_t (*now_ms)(void* ctx);
  void (*wait_ms)(void* ctx, uint32_t ms);            // yield to other tasks for a while
};

enum { FT_LIST_PENDING_LIST = 262, FT_LIST_PENDING_NEXT = 263, FT_LIST_PENDING_CANCEL = 264 };

struct FtHostList {
  int state = 1;
  int pending = 0;
  bool member_request = false, deferred = false;
  bool tso = false;
  bool session_open = false, klippa = false;
  const FTPROF* profile = nullptr;
  std::string host_file;  // the panel's host file field
  FtListSettings set;
  std::string cms_command = "FILELIST", tso_command = "LISTCAT", member_command = "LISTDS";
  int host_list_wait = 2500;
  uint8_t xlt[256] = {};
  FtScreen screen{};
  FtListPage page;
  FtList cms, datasets, members;
  bool waiting = false;
  uint32_t stamp = 0;
  int polls = 0;
  uint16_t last_key = 0;  // the last of PA1, Enter and PF2 sent
  int button_state[3] = {1, 0, 0};
};
// One step of the machine; the message loop runs it whenever no message is waiting.
void ft_host_list_idle(FtHostList* m, const FtHostListOps* ops);
// Host busy test: 0 ready, 1 busy, 2 failed.
int ft_check_host_busy(FtHostList* m, const FtHostListOps* ops);

// ---- command line and titles ---------------------------------------------------------------------
// The front end's command line: profile names to open in turn and an optional direction.
struct FtCommandLine {
  std::string profiles[8];
  int profile_count = 0;
  int direction = -1;     // -1 none, 0 send, 1 receive
  bool bad = false;       // an option had no value (text 95)
  bool too_many = false;  // more profile names than are kept
};
FtCommandLine ft_parse_command_line(std::string_view text);
// The name to look for: ".ft" appended when the name holds no '.'.
std::string ft_profile_arg_name(std::string_view name);
// The national form of a name: the first '$' becomes 0xC5 (mode 2) or 0xA3 (mode 1).
std::string ft_national_dollar(std::string_view text, int mode);
const char* ft_method_name(int method);  // before the national "$"
const char* ft_host_name(int host);
// The main window's title. `caption` is the suite caption already formatted (ignored when
// iconic), `untitled` the text shown for a profile without a name.
std::string ft_main_title(std::string_view caption, bool iconic, std::string_view profile_path,
                          std::string_view untitled, bool modified, char session, int method, int host,
                          int national_mode);

// ---- the PC file pane ------------------------------------------------------------------------------
// Where the pane stands: directory with a trailing '\', file name or pattern, the last pattern.
struct FtPcPane {
  std::string dir = "C:\\";
  std::string file = "*.*";
  std::string pattern = "*.*";
  std::string last_list;  // directory and name as last listed
};
// What path resolution asks of the file system.
struct FtPathOps {
  void* ctx;
  bool (*absolute)(void* ctx, const std::string& path, std::string* out);  // at most 260 characters
  bool (*is_dir)(void* ctx, const std::string& path);
};
bool ft_has_wildcards(std::string_view name);
// Resolves a typed path against the pane and updates it: 0, -1 (cannot be made absolute) or -2
// (a name with a blank or longer than 12 characters; the pane is unchanged then).
int ft_resolve_pc_path(FtPcPane* pane, std::string_view path, const FtPathOps* ops, bool* file_changed,
                       bool* list_changed);
// "1,234,567".
std::string ft_format_thousands(long n);
// One file line of the PC list: name, size, date "mm/dd/yy" and time "hh:mma".
std::string ft_pc_file_line(std::string_view name, long size, int year, int month, int day, int hour, int minute);
