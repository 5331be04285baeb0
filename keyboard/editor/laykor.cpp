// LAYKOR: the editor's resource library. Its texts name the key functions (20000 + entry),
// their cap labels (30000 + entry), the keys (40000 + key number), the state prefixes
// (40400 + state), and carry the editor's messages.
#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/editor/kbmap.h"
#include "win16/desktop.h"

namespace {

struct Message {
  WORD id;
  const char* text;
};

const Message kMessages[] = {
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
    {670, "Keyboard Map Editor"},
    {671, "Quick Pad Editor"},
    {680, "(Untitled)"},
    {690, "(none)"},
    {700, "A keyboard map cannot be opened while the reference is a quick pad."},
    {710, "A quick pad cannot be the reference of a keyboard map."},
    {730, "The script table is full."},
    {780, "The terminal font cannot be found."},
    {800, "The file %s is damaged: %s."},
};

const char* const kStateNames[16] = {"",          "Shift+",         "Ctrl+",
                                     "Shift+Ctrl+", "Alt+",         "Shift+Alt+",
                                     "Ctrl+Alt+", "Shift+Ctrl+Alt+", "Apl+",
                                     "Apl+Shift+", "Apl+Ctrl+",      "Apl+Shift+Ctrl+",
                                     "Apl+Alt+",  "Apl+Shift+Alt+", "Apl+Ctrl+Alt+",
                                     "Apl+Shift+Ctrl+Alt+"};

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Names and labels of the key function entries, made from their codes and categories.
void function_texts(int i, std::string* name, std::string* cap) {
  const layko::KFUNC& f = layko::g_kfunc[i];
  for (int m = 0; m < layko::g_mnemonic_count; ++m)
    if (layko::g_mnemonic[m].code == f.code && (f.categories & 0x0F)) {
      *name = layko::g_mnemonic[m].name;
      *cap = name->substr(0, 4);
      return;
    }
  if (f.categories & (0x10 | 0x800 | 0x200)) {
    const char* kind = (f.categories & 0x200) ? "APL character " : "Character ";
    *name = kind + hex4(f.code).substr(2);
    *cap = std::string(1, static_cast<char>(f.code));
    return;
  }
  const char* kind = (f.categories & 0x40) ? "Shift type " : "Function ";
  *name = kind + hex4(f.code);
  *cap = hex4(f.code);
}

struct Texts {
  std::vector<std::string> storage;
  std::vector<StringResource> strings;
  ModuleResources res;
  Texts() {
    storage.reserve(2 * layko::kKfuncCount + 340 + 16 + DESKTOP_COUNT(kMessages));
    std::vector<std::pair<WORD, size_t>> ids;
    auto add = [&](unsigned id, std::string text) {
      storage.push_back(std::move(text));
      ids.push_back({static_cast<WORD>(id), storage.size() - 1});
    };
    for (const Message& m : kMessages) add(m.id, m.text);
    for (int i = 0; i < layko::kKfuncCount; ++i) {
      std::string name, cap;
      function_texts(i, &name, &cap);
      add(20000 + i, name);
      add(30000 + i, cap);
    }
    for (int n = 0; n < 340; ++n) add(40000 + n, "Key " + std::to_string(n));
    for (int s = 0; s < 16; ++s) add(40400 + s, kStateNames[s]);
    for (auto& [id, at] : ids) strings.push_back(StringResource{id, storage[at].c_str()});
    res.strings = strings.data();
    res.string_count = strings.size();
  }
};

const Texts g_texts;

}  // namespace

DESKTOP_LIBRARY("LAYKOR", nullptr, 0, &g_texts.res);
