// NBGATE's configuration: the NetBIOS adapter record (type 18), the global record and the
// session records of connection "NETBIOS", and this build's option letters.
#include <cctype>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/nbgate/nbgate.h"
#include "engine/nbgate/nbgate_config.h"
#include "sitecfg/sitecfg.h"

namespace nbgate {

NBRECORD nbrecord;

namespace {

uint16_t word_at(const uint8_t* record, int offset) { return uint16_t(record[offset] | record[offset + 1] << 8); }

bool given_on_command_line(char letter) {
  for (int i = 0; i < cmdline_letter_count; i++)
    if (cmdline_letters[i] == letter) return true;
  return false;
}

// The options string: blank-separated words; a letter given on the command line wins, and
// only the letters c and w are skipped here (v and y reach parse_option, which refuses them).
// A word without its '-' is refused as the parameter "-".
void apply_options_string(const uint8_t* text) {
  static char words[NB_OPTIONS_LEN][NB_OPTIONS_LEN + 1];  // kept: an option may point into its word
  int i = 0, w = 0;
  while (i < NB_OPTIONS_LEN && text[i]) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    char* word = words[w++];
    int n = 0;
    while (i < NB_OPTIONS_LEN && text[i] && text[i] != ' ') word[n++] = char(text[i++]);
    word[n] = 0;
    if (word[0] != '-') {
      char dash[] = "-";
      parse_option(dash);
      continue;
    }
    char letter = char(std::tolower((unsigned char)word[1]));
    if (given_on_command_line(letter)) continue;
    if (letter == 'c' || letter == 'w') continue;
    parse_option(word);
  }
}

int apply_adapter(uint16_t* status, const uint8_t* rec) {
  int count = 0;
  for (; count < 4; count++) {
    const uint8_t* name = rec + NB_NAMES + 9 * count;
    if (name[0] == 0) break;
    char padded[9];
    int k = 0;
    for (; k < 8 && name[k]; k++) padded[k] = char(name[k]);
    for (; k < 8; k++) padded[k] = ' ';
    if (gwcfg.names[count][0] == ' ' || gwcfg.names[count][0] == 0) memcpy(gwcfg.names[count], padded, 8);
    gwcfg.names[count][8] = 0;
  }
  if (count == 0) {
    *status = CFGERR_NO_GATEWAY;
    return 1;
  }
  gwcfg.search_type = 1;
  gwcfg.last_index = uint16_t(count - 1);
  gwcfg.start_offline = rec[NB_OFFLINE];
  gwcfg.retry_count = word_at(rec, NB_RETRY_LIMIT);
  gwcfg.retry_interval = word_at(rec, NB_RETRY_INTERVAL);
  gwcfg.logon_mode = word_at(rec, NB_LOGON_MODE);
  if (gwcfg.logon_mode > 2) {
    *status = CFGERR_LOGON_MODE;
    return 1;
  }
  if (gwcfg.logon_mode == 2) {
    const char* source = opt.logon2_name ? opt.logon2_name : (const char*)rec + NB_LOGON2;
    size_t n = strnlen(source, 8);
    memcpy(gwcfg.logon2_name, source, n);
    gwcfg.logon2_name[n] = 0;
  }
  // Seconds in the record, 500-ms units in the CALL: a byte, so a value above 127 wraps.
  nbrecord.send_timeout = uint8_t(rec[NB_SEND_TIMEOUT] * 2);
  nbrecord.receive_timeout = uint8_t(rec[NB_RECEIVE_TIMEOUT] * 2);
  gwcfg.max_sends = word_at(rec, NB_MAX_SENDS);
  gwcfg.max_receives = word_at(rec, NB_MAX_RECEIVES);
  uint16_t adapter = word_at(rec, NB_ADAPTER);
  if (adapter > 1) {
    *status = CFGERR_ADAPTER;
    return 1;
  }
  nbrecord.adapter = uint8_t(adapter);
  apply_options_string(rec + NB_OPTIONS);
  if (trace.trace_on && rec[NB_OPTIONS]) {
    char text[NB_OPTIONS_LEN + 1];
    memcpy(text, rec + NB_OPTIONS, NB_OPTIONS_LEN);
    text[NB_OPTIONS_LEN] = 0;
    trace_printf(0, "options:%s", text);
  }
  return 0;
}

}  // namespace

int nb_read_config(uint16_t* status, int, const char*) {
  static uint8_t adapter[NB_RECORD_SIZE];
  return config_read_store(status, CFGREC_NETBIOS, adapter, NB_RECORD_SIZE, "NETBIOS", apply_adapter);
}

// -m adds the local name as a group name; -v does not exist in this build; after -3 only the
// digit 1 means anything.
int nb_option(char* word) {
  char letter = char(std::tolower((unsigned char)word[1]));
  char next = word[1] ? word[2] : 0;
  switch (letter) {
    case 'm': group_name = 1; return 1;
    case 'v': return -1;
    case '3':
      opt.debug_diag = 1;
      if (next == '1') opt.debug_view = 1;
      return 1;
    default: return 0;
  }
}

}  // namespace nbgate
