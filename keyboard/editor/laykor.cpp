// LAYKOR: the editor's resource library. Its texts name the key functions (20000 + entry),
// their cap labels (30000 + entry), the keys (40000 + key number), the state prefixes
// (40400 + state), and carry the editor's messages.
#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/editor/kbmap.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Gathers every text, menu, accelerator and dialog of the editor into one resource record and
// registers it with the desktop as a library. The constructor of Texts does the work while the
// program's globals are set up: it copies the fixed messages, makes the names of functions, keys
// and states, and then points the record at the results and at the constant templates.
// function_texts reads the key function and mnemonic tables during that time, so both must hold
// their values by then. The record holds plain pointers, so the one global Texts object has to
// outlive every use of the resources.
struct Message {
  WORD id;
  const char* text;
};

// The numbers need not be in order here, since the constructor of Texts copies each row with its
// own id. They stay far below 20000, where the generated texts begin. A text with %s or %d is a
// format: a new wording must keep the same conversions in the same order. The macro and script
// dialogs ask for 230, 250, 270, 730, 740, 750 and 790 by number.
const Message kMessages[] = {
    {40, "A key code is four hexadecimal digits."},
    {50, "Key Assignment"},
    {60, "There is no key of that number that can be changed."},
    {70, "Terminal functions"},
    {80, "PA keys"},
    {90, "PF keys"},
    {100, "Cursor and editing"},
    {110, "Characters"},
    {115, "Special functions"},
    {125, "APL characters"},
    {210, "Macros"},
    {220, "Reference: %s"},
    {250, "The macro has no name; it is called Untitled."},
    {260, "Untitled"},
    {270, "The macro has no text; it is Untitled."},
    {370, "There is no printer to print on."},
    {380, "Keyboard Map Editor"},
    {385, "Quick Pad Editor"},
    {386, "&Keyboard Map Editor Help"},
    {387, "New &Quick Pad..."},
    {390, "Key assignments"},
    {400, "Map: %s"},
    {410, "Function               Label   Code"},
    {420, "---------------------- ------- ----"},
    {480, "The window is larger than the printer's page."},
    {490, "Print Screen"},
    {500, "A print of the screen is already on its way."},
    {510, "No timer is free for the print of the screen."},
    {656, "APL cursor and editing"},
    {657, "APL letters and signs"},
    {720, "Scripts"},
    {740, "The script has no name; it is called Untitled."},
    {750, "The script file name is empty or not valid."},
    {770, "Script File"},
    {790, "A macro may hold one AID key only."},
    {130, "Save the changes to %s?"},
    {140, "Open Keyboard Map"},
    {150, "The file %s cannot be opened."},
    {160, "New Keyboard Map"},
    {170, "Save Keyboard Map"},
    {180, "Save Keyboard Map As"},
    {185, "%s is the emulator's default map. Load it into the emulator now?"},
    {186, "%s is saved. The emulator uses another map by default."},
    {190, "Open Reference Map"},
    {200, "Reference map:"},
    {230, "The macro table is full."},
    {240, "Copy Key"},
    {291, "A plain function cannot be copied from a normal into an alternate state."},
    {292, "A plain function cannot be copied from an alternate into a normal state."},
    {280, "Exit"},
    {290, "The reference map has another layout. Copy its keys by key number anyway?"},
    {300, "Copy All"},
    {310, "Copy All"},
    {320, "This key is protected in this state. Change it anyway?"},
    {330, "Protected Key"},
    {340, " - "},
    {360, " (changed)"},
    {430, "Copy %s to %s"},
    {440, "Exchange %s with %s"},
    {450, "%s is not a layout file, or does not hold the layout asked for."},
    {460, "%s has a layout version this editor cannot read."},
    {470, "%s has an unexpected minor version; it is read anyway."},
    {520, "Close Quick Pad"},
    {530, "1"},
    {540, "2"},
    {550, "3"},
    {560, "4"},
    {570, "8"},
    {580, "16"},
    {590, "The first size must be 1, 2, 3, 4, 8 or 16."},
    {600, "The second size must be 1, 2, 3, 4, 8 or 16."},
    {620, "The keyboard map editor cannot start."},
    {630, "Shift"},
    {640, "Ctrl"},
    {650, "Alt"},
    {660, "Not enough memory for the keyboard map editor."},
    {655, "Alternate"},
    {670, " Keyboard Map Editor"},
    {671, " Quick Pad Editor"},
    {680, "(Untitled)"},
    {690, "(none)"},
    {700, "A keyboard map cannot be opened while the reference is a quick pad."},
    {710, "A quick pad cannot be the reference of a keyboard map."},
    {730, "The script table is full."},
    {780, "The terminal font ZUR Term cannot be found (%d): ZURTERM.FON is not in the fontpath of the "
          "ini file's [location], nor in the Windows directory or its SYSTEM folder."},
    {800, "The file %s is damaged: %s."},
};

// The index is a set of bits: 1 is Shift, 2 Ctrl, 4 Alt and 8 Apl. State 13 is 8 + 4 + 1 and so
// reads "Apl+Shift+Alt+". Each name but the empty first one ends in a plus sign, so that a key
// name can follow it directly.
const char* const kStateNames[16] = {"",          "Shift+",         "Ctrl+",
                                     "Shift+Ctrl+", "Alt+",         "Shift+Alt+",
                                     "Ctrl+Alt+", "Shift+Ctrl+Alt+", "Apl+",
                                     "Apl+Shift+", "Apl+Ctrl+",      "Apl+Shift+Ctrl+",
                                     "Apl+Alt+",  "Apl+Shift+Alt+", "Apl+Ctrl+Alt+",
                                     "Apl+Shift+Ctrl+Alt+"};

// Gives exactly four digits, as the mask drops what lies above 16 bits and the format pads with
// zeros: 0x41 becomes "0041". function_texts relies on this width when it cuts off the first two
// digits.
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Names and labels of the key function entries, made from their codes and categories.
void function_texts(int i, std::string* name, std::string* cap) {
  // The index is not checked, so i must be a valid entry of the function table.
  const layko::KFUNC& f = layko::g_kfunc[i];
  // A mnemonic wins over the rules below, but only for an entry with one of the four low category
  // bits; the first match in the table is used. The label is the first four characters of the
  // name, or the whole name if it is shorter.
  for (int m = 0; m < layko::g_mnemonic_count; ++m)
    if (layko::g_mnemonic[m].code == f.code && (f.categories & 0x0F)) {
      *name = layko::g_mnemonic[m].name;
      *cap = name->substr(0, 4);
      return;
    }
  // Any of these three bits makes the entry a character, while 0x200 alone decides which wording
  // it gets. Code 0x0041 with bit 0x10 is named "Character 41" and has the label "A".
  if (f.categories & (0x10 | 0x800 | 0x200)) {
    const char* kind = (f.categories & 0x200) ? "APL character " : "Character ";
    *name = kind + hex4(f.code).substr(2);
    *cap = std::string(1, static_cast<char>(f.code));
    return;
  }
  // The shift-type keys: what the emulator's fixed keys are.
  static const struct {
    // parse_layout puts 0x7F0C, 0x7F0D, 0x7F0E and 0x7F12 on fixed keys, so these rows give such
    // keys their readable names.
    uint16_t code;
    const char* name;
    const char* cap;
  } kShiftTypes[] = {{0x7F0C, "Alt", "Alt"},           {0x7F0D, "Ctrl", "Ctrl"},
                     {0x7F0E, "Shift", "Shft"},        {0x7F0F, "Caps Lock", "Caps"},
                     {0x7F10, "Shift Lock", "SLck"},   {0x7F11, "Scroll Lock", "Scrl"},
                     {0x7F24, "Alt Gr", "AltG"},       {0x7F12, "Num Lock", "Num"},
                     {0x7F13, "APL Shift", "APL"}};
  // A code from the table counts only if the entry also has the shift-type bit. A shift-type code
  // that is not in the table goes on to the general wording.
  if (f.categories & 0x40)
    for (const auto& t : kShiftTypes)
      if (t.code == f.code) {
        *name = t.name;
        *cap = t.cap;
        return;
      }
  // The last resort, so that no entry is left without a name: code 0x1234 without the shift-type
  // bit becomes "Function 1234" with the label "1234".
  const char* kind = (f.categories & 0x40) ? "Shift type " : "Function ";
  *name = kind + hex4(f.code);
  *cap = hex4(f.code);
}


// ---- menu, accelerators and dialog templates ----

const MenuItemTemplate kNewItems[] = {
    {MF_STRING, 20, "Quick Pad...", nullptr, 0},
    {MF_STRING, 220, "101 Key", nullptr, 0},      {MF_STRING, 221, "83 Key", nullptr, 0},
    {MF_STRING, 222, "102 Key", nullptr, 0},      {MF_STRING, 224, "84 Key", nullptr, 0},
    {MF_STRING, 225, "Wide Key", nullptr, 0},     {MF_STRING, 226, "Velt Key", nullptr, 0},
};
// The popup row takes the address and length of kNewItems, which therefore has to be defined
// above. A row that opens a submenu has number 0, as it sends no command itself.
const MenuItemTemplate kFileItems[] = {
    {MF_POPUP, 0, "&New", kNewItems, DESKTOP_COUNT(kNewItems)},
    {MF_STRING, 11, "&Open...", nullptr, 0},
    {MF_STRING, 12, "&Save", nullptr, 0},
    {MF_STRING, 13, "Save &As...", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, 34, "Open &Reference...", nullptr, 0},
    {MF_STRING, 38, "&Copy All from Reference", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, 321, "&Print Key Assignments", nullptr, 0},
    {MF_STRING, 320, "Print Scr&een", nullptr, 0},
    {MF_STRING, 322, "Select P&rinter...", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, 15, "E&xit", nullptr, 0},
};
// 10174 and 10175 must equal the menu_id values of the Macro and Script dialogs, because
// toggle_table_dialog sets and clears the check marks by these numbers.
const MenuItemTemplate kAssignItems[] = {
    {MF_STRING, 1017, "&Functions...", nullptr, 0},
    {MF_STRING, 33, "&Key Codes...", nullptr, 0},
    {MF_STRING, 10174, "&Macros...", nullptr, 0},
    {MF_STRING, 10175, "&Scripts...", nullptr, 0},
};
// The command numbers skip 207, so a size cannot be had by one subtraction: "8" is 206, a
// difference of 198, but "9" is 208, a difference of 199.
const MenuItemTemplate kPadItems[] = {
    {MF_STRING, 201, "3", nullptr, 0},  {MF_STRING, 202, "4", nullptr, 0},
    {MF_STRING, 203, "5", nullptr, 0},  {MF_STRING, 204, "6", nullptr, 0},
    {MF_STRING, 205, "7", nullptr, 0},  {MF_STRING, 206, "8", nullptr, 0},
    {MF_STRING, 208, "9", nullptr, 0},  {MF_STRING, 209, "10", nullptr, 0},
    {MF_STRING, 210, "11", nullptr, 0},
};
const MenuItemTemplate kHelpItems[] = {
    {MF_STRING, 53, "&Contents", nullptr, 0},
    {MF_STRING, 51, "&Keyboard Map Editor", nullptr, 0},
    {MF_STRING, 52, "&Keys", nullptr, 0},
    {MF_STRING, 50, "&How to Use Help", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, 55, "&About...", nullptr, 0},
};
const MenuItemTemplate kBar[] = {
    {MF_POPUP, 0, "&File", kFileItems, DESKTOP_COUNT(kFileItems)},
    {MF_POPUP, 0, "&Assign", kAssignItems, DESKTOP_COUNT(kAssignItems)},
    {MF_POPUP, 0, "&Pad Size", kPadItems, DESKTOP_COUNT(kPadItems)},
    {MF_POPUP, 0, "&Help", kHelpItems, DESKTOP_COUNT(kHelpItems)},
};
const MenuTemplate kMenus[] = {{0, "Layko", kBar, DESKTOP_COUNT(kBar)}};

// These send the numbers of the menu items Open (11), Save (12) and Contents (53), so a changed
// menu number has to be changed here too. FVIRTKEY makes the match go by key and not by character,
// so Caps Lock does not matter.
const AcceleratorEntry kKeys[] = {
    {FVIRTKEY | FCONTROL, 'O', 11}, {FVIRTKEY | FCONTROL, 'S', 12}, {FVIRTKEY, VK_F1, 53}};
const AcceleratorTemplate kAccelerators[] = {{0, "Layko", kKeys, DESKTOP_COUNT(kKeys)}};

// WS_VISIBLE is left out; toggle_table_dialog shows the macro and script windows itself once they
// are created.
constexpr DWORD kModeless = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// LBS_NOTIFY is what makes a list box report selection changes and double clicks to its dialog.
// Without it the category and function lists of the Macro dialog would not react.
constexpr DWORD kList = LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
// ES_AUTOHSCROLL lets a text grow beyond the visible width of its box, which macro texts and
// script file names need.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;

// The numbers must agree with kMacro and with the list and Insert constants in the dialog code.
// Neither list has LBS_SORT: the categories stay in the order they were added, and the dialog code
// uses the position, 0 to 6, as the category. A caption stands right before its control because
// its Alt letter moves the focus to the next control that can take it.
const DialogItemTemplate kMacroItems[] = {
    {0, "STATIC", "&Label:", 0, 6, 6, 30, 10},
    {117, "COMBOBOX", "", CBS_DROPDOWN | WS_TABSTOP, 40, 4, 40, 60},
    {0, "STATIC", "&Name:", 0, 90, 6, 30, 10},
    {118, "EDIT", "", kEdit, 124, 4, 150, 12},
    {0, "STATIC", "&Text:", 0, 6, 22, 30, 10},
    {122, "EDIT", "", kEdit, 40, 20, 234, 12},
    {125, "LISTBOX", "", kList, 6, 38, 100, 70},
    {123, "LISTBOX", "", kList, 112, 38, 162, 70},
    {131, "BUTTON", "&Assign", kPush, 6, 112, 40, 14},
    {148, "BUTTON", "&Save", kPush, 50, 112, 40, 14},
    {134, "BUTTON", "&Delete", kPush, 94, 112, 40, 14},
    {140, "BUTTON", "&Insert", kPush, 138, 112, 40, 14},
    {127, "BUTTON", "&Undo", kPush, 182, 112, 30, 14},
    {129, "BUTTON", "&Close", kPush, 216, 112, 30, 14},
    {128, "BUTTON", "&Help", kPush, 250, 112, 24, 14},
};
// The numbers must agree with kScript and kBrowse. The field that holds the macro text in the
// other dialog is the script's file name here, so both dialogs can share the code that reads and
// stores it.
const DialogItemTemplate kScriptItems[] = {
    {0, "STATIC", "&Label:", 0, 6, 6, 30, 10},
    {152, "COMBOBOX", "", CBS_DROPDOWN | WS_TABSTOP, 40, 4, 40, 60},
    {0, "STATIC", "&Name:", 0, 90, 6, 30, 10},
    {153, "EDIT", "", kEdit, 124, 4, 150, 12},
    {0, "STATIC", "&File:", 0, 6, 22, 30, 10},
    {154, "EDIT", "", kEdit, 40, 20, 190, 12},
    {159, "BUTTON", "&Browse...", kPush, 234, 20, 40, 12},
    {155, "BUTTON", "&Assign", kPush, 6, 40, 40, 14},
    {156, "BUTTON", "&Save", kPush, 50, 40, 40, 14},
    {158, "BUTTON", "&Delete", kPush, 94, 40, 40, 14},
    {157, "BUTTON", "&Undo", kPush, 138, 40, 40, 14},
    {151, "BUTTON", "&Close", kPush, 182, 40, 40, 14},
    {150, "BUTTON", "&Help", kPush, 226, 40, 40, 14},
};
// The third list is sorted by the list box, so the position of an item there says nothing about
// the order in which items were added.
const DialogItemTemplate kKeyTopItems[] = {
    {112, "LISTBOX", "", kList, 6, 6, 90, 80},
    {114, "LISTBOX", "", kList, 100, 6, 110, 80},
    {160, "LISTBOX", "", kList | LBS_SORT, 214, 6, 90, 80},
    {113, "BUTTON", "&Assign", BS_DEFPUSHBUTTON | WS_TABSTOP, 6, 90, 40, 14},
    {116, "BUTTON", "&Undo", kPush, 50, 90, 40, 14},
    {115, "BUTTON", "&Close", kPush, 94, 90, 40, 14},
    {110, "BUTTON", "&Help", kPush, 138, 90, 40, 14},
};
// The three lists have the same numbers and places as in the KeyTop dialog, and Close is 115 in
// both. Help differs, being 110 there and 161 here.
const DialogItemTemplate kKeyLocateItems[] = {
    {112, "LISTBOX", "", kList, 6, 6, 90, 80},
    {114, "LISTBOX", "", kList, 100, 6, 110, 80},
    {160, "LISTBOX", "", kList | LBS_SORT, 214, 6, 90, 80},
    {162, "BUTTON", "&Locate", BS_DEFPUSHBUTTON | WS_TABSTOP, 6, 90, 40, 14},
    {115, "BUTTON", "&Close", kPush, 50, 90, 40, 14},
    {161, "BUTTON", "&Help", kPush, 94, 90, 40, 14},
};
// The boxes stand in seven pairs, and their numbers do not follow the places on the screen: 146
// stands beside 132, for example. Tab moves in the order of the rows, so moving a row changes the
// tab order. A number has to be unique only within its own dialog; 140 is the Insert button in the
// Macro dialog and an edit box here.
const DialogItemTemplate kKeyCodeItems[] = {
    {0, "STATIC", "&Key:", 0, 6, 6, 24, 10},
    {135, "EDIT", "", kEdit, 32, 4, 24, 12},
    {119, "BUTTON", "Key &numbers", BS_AUTORADIOBUTTON | WS_TABSTOP, 64, 4, 60, 12},
    {120, "BUTTON", "Cap &labels", BS_AUTORADIOBUTTON, 128, 4, 60, 12},
    {137, "EDIT", "", kEdit, 6, 22, 24, 12},  {136, "EDIT", "", kEdit, 32, 22, 24, 12},
    {139, "EDIT", "", kEdit, 6, 36, 24, 12},  {138, "EDIT", "", kEdit, 32, 36, 24, 12},
    {141, "EDIT", "", kEdit, 6, 50, 24, 12},  {140, "EDIT", "", kEdit, 32, 50, 24, 12},
    {145, "EDIT", "", kEdit, 6, 64, 24, 12},  {144, "EDIT", "", kEdit, 32, 64, 24, 12},
    {143, "EDIT", "", kEdit, 64, 22, 24, 12}, {142, "EDIT", "", kEdit, 90, 22, 24, 12},
    {146, "EDIT", "", kEdit, 64, 36, 24, 12}, {132, "EDIT", "", kEdit, 90, 36, 24, 12},
    {147, "EDIT", "", kEdit, 64, 50, 24, 12}, {133, "EDIT", "", kEdit, 90, 50, 24, 12},
    {100, "BUTTON", "&Apply", kPush, 6, 82, 36, 14},
    {101, "BUTTON", "&Undo", kPush, 46, 82, 36, 14},
    {102, "BUTTON", "&Close", kPush, 86, 82, 36, 14},
    {103, "BUTTON", "&Help", kPush, 126, 82, 36, 14},
};
// CBS_DROPDOWNLIST allows a choice from the list only, while the label boxes of the Macro and
// Script dialogs, with CBS_DROPDOWN, also accept typed text.
const DialogItemTemplate kQpadItems[] = {
    {0, "STATIC", "&Rows:", 0, 6, 6, 30, 10},
    {111, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, 40, 4, 30, 60},
    {0, "STATIC", "&Columns:", 0, 80, 6, 36, 10},
    {106, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, 120, 4, 30, 60},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 24, 40, 14},
    {IDCANCEL, "BUTTON", "Cancel", kPush, 70, 24, 40, 14},
};
// Cancel is the default button, so Enter cancels just as Escape does.
const DialogItemTemplate kPrintScreenItems[] = {
    {0, "STATIC", "Printing the screen...", SS_CENTER, 6, 8, 108, 10},
    {IDCANCEL, "BUTTON", "Cancel", BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 24, 40, 14},
};
// A dialog is found by the name in the second column; "Macro" and "Script" must match the tmpl
// fields in the dialog code. Sizes are in dialog units and have to leave room for the lowest row:
// the macro buttons end at 112 + 14 = 126, within a height of 130.
const DialogTemplate kDialogs[] = {
    {0, "Macro", "Macros", kModeless, 0, 0, 280, 130, kMacroItems, DESKTOP_COUNT(kMacroItems)},
    {0, "Script", "Scripts", kModeless, 0, 0, 280, 60, kScriptItems, DESKTOP_COUNT(kScriptItems)},
    {0, "KeyTop", "Functions", kModeless, 0, 0, 310, 110, kKeyTopItems, DESKTOP_COUNT(kKeyTopItems)},
    {0, "KeyLocate", "Locate Function", kModeless, 0, 0, 310, 110, kKeyLocateItems,
     DESKTOP_COUNT(kKeyLocateItems)},
    {0, "KeyCode", "Key Codes", kModeless, 0, 0, 200, 100, kKeyCodeItems, DESKTOP_COUNT(kKeyCodeItems)},
    {0, "PrintScreen", "Print Screen", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 120,
     44, kPrintScreenItems, DESKTOP_COUNT(kPrintScreenItems)},
    {0, "qpad", "New Quick Pad", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 160, 44, kQpadItems,
     DESKTOP_COUNT(kQpadItems)},
};

// Owns the strings and the record that points at them. A copy would still point into the object it
// was copied from, so there should be one object only, left in its place.
struct Texts {
  std::vector<std::string> storage;
  std::vector<StringResource> strings;
  ModuleResources res;
  Texts() {
    // The exact number of texts added below: two for each function, 340 keys, 16 states and the
    // messages. A new group of texts should be counted here as well.
    storage.reserve(2 * layko::kKfuncCount + 340 + 16 + DESKTOP_COUNT(kMessages));
    // Ids are paired with positions and not with pointers, because a short std::string keeps its
    // characters inside itself and they would move if the vector grew.
    std::vector<std::pair<WORD, size_t>> ids;
    auto add = [&](unsigned id, std::string text) {
      storage.push_back(std::move(text));
      ids.push_back({static_cast<WORD>(id), storage.size() - 1});
    };
    for (const Message& m : kMessages) add(m.id, m.text);
    // Names and labels are 10000 apart, so the table must stay below 10000 entries or the two
    // ranges would overlap.
    for (int i = 0; i < layko::kKfuncCount; ++i) {
      std::string name, cap;
      function_texts(i, &name, &cap);
      add(20000 + i, name);
      add(30000 + i, cap);
    }
    // 340 is also the bound parse_layout sets on key numbers, so each key of a loaded layout has a
    // text. The last id is 40339, below the states that start at 40400.
    for (int n = 0; n < 340; ++n) add(40000 + n, "Key " + std::to_string(n));
    for (int s = 0; s < 16; ++s) add(40400 + s, kStateNames[s]);
    // Pointers are taken only now, when storage gets no more entries and its strings stay where
    // they are.
    for (auto& [id, at] : ids) strings.push_back(StringResource{id, storage[at].c_str()});
    res.strings = strings.data();
    res.string_count = strings.size();
    res.menus = kMenus;
    res.menu_count = DESKTOP_COUNT(kMenus);
    res.dialogs = kDialogs;
    res.dialog_count = DESKTOP_COUNT(kDialogs);
    res.accelerators = kAccelerators;
    res.accelerator_count = DESKTOP_COUNT(kAccelerators);
  }
};

const Texts g_texts;

}  // namespace

// Only the address of the record is handed over, which is why g_texts is a global and not a local
// object.
DESKTOP_LIBRARY("LAYKOR", nullptr, 0, &g_texts.res);
