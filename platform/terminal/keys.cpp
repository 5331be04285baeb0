// Key names of the script language and the tty key decoder of the interactive terminal: both
// end in the 16-bit key function codes the engine takes (data characters below 0x100).
#include <cstring>
#include <strings.h>

#include "terminal/terminal.h"

// Named key function codes, as the keyboard maps spell them.
const TermKeyName term_key_names[] = {
    {"PA1", 0x8001},       {"PA2", 0x8002},        {"PA3", 0x8003},       {"Clear", 0x8007},
    {"SysReq", 0x8008},    {"Enter", 0x800A},      {"PF1", 0x8020},       {"PF2", 0x8021},
    {"PF3", 0x8022},       {"PF4", 0x8023},        {"PF5", 0x8024},       {"PF6", 0x8025},
    {"PF7", 0x8026},       {"PF8", 0x8027},        {"PF9", 0x8028},       {"PF10", 0x8029},
    {"PF11", 0x802A},      {"PF12", 0x802B},       {"PF13", 0x802C},      {"PF14", 0x802D},
    {"PF15", 0x802E},      {"PF16", 0x802F},       {"PF17", 0x8030},      {"PF18", 0x8031},
    {"PF19", 0x8032},      {"PF20", 0x8033},       {"PF21", 0x8034},      {"PF22", 0x8035},
    {"PF23", 0x8036},      {"PF24", 0x8037},       {"Attn", 0x8201},      {"EraseInput", 0x8204},
    {"EraseEOF", 0x8206},  {"Print", 0x8207},      {"NewLine", 0x8209},   {"Return", 0x8209},
    {"Reset", 0x820A},     {"CursorSel", 0x8220},  {"Ident", 0x8225},     {"DevCancel", 0x8228},
    {"Home", 0x8238},      {"Up", 0x8239},         {"Down", 0x823A},      {"BackTab", 0x823B},
    {"Right", 0x823C},     {"Left", 0x823D},       {"Tab", 0x823E},       {"Delete", 0x8240},
    {"Del", 0x8240},       {"Insert", 0x8241},     {"Ins", 0x8241},       {"Dup", 0x8242},
    {"FieldMark", 0x8243}, {"Left2", 0x8244},      {"Right2", 0x8245},    {"End", 0x824E},
    {"WordRight", 0x8271}, {"WordLeft", 0x8272},   {"DeleteWord", 0x8273}, {"Space", 0x0020},
    // The connection keys: the engine's own, not the host's.
    {"Reconnect", 0x8236}, {"OnlineToggle", TERM_KEY_ONLINE_TOGGLE}, {"NextGateway", 0x8256},
};
const int term_key_name_count = (int)(sizeof term_key_names / sizeof term_key_names[0]);

bool term_key_by_name(const std::string& name, WORD* code) {
  for (const TermKeyName& k : term_key_names)
    if (strcasecmp(k.name, name.c_str()) == 0) {
      *code = k.code;
      return true;
    }
  return false;
}

const char term_help_line[] = "F1-F12 PF1-12 (Shift 13-24) ^A PA1 ^B PA2 ^K Clear ^R Reset ^E ErEOF ^] quit";
static_assert(sizeof term_help_line - 1 < 80, "the help line fits an 80-column tty");


namespace {

// Byte sequences of a tty and what they stand for. Longer sequences that share a start with a
// shorter one are found because the longest match wins.
struct TtySequence {
  const char* bytes;
  WORD code;
};
const TtySequence tty_sequences[] = {
    {"\r", 0x800A},        {"\n", 0x800A},        {"\t", 0x823E},        {"\x7f", 0x823D},
    {"\x08", 0x823D},      {"\x01", 0x8001},      {"\x02", 0x8002},      {"\x0b", 0x8007},
    {"\x12", 0x820A},      {"\x05", 0x8206},      {"\x0c", TERM_TTY_REDRAW},
    {"\x03", TERM_TTY_QUIT}, {"\x1d", TERM_TTY_QUIT},
    {"\x1b[A", 0x8239},    {"\x1b[B", 0x823A},    {"\x1b[C", 0x823C},    {"\x1b[D", 0x823D},
    {"\x1bOA", 0x8239},    {"\x1bOB", 0x823A},    {"\x1bOC", 0x823C},    {"\x1bOD", 0x823D},
    {"\x1b[H", 0x8238},    {"\x1b[F", 0x824E},    {"\x1bOH", 0x8238},    {"\x1bOF", 0x824E},
    {"\x1b[1~", 0x8238},   {"\x1b[4~", 0x824E},   {"\x1b[2~", 0x8241},   {"\x1b[3~", 0x8240},
    {"\x1b[Z", 0x823B},
    {"\x1bOP", 0x8020},    {"\x1bOQ", 0x8021},    {"\x1bOR", 0x8022},    {"\x1bOS", 0x8023},
    {"\x1b[11~", 0x8020},  {"\x1b[12~", 0x8021},  {"\x1b[13~", 0x8022},  {"\x1b[14~", 0x8023},
    {"\x1b[15~", 0x8024},  {"\x1b[17~", 0x8025},  {"\x1b[18~", 0x8026},  {"\x1b[19~", 0x8027},
    {"\x1b[20~", 0x8028},  {"\x1b[21~", 0x8029},  {"\x1b[23~", 0x802A},  {"\x1b[24~", 0x802B},
    {"\x1b[1;2P", 0x802C}, {"\x1b[1;2Q", 0x802D}, {"\x1b[1;2R", 0x802E}, {"\x1b[1;2S", 0x802F},
    {"\x1b[15;2~", 0x8030}, {"\x1b[17;2~", 0x8031}, {"\x1b[18;2~", 0x8032}, {"\x1b[19;2~", 0x8033},
    {"\x1b[20;2~", 0x8034}, {"\x1b[21;2~", 0x8035}, {"\x1b[23;2~", 0x8036}, {"\x1b[24;2~", 0x8037},
};

// How the bytes at p (n of them) start: the length of the longest full sequence, and whether a
// longer sequence could still follow.
int match_sequence(const BYTE* p, int n, WORD* code, bool* could_grow) {
  int best = 0;
  *could_grow = false;
  for (const TtySequence& s : tty_sequences) {
    int len = (int)std::strlen(s.bytes);
    int k = len < n ? len : n;
    if (std::memcmp(p, s.bytes, (size_t)k) != 0) continue;
    if (len <= n) {
      if (len > best) {
        best = len;
        *code = s.code;
      }
    } else {
      *could_grow = true;
    }
  }
  return best;
}

// A UTF-8 character at p: its length, or 0 while cut short, -1 when it is not one.
int utf8_length(const BYTE* p, int n) {
  int len = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : -1;
  if (len < 0) return -1;
  if (n < len) return 0;
  for (int k = 1; k < len; k++)
    if ((p[k] & 0xC0) != 0x80) return -1;
  return len;
}

}  // namespace

void term_tty_decode(TermTtyDecoder* d, const BYTE* bytes, int n, bool flush, std::vector<WORD>* keys) {
  BYTE buf[sizeof d->pending + 256];
  std::memcpy(buf, d->pending, (size_t)d->count);
  int have = d->count;
  d->count = 0;
  int at = 0;
  for (;;) {
    // Keep a sequence's worth of bytes ahead of the decoder while input is left.
    if (n > 0 && have - at < (int)sizeof d->pending) {
      std::memmove(buf, buf + at, (size_t)(have - at));
      have -= at;
      at = 0;
      while (n > 0 && have < (int)sizeof buf) {
        buf[have++] = *bytes++;
        n--;
      }
    }
    if (at >= have) break;
    BYTE* p = buf + at;
    int left = have - at;
    WORD code = 0;
    bool grow = false;
    int len = match_sequence(p, left, &code, &grow);
    if (grow && !flush && n == 0) break;  // maybe the start of a longer sequence: wait for it
    if (len > 0) {
      keys->push_back(code);
      at += len;
    } else if (p[0] == 0x1b) {
      keys->push_back(0x820A);  // Escape alone, or a sequence this terminal does not know: Reset
      at += 1;
    } else if (p[0] < 0x20) {
      at += 1;  // other control characters mean nothing here
    } else {
      int u = utf8_length(p, left);
      if (u == 0 && !flush && n == 0) break;
      if (u <= 0) {
        at += 1;
        continue;
      }
      std::vector<BYTE> ansi;
      if (term_utf8_to_ansi(std::string((const char*)p, (size_t)u), &ansi))
        for (BYTE c : ansi) keys->push_back(c);
      at += u;
    }
  }
  int rest = have - at;
  if (rest > (int)sizeof d->pending) rest = 0;  // never happens: sequences are short
  std::memcpy(d->pending, buf + at, (size_t)rest);
  d->count = rest;
}
