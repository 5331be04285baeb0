// parse_option: one option word of the command line or of the adapter record's options string.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/frame/ns.h"

// Turns one option word into settings in opt, gwcfg or the trace. The transport sees words
// starting with '-' first; what it does not take is chosen by the second character, in either
// case. Bad words end in a message and exit_code. options_reset sets the defaults and has to run
// before the first parse_option, or it would wipe what was parsed.
inline namespace ENGINE_NS {

char cmdline_letters[64];
uint16_t cmdline_letter_count;

// A decimal number as the option's argument; 0 when there is none.
static int number_of(const char* text) { return std::atoi(text); }

static void invalid_option(const char* word) {
  show_message("%s04 E Invalid parameter specified %s", module_name, word);
  exit_code(EXIT_BAD_OPTION);
}

static void option_trace(char* word) {
  // For "-t2c", text is "t2c" and p steps over the 't' and the one optional digit to the letter
  // 'c'.
  const char* text = word + 1;
  const char* p = text + 1;
  if (*p >= '0' && *p <= '7') p++;
  char letter = *p;
  // strchr would also find the string's terminator, so a missing letter is swapped for '?', which
  // is not in the set.
  bool known = letter == 'M' || std::strchr("cdmCD", letter ? letter : '?') != nullptr;
  if (!known) {
    show_message("%s04 E Invalid trace parameter specified %s", module_name, word);
    show_message("   [-td<filename>] [-tc(omm)<0-3>] [-tm(onitor)]");
    exit_code(EXIT_BAD_OPTION);
    return;
  }
  int rc = trace_open(text);
  if (rc == 80) {
    show_message("%s01 E Not enough memory to start product", module_name);
    exit_code(EXIT_BAD_OPTION);
    return;
  }
  if (rc != 0) {
    show_message("%s15 E Unable to open trace path %s", module_name, word);
    exit_code(EXIT_BAD_OPTION);
    return;
  }
  if (trace.trace_on) {
    trace_printf(0, "TRACE START: %s %s %s", module_name, "Version 3.0.0   ", "Oct 31 1994");
    trace_printf(0, "%24.24s", trace.time_text);
  }
}

static void option_buffers(char* word) {
  int n = number_of(word + 2);
  if (n <= 0) {
    show_message("%s16 E Invalid buffer count specified  %s.  Using defaults.", module_name, word);
    return;
  }
  // Every session moves by the same amount, keeping the spacing of the table: with the defaults,
  // "-b30" gives a delta of 6, so 24, 28, 30 become 30, 34, 36. A lower count gives a negative
  // delta, which the loop uses as an int.
  int delta = n - opt.mu_count_table[0];
  opt.buffer_count_delta = (uint16_t)delta;
  opt.mu_count_table[0] = (uint16_t)n;
  for (int i = 1; i < MAX_SESSIONS; i++) opt.mu_count_table[i] = (uint16_t)(opt.mu_count_table[i] + delta);
}

static void option_gateway_name(char* word) {
  const char* name = word + 2;
  if (!*name) return;
  char* slot = gwcfg.names[0];
  int i = 0;
  // Names are cut at 8 characters and shorter ones padded with blanks: "-sgw1" stores "GW1" and
  // five blanks.
  for (; i < 8 && name[i]; i++) slot[i] = (char)std::toupper((unsigned char)name[i]);
  for (; i < 8; i++) slot[i] = ' ';
  slot[8] = 0;
}

void parse_option(char* word) {
  if (!word || !word[0]) return;  // an empty word (two blanks in a row) names no option
  if (frame_transport && frame_transport->option && word[0] == '-') {
    int taken = frame_transport->option(word);
    // Positive means the transport used the word, negative that it rejected it; zero falls through
    // to the engine's own options.
    if (taken > 0) return;
    if (taken < 0) {
      invalid_option(word);
      return;
    }
  }
  char letter = (char)std::tolower((unsigned char)word[1]);
  // A one-character word has nothing after its terminator to read; its letter is then 0 and ends
  // in the default case.
  char next = word[1] ? word[2] : 0;
  switch (letter) {
    case '0': opt.keep_alive = 0; break;
    case '3':
      opt.debug_diag = 1;
      if (next == '1') opt.debug_view = 1;
      // The test keeps a repeated "-3i" from counting below zero.
      if (next == 'i' && opt.esr_deferral) opt.esr_deferral--;
      break;
    case '6': opt.max_passes = (uint16_t)number_of(word + 2); break;
    case 'a':
      // "-as" is an option of its own; any other 'a' word is a buffer count, like "-b".
      if (next == 's' || next == 'S') {
        opt.alt_key_data = 1;
        break;
      }
      option_buffers(word);
      break;
    case 'b': option_buffers(word); break;
    // A bare "-d" means 1, while "-d0" turns it off.
    case 'd': opt.gw_error_boxes = next ? (uint8_t)number_of(word + 2) : 1; break;
    case 'h':
      if (next == 'p') opt.no_host_copy = 1;
      break;
    case 'p': opt.logon_reply_flag = 1; break;
    case 's': option_gateway_name(word); break;
    case 't': option_trace(word); break;
    case 'u':
      if (next == 'd' || next == 'D') opt.keep_sense = 1;
      break;
    case 'v': {
      int n = number_of(word + 2);
      // A missing number reads as 0, so it gets 6 just like one outside 1 to 99.
      opt.listen_count = (uint16_t)(n >= 1 && n <= 99 ? n : 6);
      break;
    }
    case 'w': opt.logon2_name = word + 2; break;
    case 'x': opt.ipr_normal_flow = 1; break;
    case 'z':
      // These second letters match in lower case only; anything else, a bare "-z" included, sets
      // csel_enter.
      if (next == 'w') opt.no_wiring = 1;
      else if (next == 'o') opt.stop_on_ctl = 1;
      else if (next == 'r') opt.accept_hl_f0 = 1;
      else opt.csel_enter = 1;
      break;
    default: invalid_option(word); break;
  }
}

void options_reset() {
  // Everything is zeroed first, so only the nonzero defaults need setting below.
  opt = ENGINE_OPTIONS{};
  opt.keep_alive = 1;
  opt.esr_deferral = 1;
  opt.max_passes = 30;
  opt.listen_count = 6;
  const uint16_t counts[MAX_SESSIONS] = {24, 28, 30, 32, 35};
  std::memcpy(opt.mu_count_table, counts, sizeof counts);
  gwcfg = GATEWAY_CFG{};
  for (auto& name : gwcfg.names) {
    std::memset(name, ' ', 8);
    name[8] = 0;
  }
  cmdline_letter_count = 0;
}

}  // namespace ENGINE_NS
