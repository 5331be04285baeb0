// LAYKO, the keyboard map editor: the records of keyboard maps, layouts and macro tables, and
// the pure logic over them (file images, layout parsing, the key function table, macro text).
// Nothing here draws or talks to the desktop; the program module builds on these functions.
// Every file byte is read and written explicitly; no struct is ever copied to or from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace layko {

// ---- sizes and offsets of the map file (.kbd, .qbd) ----
constexpr uint16_t kMapVersion = 0x0310;      // written
constexpr uint16_t kOldMapVersionMax = 0x0300; // this and below: 62-byte records, 8 states
constexpr int kMaxKeys = 188;
constexpr int kMaxShapes = 32;
constexpr int kStates = 16;
constexpr int kCapLen = 5;  // up to 4 characters and a NUL
constexpr int kLayoutNameLen = 129;

constexpr size_t kHdrSignature = 0;    // "LAYKO", NUL-padded to 9
constexpr size_t kHdrVersion = 9;
constexpr size_t kHdrLayoutName = 11;  // 129 bytes, byte 139 always 0
constexpr size_t kHdrProtectEditable = 140;
constexpr size_t kHdrLayoutId = 141;
constexpr size_t kHdrKind = 143;       // 1 keyboard, 0 quick pad
constexpr size_t kHdrSize = 149;

constexpr size_t kKeyLayoutWord = 0;
constexpr size_t kKeyNumber = 2;
constexpr size_t kKeyFlags = 4;
constexpr size_t kKeyCodes = 6;     // 16 x u16
constexpr size_t kKeyAlt = 38;      // 8 bytes
constexpr size_t kKeyCaps = 46;     // 16 x 5
constexpr size_t kKeyRecSize = 126;

constexpr size_t kOldKeyCodes = 6;  // 8 x u16
constexpr size_t kOldKeyCaps = 22;  // 8 x 5
constexpr size_t kOldKeyRecSize = 62;

constexpr size_t kMapFixedSize = kHdrSize + kKeyRecSize * kMaxKeys;
constexpr size_t kOldMapFixedSize = kHdrSize + kOldKeyRecSize * kMaxKeys;
static_assert(kHdrLayoutName + kLayoutNameLen == kHdrProtectEditable);
static_assert(kHdrKind + 2 + 4 == kHdrSize);
static_assert(kKeyCodes + 2 * kStates == kKeyAlt);
static_assert(kKeyAlt + 8 == kKeyCaps);
static_assert(kKeyCaps + kCapLen * kStates == kKeyRecSize);
static_assert(kOldKeyCodes + 2 * 8 == kOldKeyCaps);
static_assert(kOldKeyCaps + kCapLen * 8 == kOldKeyRecSize);
static_assert(kMapFixedSize == 23837);
static_assert(kOldMapFixedSize == 11805);

constexpr uint16_t kMacroBase = 0xA000;
constexpr uint16_t kScriptBase = 0xB000;
constexpr int kTableEntries = 128;

// Key flags.
constexpr uint16_t kKeyProtectMask = 0x000F;
constexpr uint16_t kKeySpecial = 0x0010;
constexpr uint16_t kKeyFixed = 0x0020;

// ---- layout file (.PKL) ----
constexpr uint16_t kPklMagic = 0x6985;
constexpr size_t kPklHdrSize = 130;
constexpr size_t kPklShapeSize = 64;
constexpr size_t kPklKeySize = 66;
constexpr size_t kPklHdrMagic = 0, kPklHdrMinor = 2, kPklHdrMajor = 3, kPklHdrId = 4,
                 kPklHdrKeyCount = 8, kPklHdrShapeCount = 10, kPklHdrWidth = 12,
                 kPklHdrHeight = 14, kPklHdrShapeOff = 16, kPklHdrKeyOff = 20,
                 kPklHdrNextOff = 24, kPklHdrDescription = 38;
static_assert(kPklHdrDescription + 92 == kPklHdrSize);
constexpr size_t kPklShapePath = 0, kPklShapeRectCount = 26, kPklShapeRect1 = 30,
                 kPklShapeRect2 = 46;
static_assert(kPklShapeRect2 + 16 + 2 == kPklShapeSize);
constexpr size_t kPklKeyWidth = 2, kPklKeyHeight = 4, kPklKeyLayoutWord = 6, kPklKeyCodes = 10,
                 kPklKeyX = 42, kPklKeyY = 44, kPklKeyShape = 46, kPklKeyFlags = 48,
                 kPklKeyNumber = 52, kPklKeyAlt = 54;
static_assert(kPklKeyCodes + 2 * kStates == kPklKeyX);
static_assert(kPklKeyAlt + 8 + 4 == kPklKeySize);

struct PKLHDR {
  uint16_t magic;
  uint8_t minor, major;
  uint16_t id;
  uint16_t key_count, shape_count;
  uint16_t width_units, height_units;  // later: the keyboard's size in pixels
  uint32_t shape_offset, key_offset, next_offset;
  char description[92];
};

struct PKLSHAPE {
  char path[24];  // outline moves D/U/L/R with counts
  uint32_t rect_count;
  int32_t rect1[4];  // left, bottom, right, top
  int32_t rect2[4];
};

struct KEYDEF {
  uint16_t end_marker;  // 0xFFFF: not a key, nor any after it
  uint16_t width, height;
  uint16_t layout_word;
  uint16_t codes[kStates];
  int16_t x, y;
  uint16_t shape;
  uint16_t flags;
  uint16_t key_number;
  uint8_t alt[8];  // states 8..15: nonzero = APL character
  char caps[kStates][kCapLen];
};

struct KMAP {
  char layout_file[kLayoutNameLen];
  uint16_t toggle[3];  // state bits 0..2
  uint16_t state;      // 0..15
  int16_t origin_x, origin_y;
  uint16_t unit_width, unit_height;
  uint16_t drag[2];
  uint16_t geometry_valid;
  uint16_t alt_toggle;  // state bit 3
  uint16_t quick_pad;
  uint16_t saved;
  PKLHDR header;
  PKLSHAPE shapes[kMaxShapes];
  KEYDEF keys[kMaxKeys];
  uint16_t width_units, height_units;  // kept beside the map, from the layout header
};

struct MACENT {
  uint16_t code;  // 0 free, else 0xA000+n or 0xB000+n
  char* name;     // owned; null when free
  char cap[kCapLen];
  char* text;  // owned: macro text or script file name
};

struct MACTABLE {
  uint16_t base;  // kMacroBase or kScriptBase
  MACENT e[kTableEntries];
  uint16_t count;
};

// ---- status results of the file functions ----
enum KmStatus {
  KM_OK = 0,
  KM_NOT_MAP,       // signature is not "LAYKO"
  KM_TRUNCATED,     // shorter than its fixed part, or a section record cut short
  KM_BAD_SECTION,   // a section count or length that the file cannot hold
  KM_TOO_LONG,      // a name or text too long for its 16-bit length field
};
const char* km_status_text(int status);

// Zero-fills a fixed text field of size bytes and copies at most size - 1 characters into it.
void copy_text_field(char* dst, size_t size, const char* src);

// ---- key function table ----
constexpr int kKfuncCount = 491;
constexpr int kKfuncFirstApl = 370;
struct KFUNC {
  uint16_t code;
  uint32_t categories;
  const char* name;  // from the resource texts; "" until loaded
  char cap[kCapLen];
};
extern KFUNC* const g_kfunc;  // kKfuncCount entries, then the terminator, code 0
int kfunc_find(uint16_t code, int from = 0);  // index of first match, or -1
// Fills names and labels through a text source (id -> text, null for a missing text).
typedef const char* (*TextSource)(void* ctx, unsigned id);
void load_function_names(TextSource source, void* ctx);
void free_function_names();
const char* key_name(int key_number);   // null when unnamed
const char* state_prefix(int state);

struct MNEMONIC {
  const char* name;
  uint16_t code;
};
extern const MNEMONIC g_mnemonic[];
extern const int g_mnemonic_count;

int parse_macro_token(const char* at, uint16_t* code, const char** last_gt);
const char* parse_macro_text(const char* text, uint16_t* out, int capacity, int* count);

// ---- macro and script tables ----
void init_table(MACTABLE* t, uint16_t base);
void clear_table(MACTABLE* t);
// Sets entry n (replacing what it held); false when n is out of range or memory fails.
bool set_table_entry(MACTABLE* t, int n, const char* cap, const char* name, const char* text);
void free_table_entry(MACTABLE* t, int n);

// ---- the Macro and Script dialogs' table work ----
// True when the first 160 codes of the macro text hold more than one AID.
bool macro_has_two_aids(const char* text);
// The entry for a label: the first used entry of that label (blank-padded to 4, ignoring case),
// else the first free entry, else entry 127. An empty label gives 127.
int find_entry_by_label(const MACTABLE* t, const char* label);
// The used entry that carries exactly this label (padded, ignoring case), -1 for none: what
// Assign and Delete act on, so that they never take a fallback entry of another label.
int find_named_entry(const MACTABLE* t, const char* label);
enum SaveEntryResult {
  SAVE_ENTRY_OK = 0,
  SAVE_ENTRY_NO_LABEL,     // nothing done
  SAVE_ENTRY_TABLE_FULL,   // a new label with 126 entries in the table
  SAVE_ENTRY_NO_MEMORY,
};
// Saves name and text under the label; an empty name or text becomes fallback. *entry gets the
// entry's index.
int save_table_entry(MACTABLE* t, const char* label, const char* name, const char* text,
                     const char* fallback, int* entry);
// Every key state that carries the entry's code is cleared, then the entry itself.
bool delete_table_entry(KMAP* map, MACTABLE* t, int n);
// A script file name may hold a colon only as its second character (a drive).
bool script_name_valid(const char* name);
// The text that Insert function appends for a function table entry ("" for none).
void macro_insertion(int kfunc_entry, char* out, size_t size);
// The Macro dialog's category entry (0..5) for a code, -1 to leave the lists; 0 for codes in
// no entry.
int category_entry_for_code(uint16_t code);

// ---- map file images ----
// Fills a kMapFixedSize image from the map.
int map_to_file_image(uint8_t* image, const KMAP* map, int protect_editable);
void finish_map_header(uint8_t* image);
// Applies an image to a map whose layout was just loaded. protect_editable, when not null,
// takes header byte 140 (only for the edited map).
int file_image_to_map(KMAP* map, const uint8_t* image, int* protect_editable);
void append_section(std::vector<uint8_t>* out, const MACTABLE* t);
// Whole file: fixed part, macros, scripts.
int save_map_bytes(std::vector<uint8_t>* out, const KMAP* map, int protect_editable,
                   const MACTABLE* macros, const MACTABLE* scripts);
// Reads a whole file into a current-format image and the two tables. Old-format files are
// converted. Tables are cleared first; on failure they are left empty.
int load_map_bytes(const uint8_t* data, size_t len, uint8_t* image, MACTABLE* macros,
                   MACTABLE* scripts);
// Reads one section at *pos; advances *pos.
int read_section(const uint8_t* data, size_t len, size_t* pos, MACTABLE* t);
uint16_t image_layout_id(const uint8_t* image);
uint16_t image_version(const uint8_t* image);
int image_kind(const uint8_t* image);  // 1 keyboard, 0 quick pad
int map_kind_from_extension(const char* name);  // 1 quick pad, 2 keyboard map, 0 other

// ---- layout files ----
enum LayoutResult {
  LAYOUT_OK = 0,
  LAYOUT_NO_FILE = 1,
  LAYOUT_NOT_LAYOUT = 2,
  LAYOUT_BAD_VERSION = 3,
  LAYOUT_NO_ID = 4,
  LAYOUT_DAMAGED = 5,  // counts, offsets or shape indexes the map cannot hold
};
// Parses the layout with the wanted id from a whole layout file into map. warned is set when
// the minor version is not 0x10 (the layout still loads). target_edited: 1 for the edited map.
int parse_layout(const uint8_t* data, size_t len, const char* file_name, uint16_t id,
                 KMAP* map, bool* warned);
void clear_map(KMAP* map);

// ---- model ----
int key_protected_in_state(uint16_t flags, int state);
void recompute_state(KMAP* map);
// 1 when the key of the edited map may be changed now. A protected key asks through ask
// (nonzero = Yes); Yes sets *protect_editable, so no further question follows.
typedef int (*AskProtected)(void* ctx, int key);
int confirm_protected_key(const KMAP* edited, int key, int* protect_editable, AskProtected ask,
                          void* ctx);
void flip_state_button(KMAP* map, int button);  // 0..2 state bits, 3 alternate
int key_count(const KMAP* map);  // keys up to the first 0xFFFF marker
bool is_alternate_state(int state);

// The two maps and four tables the editor keeps.
struct EDITOR {
  KMAP* edited;
  KMAP* reference;
  MACTABLE* edited_macros;
  MACTABLE* edited_scripts;
  MACTABLE* reference_macros;
  MACTABLE* reference_scripts;
};
// Results of the copy: 0 copied; else the text id that refuses it, or -1 (bad index, memory).
constexpr int kCopyTableFull = 230, kCopyScriptTableFull = 730, kCopyNormalToAlt = 291,
              kCopyAltToNormal = 292;
// Whether a drop of source onto target of the edited map may copy at all (before the
// protected-key question): not onto itself, not onto a fixed key, and a special reference key
// only onto the same key in the same state of the same layout.
bool copy_target_allowed(const EDITOR* ed, int src, bool src_in_edited, int src_state, int dst);
int copy_key_definition(EDITOR* ed, int src, bool src_in_edited, int src_state, int dst,
                        int dst_state);
bool exchange_key_definitions(KMAP* map, int src, int src_state, int dst, int dst_state);
// A drop beside the keys: the key's code in the state becomes 0, its label four blanks.
bool clear_key_in_state(KMAP* map, int key, int state);

// ---- quick pads ----
constexpr uint16_t kPadIdFirst = 0xFF5F, kPadIdLast = 0xFF88;
bool is_pad_layout_id(uint16_t id);
// The pad layout id for the two sizes of the "qpad" dialog (1, 2, 3, 4, 8 or 16); 0 for others.
uint16_t pad_layout_id(int first, int second);
// Pixels per unit for the size commands 201..210; 0 for a command without a size (207).
int pad_size_for_command(int command);
struct PadMetrics {
  int cx_border, cy_border, cy_caption, cy_menu;
};
struct PadRect {
  int x, y, width, height;
};
// Outer size of a pad window at n pixels per unit.
PadRect pad_window_size(int n, int width_units, int height_units, const PadMetrics& m);
// Places the edited pad over the main window (left, top, right); the reference pad, when
// there is one, below it at half the main window's height.
PadRect place_edited_pad(const PadRect& pad, int left, int top, int right, const PadMetrics& m);
PadRect place_reference_pad(int width_units, int height_units, int left, int top, int right,
                            int main_half_height, const PadMetrics& m);
// The entries of one size box after the other box took value: 16 there removes 16 here, a
// smaller value brings 16 back once. entries holds values, count is updated.
void adjust_size_box(int other_value, int* entries, int* count);

// Rows and columns of the pad of a pad layout id (first size of the "qpad" dialog = rows);
// false for an id that is not in the table.
bool pad_grid_for_id(uint16_t id, int* rows, int* cols);

// ---- copy of all assignments from the reference map ----
// Whether the command may run: both maps loaded, and either two keyboards of the same alternate
// toggle, or two pads where the edited one has at least the rows and columns of the reference.
bool copy_all_enabled(const EDITOR* ed, bool map_loaded, bool reference_loaded);
// Copies every assignment. Keyboards match keys by key number; pads are aligned at their bottom
// left and copied in state 0. A macro or script code takes its entry along into the edited
// tables. Result: the number of states left unchanged because a table was full, or -1 when the
// maps do not allow the copy.
int copy_all_from_reference(EDITOR* ed, int protect_editable);

// ---- the emulator link ----
constexpr unsigned kEmuAttach = 256, kEmuAnnounce = 257, kEmuReload = 258, kEmuAttach2 = 259,
                   kEmuDetach = 260, kEmuLocate = 261;
// Applies an EMU_KBD attach or detach to *window; false for other ids (menu commands).
bool apply_emulator_message(uint16_t* window, unsigned wparam, uint32_t lparam);
enum SaveNotice {
  NOTICE_NONE = 0,
  NOTICE_NOT_DEFAULT,  // text 186: the emulator uses another map by default
  NOTICE_ASK_RELOAD,   // text 185: reload the default map in the emulator?
};
// What to tell the user after a successful save of a keyboard map (pads: nothing).
int notice_after_save(const char* file_name, const char* ini_default, bool quick_pad,
                      uint16_t emulator_window, bool had_changes);
// The main window's caption: prefix, title, separator, the file name after its last backslash,
// and the modified mark; an iconic window shows the file name alone.
void compose_caption(char* out, size_t size, const char* prefix, const char* title,
                     const char* separator, const char* file_name, const char* modified_mark,
                     bool modified, bool iconic);

// ---- command line ----
enum EditorMode { MODE_ALL = 0, MODE_KEYBOARDS = 1, MODE_PADS = 2, MODE_LOCATE = 3 };
struct CMDLINE {
  uint16_t emulator_window;  // 0 none
  int mode;
  char file[260];  // empty: none named
  bool bad_handle;  // "-h=" with something that is not a window handle
};
void parse_command_line(const char* line, CMDLINE* out);

// ---- view geometry and hit testing ----
// The scale and origin of a keyboard in the main window's client area (width x height; the
// edited map takes the upper half, the reference map the lower half).
void keyboard_geometry(KMAP* map, bool edited, int width, int height);
// The same for a quick pad in its pad window's client area: square units.
void pad_geometry(KMAP* map, int width, int height);
// Whether the point (window pixels) lies on the key's face; a fixed key is never hit, unless
// asked for.
bool key_hit_test(const KMAP* map, int key, int x, int y, bool fixed_too = false);
// First key hit in index order, -1 none.
int key_at_point(const KMAP* map, int x, int y, bool fixed_too = false);
// The text naming the key's function in its map's current state: the function table's long
// name, else the map's own macro or script entry's name, else "".
const char* function_name_of_key(const KMAP* map, int key, const MACTABLE* macros,
                                 const MACTABLE* scripts);

// ---- function and key code dialogs ----
// The function table entry that names a key's code in the current state, searched from the APL
// entries in an alternate state (370 with the key's attribute set, else 303), then from 0; -1.
int function_entry_of_key(const KMAP* map, int key);
// The lines "<state prefix><key name>" of the keys whose code in a state of the current set
// (0..7, or 8..15 in an alternate state) is code. apl_filter: 0 none, 1 only keys whose
// attribute is set (APL characters shown), 2 only keys whose attribute is clear.
std::vector<std::string> list_keys_for_function(const KMAP* map, uint16_t code, int apl_filter);
bool is_four_hex_digits(const char* s);
uint16_t parse_key_code_hex(const char* s);  // 0 for any character that is not a digit
void format_key_code_hex(uint16_t code, char out[5]);

// ---- key assignment listing ----
// One line per key below the key count that is not fixed: long name (current state), cap
// label and code of state 0.
std::vector<std::string> key_listing_lines(const KMAP* map, const MACTABLE* macros,
                                           const MACTABLE* scripts);
// Where listing line i (0 = first key) goes: page and line on the page, with the header on lines
// 2, 4, 5 and 6 of the first page only and the keys from line 7.
void listing_position(int i, int lines_per_page, int* page, int* line);
struct PrinterName {
  char device[40], driver[40], port[40];
};
// The WIN.INI "device,driver,port" value; blanks after each comma are skipped.
void parse_device_value(const char* value, PrinterName* out);
// Print screen: the whole-number scale that fits the source into the page, 0 when it cannot.
int print_screen_scale(int page_w, int page_h, int src_w, int src_h);

}  // namespace layko
