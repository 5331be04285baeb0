// The card client's configuration: the adapter record (type 31) with its options string, call
// time-out and one connection entry per session, the global record and the host session
// records of the "EICON" connection, read through the configuration store.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/cdgate/eicon_config.h"
#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"

namespace eicon {

// Turns the stored records into the tables a session connects with. eicon_read_config fetches the
// adapter and session records, takes the time-out, runs the option words, then hands each session
// record to apply_session, which finds its connection entry in the adapter record by short name.
// Options go first, and apply_session reads opt.csel_enter. The first refused record ends the read
// with 1; session_count is set only after all were accepted.
static_assert(EIC_ENTRIES + 5 * EIC_ENTRY_SIZE == 432);
static_assert(EIC_OPTIONS + EIC_OPTIONS_LEN == 65);
static_assert(EIE_LIMIT + 1 + 15 == EIC_ENTRY_SIZE);

static uint16_t word_at(const uint8_t* r, int at) { return uint16_t(r[at] | r[at + 1] << 8); }

static bool given_on_command_line(char letter) {
  for (int i = 0; i < cmdline_letter_count; i++)
    if (cmdline_letters[i] == letter) return true;
  return false;
}

static void apply_options(const uint8_t* text) {
  char copy[EIC_OPTIONS_LEN + 1];
  int n = 0;
  while (n < EIC_OPTIONS_LEN && text[n]) {
    copy[n] = (char)text[n];
    n++;
  }
  copy[n] = 0;
  if (n) trace_printf(0, "options:%s", copy);
  int i = 0;
  while (i < n) {
    if (copy[i] == ' ') {
      i++;
      continue;
    }
    // Each word keeps its own storage: options may keep a pointer into it.
    static char words[EIC_OPTIONS_LEN][EIC_OPTIONS_LEN + 1];
    // The row is the word's starting column, so no two words share one: in "-a -b" they use rows 0
    // and 3.
    char* word = words[i];
    int k = 0;
    while (i < n && copy[i] != ' ') word[k++] = copy[i++];
    word[k] = 0;
    // A word without its '-' would be read by its second letter as some other option.
    if (word[0] != '-') {
      show_message("%s04 E Invalid parameter specified %s", module_name, word);
      exit_code(EXIT_BAD_OPTION);
      return;
    }
    char letter = (char)std::tolower((unsigned char)word[1]);
    // A letter given on the command line outranks the record, and c and w are never taken from the
    // record; -C is folded to c and skipped too.
    if (given_on_command_line(letter) || letter == 'c' || letter == 'w') continue;
    parse_option(word);
  }
}

// Blanks replace the first zero within size and everything after it up to padded_to: a
// three-letter name with size 8 and padded_to 15 gets blanks at 3 to 14. No terminator is written.
static void pad(char* field, int size, int padded_to) {
  int k = 0;
  while (k < size && field[k]) k++;
  for (; k < padded_to; k++) field[k] = ' ';
}

static int apply_session(uint16_t* status, int i, const uint8_t* rec, const uint8_t* adapter) {
  uint16_t kind = word_at(rec, SESS_KIND);
  if (kind == 1) {
    model_byte[i] = 5;
    printer_type[i] = 0xFF;
    lutbl[i] = 1;
    gwcfg.printer_count++;
  } else if (kind == 0) {
    if (word_at(rec, SESS_ATTR) >= 4) {
      *status = CFGERR_MODEL;
      return 1;
    }
    uint8_t model = rec[SESS_MODEL];
    // 99 is model 5; anything outside 2 to 5 would index the per-model tables past their end.
    if (model == 99) model = 5;
    if (model < 2 || model > 5) {
      *status = CFGERR_MODEL;
      return 1;
    }
    model_byte[i] = model;
    lutbl[i] = 0;
    gwcfg.display_count++;
  } else {
    *status = CFGERR_KIND;
    return 1;
  }
  shortname[i] = (char)rec[SESS_LETTER];
  buffer_size_cfg[i] = word_at(rec, SESS_BUFSIZE);
  if (buffer_size_cfg[i] > 2048 && !opt.csel_enter) {
    // Shown before the cut, so the message gives the configured size: 4096 is reported and 2048
    // kept.
    show_message("%d Max Structured Field for EICON=2K", buffer_size_cfg[i]);
    buffer_size_cfg[i] = 2048;
  }
  EICSESS& s = eicsess[i];
  s = EICSESS{};
  for (int e = 0; e < 5; e++) {
    const uint8_t* entry = adapter + EIC_ENTRIES + e * EIC_ENTRY_SIZE;
    // A zero short name matches nothing, not even an entry whose own is zero; the session then
    // keeps the cleared settings. The first match wins.
    if (entry[EIE_SHORTNAME] != (uint8_t)shortname[i] || !shortname[i]) continue;
    memcpy(s.pu_name, entry + EIE_PU, 8);
    pad(s.pu_name, 8, 15);
    s.pu_name[15] = 0;
    memcpy(s.gateway_name, entry + EIE_GATEWAY, 16);
    pad(s.gateway_name, 16, 16);
    memcpy(s.local_name, entry + EIE_LOCAL, 16);
    // Modulo 256 this negates the stored number: 1 becomes 255, and 0 stays 0.
    s.adapter = uint8_t(256 - entry[EIE_ADAPTER]);
    s.lu_number = s.configured_lu = entry[EIE_LU];
    s.lu_limit = entry[EIE_LIMIT];
    break;
  }
  trace_printf(0, "Config: %16.16s, %16.16s, %16.16s, %x, %x", s.pu_name, s.gateway_name, s.local_name,
               s.adapter, s.lu_number);
  const char* model_text = (const char*)rec + SESS_MODEL_TEXT;
  // A text such as -20 replaces the entry's limit with 20; 255 and above become 254, and a lone
  // minus gives 0.
  if (model_text[0] == '-') {
    char digits[12] = {};
    for (int k = 0; k < 11 && isdigit((unsigned char)model_text[1 + k]); k++) digits[k] = model_text[1 + k];
    long limit = strtol(digits, nullptr, 10);
    s.lu_limit = uint8_t(limit >= 255 ? 254 : limit);
  }
  trace_printf(0, "lu %d for %d", s.lu_number, s.lu_limit);
  return 0;
}

int eicon_read_config(uint16_t* status, int, const char*) {
  static uint8_t adapter[EICON_SIZE];
  static uint8_t sessions[MAX_SESSIONS][SESSION_SIZE];
  int accepted = 0;
  if (config_read_per_session(status, CFGREC_EICON, adapter, EICON_SIZE, "EICON", sessions, &accepted)) return 1;
  // apply_session only adds to these counts, so a repeated read must start from zero.
  gwcfg.display_count = gwcfg.printer_count = 0;
  call_timeout = word_at(adapter, EIC_TIMEOUT);
  apply_options(adapter + EIC_OPTIONS);
  for (int i = 0; i < accepted; i++)
    if (apply_session(status, i, sessions[i], adapter)) return 1;
  session_count = uint16_t(accepted);
  return 0;
}

}  // namespace eicon
