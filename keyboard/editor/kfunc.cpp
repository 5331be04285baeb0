// The key function table: the codes the editor offers, in their fixed order and categories,
// with names and cap labels from the resource texts; and the macro text parser.
#include "keyboard/editor/kbmap.h"

#include <cstring>
#include <new>

namespace layko {

namespace {

// One row: the codes first..last, all of one category. Rows in table order.
struct KfRange {
  // Both ends are included, so a row adds last - first + 1 entries: 0x8008..0x800A adds three, and
  // a single code has first equal to last.
  uint16_t first, last;
  uint32_t category;
};

// A code's position here is its table index, and load_function_names derives text ids from that
// index, so adding or moving a row shifts the names and labels of the entries after it. A code may
// stand in several rows: 0x8240 is entry 11 and, under another category, entry 303.
constexpr KfRange kRanges[] = {
    // 0-10 terminal functions
    {0x8252, 0x8252, 0x1}, {0x8207, 0x8207, 0x1}, {0x820A, 0x820A, 0x1}, {0x8225, 0x8225, 0x1},
    {0x8008, 0x800A, 0x1}, {0x8201, 0x8201, 0x1}, {0x8242, 0x8243, 0x1}, {0x8206, 0x8206, 0x1},
    // 11-12 cursor and edit
    {0x8240, 0x8241, 0x8},
    // 13-14
    {0x8204, 0x8204, 0x1}, {0x8007, 0x8007, 0x1},
    // 15-27
    {0x8244, 0x8245, 0x8}, {0x824E, 0x824E, 0x8}, {0x8238, 0x823E, 0x8}, {0x8247, 0x8247, 0x8},
    {0x824F, 0x8250, 0x8},
    // 28-51 PF keys, 52-54 PA keys
    {0x8020, 0x8037, 0x4}, {0x8001, 0x8003, 0x2},
    // 55-152 characters
    {0x0020, 0x0020, 0x10}, {0x0041, 0x005A, 0x10}, {0x0061, 0x007A, 0x10},
    {0x0030, 0x0039, 0x10}, {0x0021, 0x0021, 0x10}, {0x0040, 0x0040, 0x10},
    {0x0023, 0x0025, 0x10}, {0x005E, 0x005E, 0x10}, {0x0026, 0x0026, 0x10},
    {0x002A, 0x002A, 0x10}, {0x0028, 0x0029, 0x10}, {0x005F, 0x005F, 0x10},
    {0x002B, 0x002B, 0x10}, {0x007E, 0x007E, 0x10}, {0x0060, 0x0060, 0x10},
    {0x002D, 0x002D, 0x10}, {0x003D, 0x003D, 0x10}, {0x007B, 0x007B, 0x10},
    {0x007D, 0x007D, 0x10}, {0x005B, 0x005B, 0x10}, {0x005D, 0x005D, 0x10},
    {0x007C, 0x007C, 0x10}, {0x00A2, 0x00A2, 0x10}, {0x00A6, 0x00A6, 0x10},
    {0x005C, 0x005C, 0x10}, {0x003A, 0x003A, 0x10}, {0x0022, 0x0022, 0x10},
    {0x003B, 0x003B, 0x10}, {0x0027, 0x0027, 0x10}, {0x002C, 0x002C, 0x10},
    {0x002E, 0x002F, 0x10}, {0x003C, 0x003C, 0x10}, {0x003E, 0x003F, 0x10},
    {0x00AC, 0x00AC, 0x10},
    // 153-156
    {0x8300, 0x8300, 0x1}, {0x8259, 0x8259, 0x1}, {0x8209, 0x8209, 0x1}, {0x8228, 0x8228, 0x1},
    // 157-163
    {0xFAF7, 0xFAF7, 0x20}, {0xFAF1, 0xFAF6, 0x20},
    // 164-166
    {0x8255, 0x8256, 0x1}, {0x8220, 0x8220, 0x1},
    // 167-259 more characters
    {0x0060, 0x0060, 0x10}, {0x00A1, 0x00A1, 0x10}, {0x00A3, 0x00A5, 0x10},
    {0x00A7, 0x00AB, 0x10}, {0x00AD, 0x00FF, 0x10},
    // 260-302
    {0x8277, 0x8277, 0x1}, {0x827B, 0x827B, 0x1}, {0x8273, 0x8273, 0x1}, {0x8278, 0x8279, 0x1},
    {0x8271, 0x8272, 0x1}, {0x827A, 0x827A, 0x1}, {0x8263, 0x8264, 0x1}, {0x8260, 0x8262, 0x1},
    {0x8293, 0x8293, 0x1}, {0x8296, 0x8296, 0x1}, {0x8299, 0x829A, 0x1}, {0x8291, 0x8291, 0x1},
    {0x8294, 0x8294, 0x1}, {0x8297, 0x8297, 0x1}, {0x8282, 0x8282, 0x1}, {0x827C, 0x8281, 0x1},
    {0x8312, 0x8312, 0x1}, {0x821D, 0x821D, 0x1}, {0x822E, 0x8232, 0x1}, {0x8265, 0x8267, 0x1},
    {0x8313, 0x8318, 0x1},
    // 303-317 APL cursor and edit
    {0x8240, 0x8241, 0x1000}, {0x8244, 0x8245, 0x1000}, {0x824E, 0x824E, 0x1000},
    {0x8238, 0x823E, 0x1000}, {0x8247, 0x8247, 0x1000}, {0x824F, 0x8250, 0x1000},
    // 318-369 APL letters, digits and signs
    {0x0041, 0x005A, 0x800}, {0x0030, 0x0039, 0x800}, {0x003E, 0x003E, 0x800},
    {0x003C, 0x003C, 0x800}, {0x0029, 0x0029, 0x800}, {0x0028, 0x0028, 0x800},
    {0x003D, 0x003D, 0x800}, {0x0027, 0x0027, 0x800}, {0x002F, 0x002F, 0x800},
    {0x003F, 0x003F, 0x800}, {0x005F, 0x005F, 0x800}, {0x002D, 0x002E, 0x800},
    {0x002C, 0x002C, 0x800}, {0x003A, 0x003A, 0x800}, {0x002B, 0x002B, 0x800},
    {0x003B, 0x003B, 0x800}, {0x002A, 0x002A, 0x800},
    // 370-481 APL characters
    {0x0061, 0x0069, 0x200}, {0x0071, 0x0079, 0x200}, {0x0082, 0x0089, 0x200},
    {0x0090, 0x0099, 0x200}, {0x006A, 0x006A, 0x200}, {0x007A, 0x007A, 0x200},
    {0x008A, 0x008A, 0x200}, {0x009A, 0x009A, 0x200}, {0x00A3, 0x00A3, 0x200},
    {0x004B, 0x004B, 0x200}, {0x0042, 0x0042, 0x200}, {0x0050, 0x0050, 0x200},
    {0x005E, 0x005E, 0x200}, {0x00AD, 0x00AD, 0x200}, {0x00AC, 0x00AC, 0x200},
    {0x006C, 0x006C, 0x200}, {0x0059, 0x0059, 0x200}, {0x006E, 0x006E, 0x200},
    {0x0057, 0x0057, 0x200}, {0x0056, 0x0056, 0x200}, {0x0053, 0x0053, 0x200},
    {0x0055, 0x0055, 0x200}, {0x00BD, 0x00BD, 0x200}, {0x0041, 0x0041, 0x200},
    {0x00A2, 0x00A2, 0x200}, {0x0054, 0x0054, 0x200}, {0x0049, 0x0049, 0x200},
    {0x0045, 0x0045, 0x200}, {0x004A, 0x004A, 0x200}, {0x0052, 0x0052, 0x200},
    {0x0043, 0x0044, 0x200}, {0x0031, 0x0031, 0x200}, {0x005A, 0x005B, 0x200},
    {0x0051, 0x0051, 0x200}, {0x0081, 0x0081, 0x200}, {0x0046, 0x0046, 0x200},
    {0x006D, 0x006D, 0x200}, {0x007D, 0x007D, 0x200}, {0x004F, 0x004F, 0x200},
    {0x005D, 0x005D, 0x200}, {0x0048, 0x0048, 0x200}, {0x0047, 0x0047, 0x200},
    {0x004C, 0x004E, 0x200}, {0x005C, 0x005C, 0x200}, {0x005F, 0x005F, 0x200},
    {0x008F, 0x008F, 0x200}, {0x0058, 0x0058, 0x200}, {0x00AB, 0x00AB, 0x200},
    {0x00AA, 0x00AA, 0x200}, {0x00B6, 0x00B7, 0x200}, {0x0080, 0x0080, 0x200},
    {0x00AE, 0x00AF, 0x200}, {0x00A4, 0x00A4, 0x200}, {0x00A7, 0x00A7, 0x200},
    {0x00B2, 0x00B2, 0x200}, {0x00A6, 0x00A6, 0x200}, {0x00A9, 0x00A9, 0x200},
    {0x00A8, 0x00A8, 0x200}, {0x00BF, 0x00BF, 0x200}, {0x00BE, 0x00BE, 0x200},
    {0x00BB, 0x00BB, 0x200}, {0x00BA, 0x00BA, 0x200}, {0x00B3, 0x00B3, 0x200},
    {0x00A5, 0x00A5, 0x200}, {0x002E, 0x002E, 0x200}, {0x0022, 0x0022, 0x200},
    {0x002C, 0x002C, 0x200}, {0x0028, 0x0028, 0x200}, {0x0024, 0x0024, 0x200},
    {0x0023, 0x0023, 0x200}, {0x002A, 0x002A, 0x200}, {0x009C, 0x009C, 0x200},
    {0x0070, 0x0070, 0x200}, {0x0060, 0x0060, 0x200},
    // 482-490 shift-type keys
    {0x7F0C, 0x7F11, 0x40}, {0x7F24, 0x7F24, 0x40}, {0x7F12, 0x7F13, 0x40},
};

constexpr int range_total() {
  int n = 0;
  for (const KfRange& r : kRanges) n += r.last - r.first + 1;
  return n;
}
// A larger total would make build_table write past its array, and a smaller one would leave
// entries of code 0 before the terminator.
static_assert(range_total() == kKfuncCount, "key function table rows");

// Shared empty name for entries without an allocated text. It is never freed, because g_names
// alone records what is owned.
char g_empty[1] = {0};

// The struct lets build_table return the array by value. The extra entry is the terminator.
struct KfuncArray {
  KFUNC e[kKfuncCount + 1];
};

// Built at compile time, so the table is complete before any other module's start-up code.
constexpr KfuncArray build_table() {
  // Value-initialised, so the labels start empty and the entry after the last row keeps code 0.
  KfuncArray a{};
  int i = 0;
  // The counter is wider than 16 bits, so the loop would end even for a row whose last code is
  // 0xFFFF.
  for (const KfRange& r : kRanges)
    for (unsigned c = r.first; c <= r.last; ++c) {
      a.e[i].code = static_cast<uint16_t>(c);
      a.e[i].categories = r.category;
      a.e[i].name = "";
      ++i;
    }
  a.e[kKfuncCount].name = "";
  return a;
}

// Not const: codes and categories stay as built, but names and labels are filled in at run time.
KfuncArray g_table = build_table();

// Owners of the long names; the name fields in g_table only borrow these pointers. Null means
// nothing is allocated.
char* g_names[kKfuncCount];
// Indexed by key number, 0 to 339; null marks a key without a name.
char* g_key_names[340];
char* g_prefixes[16];

// Returns a copy the caller must delete[], or null when memory fails; a null source is copied as
// an empty string. The buffer is zero-filled, so copying n bytes leaves the terminator in place.
char* copy_text(const char* s) {
  if (!s) s = "";
  size_t n = std::strlen(s);
  char* p = new (std::nothrow) char[n + 1]();
  if (p) std::memcpy(p, s, n);
  return p;
}

// Compares plain ASCII ranges, so the result does not depend on the locale.
bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The first text is a slice of the macro text without a terminator, hence its explicit length.
// Comparing lengths first also keeps PF1 from matching PF10.
bool equal_nocase(const char* a, size_t alen, const char* b) {
  size_t blen = std::strlen(b);
  if (alen != blen) return false;
  for (size_t i = 0; i < alen; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

KFUNC* const g_kfunc = g_table.e;

// Searches in table order, so the start index chooses between duplicates: 0x8240 gives 11 from 0
// but 303 from 12. The terminator is not searched, so code 0 gives -1, as does a start past the
// end.
int kfunc_find(uint16_t code, int from) {
  if (from < 0) from = 0;
  for (int i = from; i < kKfuncCount; ++i)
    if (g_kfunc[i].code == code) return i;
  return -1;
}

// May run before any load and more than once, since delete[] accepts null and each pointer is
// cleared. Pointers obtained earlier from key_name, state_prefix or a table entry's name must not
// be used afterwards.
void free_function_names() {
  for (int i = 0; i < kKfuncCount; ++i) {
    delete[] g_names[i];
    g_names[i] = nullptr;
    // An empty string rather than null, so readers can use the name without a test.
    g_kfunc[i].name = g_empty;
    g_kfunc[i].cap[0] = 0;
  }
  for (char*& p : g_key_names) {
    delete[] p;
    p = nullptr;
  }
  for (char*& p : g_prefixes) {
    delete[] p;
    p = nullptr;
  }
}

// Drops the old texts, then asks the source for ids 20000 + i (long names), 30000 + i (labels),
// 40000 + n (key names) and 40400 + s (state prefixes). Each text is copied before the next is
// requested, so the source may reuse one buffer.
void load_function_names(TextSource source, void* ctx) {
  free_function_names();
  // Turns a missing source or text into an empty string, so the loops below need no null test.
  auto text = [&](unsigned id) -> const char* {
    const char* s = source ? source(ctx, id) : nullptr;
    return s ? s : "";
  };
  for (int i = 0; i < kKfuncCount; ++i) {
    g_names[i] = copy_text(text(20000 + i));
    g_kfunc[i].name = g_names[i] ? g_names[i] : g_empty;
    std::memset(g_kfunc[i].cap, 0, kCapLen);
    // The field keeps at most four characters of the label and its terminator.
    copy_text_field(g_kfunc[i].cap, kCapLen, text(30000 + i));
  }
  for (int n = 0; n < 340; ++n) {
    const char* s = text(40000 + n);
    // An empty text leaves the pointer null, which is how key_name reports an unnamed key.
    if (*s) g_key_names[n] = copy_text(s);
  }
  for (int s = 0; s < 16; ++s) g_prefixes[s] = copy_text(text(40400 + s));
}

// The result stays owned by this module and lasts until the next load or free.
const char* key_name(int key_number) {
  if (key_number < 0 || key_number >= 340) return nullptr;
  return g_key_names[key_number];
}

// Unlike key_name, gives an empty string for a bad state or a prefix not loaded, so callers can
// put it in front of a name unconditionally.
const char* state_prefix(int state) {
  if (state < 0 || state >= 16 || !g_prefixes[state]) return "";
  return g_prefixes[state];
}

// Names may share a code, as Del and Delete do, but must differ in more than case because the
// first match wins. They must be letters and digits only, where the token scan stops.
const MNEMONIC g_mnemonic[] = {
    {"APLToggle", 0x8252}, {"Attn", 0x8201},       {"BackTab", 0x823B},
    {"Clear", 0x8007},     {"CursorSel", 0x8220},  {"Del", 0x8240},
    {"Delete", 0x8240},    {"DevCancel", 0x8228},  {"Down", 0x823A},
    {"Dup", 0x8242},       {"Enter", 0x800A},      {"EraseInput", 0x8204},
    {"EraseEOF", 0x8206},  {"FieldMark", 0x8243},  {"Home", 0x8238},
    {"Ident", 0x8225},     {"Ins", 0x8241},        {"Insert", 0x8241},
    {"Left", 0x823D},      {"Left2", 0x8244},      {"PA1", 0x8001},
    {"PA2", 0x8002},       {"PA3", 0x8003},        {"PF1", 0x8020},
    {"PF2", 0x8021},       {"PF3", 0x8022},        {"PF4", 0x8023},
    {"PF5", 0x8024},       {"PF6", 0x8025},        {"PF7", 0x8026},
    {"PF8", 0x8027},       {"PF9", 0x8028},        {"PF10", 0x8029},
    {"PF11", 0x802A},      {"PF12", 0x802B},       {"PF13", 0x802C},
    {"PF14", 0x802D},      {"PF15", 0x802E},       {"PF16", 0x802F},
    {"PF17", 0x8030},      {"PF18", 0x8031},       {"PF19", 0x8032},
    {"PF20", 0x8033},      {"PF21", 0x8034},       {"PF22", 0x8035},
    {"PF23", 0x8036},      {"PF24", 0x8037},       {"Print", 0x8207},
    {"Reset", 0x820A},     {"Return", 0x8209},     {"Right", 0x823C},
    {"Right2", 0x8245},    {"Space", 0x0020},      {"SysReq", 0x8008},
    {"Tab", 0x823E},       {"Up", 0x8239},         {"NewLine", 0x8209},
    {"PowerOnReset", 0x8300},
};
const int g_mnemonic_count = sizeof(g_mnemonic) / sizeof(g_mnemonic[0]);
static_assert(sizeof(g_mnemonic) / sizeof(g_mnemonic[0]) == 58);

// Reads k opening brackets, a name and k closing ones; at must point to an opening bracket.
// Returns 2 for a key code stored in *code, 3 for a literal in two or more brackets, and 1 for no
// token. *last_gt may be set even when the result is 1, so use it only with 2 or 3.
int parse_macro_token(const char* at, uint16_t* code, const char** last_gt) {
  const char* p = at;
  int k = 0;
  while (*p == '<') {
    ++k;
    ++p;
  }
  const char* name = p;
  while (is_alnum(*p)) ++p;
  size_t len = static_cast<size_t>(p - name);
  int closes = 0;
  const char* last = nullptr;
  // Takes no more closing brackets than were opened; a surplus one is left for the caller to type.
  while (*p == '>' && closes < k) {
    last = p;
    ++closes;
    ++p;
  }
  if (closes < k) return 1;
  // Names hold at most 11 characters, but PowerOnReset has 12: a mnemonic of that length is
  // still taken, so every mnemonic can be written.
  int mnemonic = -1;
  // Only single brackets name a key; with more, the name is literal text.
  if (k == 1)
    for (int i = 0; i < g_mnemonic_count && mnemonic < 0; ++i)
      if (equal_nocase(name, len, g_mnemonic[i].name)) mnemonic = i;
  if (len > 11 && mnemonic < 0) return 1;
  if (last_gt) *last_gt = last;
  if (k >= 2) return 3;
  if (mnemonic >= 0) {
    if (code) *code = g_mnemonic[mnemonic].code;
    return 2;
  }
  if (len == 0) return 1;
  bool digits = true;
  for (size_t i = 0; i < len; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
  if (digits) {
    uint32_t v = 0;
    // The value wraps at 16 bits: 65601 becomes 65.
    for (size_t i = 0; i < len; ++i) v = (v * 10 + static_cast<uint32_t>(name[i] - '0')) & 0xFFFF;
    if (code) *code = static_cast<uint16_t>(v);
    return 2;
  }
  // Hex needs at least one digit before the final h. Digits alone were taken as decimal above, so
  // 10 is ten and 10h is sixteen.
  if (len < 2 || (name[len - 1] != 'h' && name[len - 1] != 'H')) return 1;
  uint32_t v = 0;
  // Stops before the h. Only the last four digits survive the mask: 12345h gives 0x2345.
  for (size_t i = 0; i + 1 < len; ++i) {
    char c = name[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 1;
    v = ((v << 4) | static_cast<uint32_t>(d)) & 0xFFFF;
  }
  if (code) *code = static_cast<uint16_t>(v);
  return 2;
}

// Returns where reading stopped: the end of the text, or the first unread character once capacity
// codes are out. With a null out it only counts, up to 0x7FFF. Each pass emits at most one code,
// so the single test in the loop condition keeps writes within out.
const char* parse_macro_text(const char* text, uint16_t* out, int capacity, int* count) {
  if (!out) capacity = 0x7FFF;
  int n = 0;
  const char* p = text;
  const char* literal_end = nullptr;  // the last ">" of the literal being typed
  auto emit = [&](uint16_t c) {
    if (out) out[n] = c;
    ++n;
  };
  while (p && *p && n < capacity) {
    // Unsigned, so byte 0xA2 becomes code 0x00A2 and is not taken for a control character where
    // char is signed.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0x7F) {
      emit(0x8240);
      ++p;
    } else if (c == 0x08) {
      emit(0x823D);
      ++p;
    } else if (c == 0x09) {
      emit(0x823E);
      ++p;
    } else if (c == 0x0A || c == 0x0D) {
      emit(0x800A);
      ++p;
    } else if (c == '<' && literal_end) {
      // Inside a literal an opening bracket is plain text; without this branch, a third one would
      // start a new token.
      emit(0x003C);
      ++p;
    } else if (c == '<') {
      uint16_t code = 0;
      const char* last = nullptr;
      int r = parse_macro_token(p, &code, &last);
      if (r == 2) {
        emit(code);
        p = last + 1;
      } else if (r == 3) {
        // Types one bracket for the first two, then lets the loop type the rest as characters. Tab
        // in double brackets thus comes out as the five characters of Tab in single brackets, not
        // as the key.
        emit(0x003C);
        p += 2;
        literal_end = last;
      } else {
        // Not a token: the bracket is typed as itself and reading resumes right after it.
        emit(0x003C);
        ++p;
      }
    } else if (c == '>') {
      emit(0x003E);
      ++p;
      // The literal's last bracket is skipped, matching the opening one dropped at its start, and
      // brackets regain their meaning.
      if (literal_end && p == literal_end) {
        ++p;
        literal_end = nullptr;
      }
    } else if (c < 0x20 || c == 0xFF) {
      // Other control characters and 0xFF are passed over without a code.
      ++p;
    } else {
      emit(c);
      ++p;
    }
  }
  if (count) *count = n;
  return p;
}

}  // namespace layko
