// read_config: the configuration store records and the adapter record's options string.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"
#include "engine/frame/ns.h"

// Loads the configuration store into the engine's globals. Both store readers initialise the
// store, read the adapter record, the global record and the session records whose connection name
// matches, and terminate the store again. config_read_store then applies the adapter record and
// each session record to gwcfg, opt and the per-session tables, while config_read_per_session
// hands the raw records to its caller. Failure is a return of 1 with a code in *status, success a
// return of 0.
inline namespace ENGINE_NS {

GATEWAY_CFG gwcfg;

// Reads the low byte first and one byte at a time, so a record field needs no alignment: bytes 2C
// 01 give 0x012C, which is 300.
static uint16_t word_at(const uint8_t* record, int offset) {
  return (uint16_t)(record[offset] | (record[offset + 1] << 8));
}

// Takes both letter cases: 'A' (0x41) less 0x37 is 0x0A, and 'a' (0x61) less 0x37 is 0x2A, which
// the mask cuts to 0x0A. Digits need the mask alone.
static int hex_digit(uint8_t c) {
  if (c >= 'A') c = (uint8_t)(c - 0x37);
  return c & 0x0F;
}

static bool given_on_command_line(char letter) {
  for (int i = 0; i < cmdline_letter_count; i++)
    if (cmdline_letters[i] == letter) return true;
  return false;
}

// The adapter record's options string: blank-separated words, a command-line letter wins.
static void apply_options_string(const uint8_t* text) {
  int i = 0;
  // The text ends at a zero byte or at NW_OPTIONS_LEN, so a field filled to its last byte needs no
  // terminator.
  while (i < NW_OPTIONS_LEN && text[i]) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    // One byte longer than the field, so that a single word filling all of it still leaves room
    // for the terminator.
    char word[NW_OPTIONS_LEN + 1];
    int n = 0;
    while (i < NW_OPTIONS_LEN && text[i] && text[i] != ' ') word[n++] = (char)text[i++];
    word[n] = 0;
    // A word without a dash is not passed on itself; parse_option gets a bare "-" in its place.
    if (word[0] != '-') {
      char dash[] = "-";
      parse_option(dash);
      continue;
    }
    // For a lone "-" this reads the terminator, so letter is 0. The cast matters because tolower
    // is undefined for negative char values.
    char letter = (char)std::tolower((unsigned char)word[1]);
    if (given_on_command_line(letter)) continue;
    // These four letters are skipped in the record even when the command line did not give them.
    if (letter == 'c' || letter == 'v' || letter == 'w' || letter == 'y') continue;
    // The word is kept alive for options that keep a pointer into it (-w is never taken here).
    parse_option(word);
  }
}

// Copies the adapter record into gwcfg and opt. Up to four gateway slots are read and the first
// empty one ends the list. A return of 1 can come after some gwcfg fields have already changed.
static int apply_adapter(uint16_t* status, const uint8_t* rec) {
  gwcfg.local_search = word_at(rec, NW_LOCAL_SEARCH);
  gwcfg.random_order = word_at(rec, NW_RANDOM);
  int count = 0;
  if (word_at(rec, NW_SEARCH) == 0) {
    gwcfg.search_type = 1;
    for (; count < 4; count++) {
      const uint8_t* name = rec + NW_NAMES + 9 * count;
      if (name[0] == 0) break;
      char padded[9];
      int k = 0;
      for (; k < 8 && name[k]; k++) padded[k] = (char)name[k];
      for (; k < 8; k++) padded[k] = ' ';
      padded[8] = 0;
      // A name already in gwcfg stays, and the record fills only slots that are blank or empty.
      // The slot is counted either way.
      if (gwcfg.names[count][0] == ' ' || gwcfg.names[count][0] == 0) std::memcpy(gwcfg.names[count], padded, 8);
      gwcfg.names[count][8] = 0;
    }
  } else {
    gwcfg.search_type = 2;
    for (; count < 4; count++) {
      const uint8_t* net = rec + NW_NETWORKS + 9 * count;
      const uint8_t* node = rec + NW_NODES + 13 * count;
      if (net[0] == 0) break;
      uint8_t* address = gwcfg.addresses[count];
      // Two hex characters make one byte, so "1F" becomes 0x1F. Eight characters fill address
      // bytes 0 to 3 with the network, and twelve more fill bytes 4 to 9 with the node.
      for (int b = 0; b < 4; b++) address[b] = (uint8_t)(hex_digit(net[2 * b]) << 4 | hex_digit(net[2 * b + 1]));
      for (int b = 0; b < 6; b++)
        address[4 + b] = (uint8_t)(hex_digit(node[2 * b]) << 4 | hex_digit(node[2 * b + 1]));
    }
  }
  // count comes from the record's slots alone, so names that were already in gwcfg do not prevent
  // this error.
  if (count == 0) {
    *status = CFGERR_NO_GATEWAY;
    return 1;
  }
  // Three gateways give a last index of 2. The check above keeps a count of 0 from wrapping to
  // 65535.
  gwcfg.last_index = (uint16_t)(count - 1);
  gwcfg.start_offline = rec[NW_OFFLINE];
  gwcfg.retry_count = word_at(rec, NW_RETRY_COUNT);
  gwcfg.retry_interval = word_at(rec, NW_RETRY_INTERVAL);
  gwcfg.logon_mode = word_at(rec, NW_LOGON_MODE);
  if (gwcfg.logon_mode > 2) {
    *status = CFGERR_LOGON_MODE;
    return 1;
  }
  if (gwcfg.logon_mode == 2) {
    // A name in opt goes before the one in the record. Either is cut to 8 characters, and strnlen
    // copes with a record field that has no terminator.
    const char* source = opt.logon2_name ? opt.logon2_name : (const char*)rec + NW_LOGON2;
    size_t n = strnlen(source, 8);
    std::memcpy(gwcfg.logon2_name, source, n);
    gwcfg.logon2_name[n] = 0;
  }
  // The record's listen count takes the range of -v: a damaged value would otherwise size the
  // request-block and MU pools from it.
  uint16_t listens = word_at(rec, NW_LISTENS);
  // Zero leaves opt.listen_count as it was, 1 to 99 are taken as they stand, and 100 or more
  // becomes 6.
  if (listens) opt.listen_count = listens <= 99 ? listens : 6;
  gwcfg.max_sends = word_at(rec, NW_MAX_SENDS);
  gwcfg.max_receives = word_at(rec, NW_MAX_RECEIVES);
  apply_options_string(rec + NW_OPTIONS);
  if (trace.trace_on && rec[NW_OPTIONS]) {
    char text[NW_OPTIONS_LEN + 1];
    std::memcpy(text, rec + NW_OPTIONS, NW_OPTIONS_LEN);
    text[NW_OPTIONS_LEN] = 0;
    trace_printf(0, "options:%s", text);
  }
  return 0;
}

// Checks one session record and fills slot i of the per-session tables, so i must be below
// MAX_SESSIONS. The checks come before the writes, and a rejected record changes nothing. The
// display and printer counts only grow here: applying a record twice counts it twice.
int config_apply_session(uint16_t* status, int i, const uint8_t* rec) {
  uint16_t kind = word_at(rec, SESS_KIND);
  uint16_t model = word_at(rec, SESS_MODEL);
  if (kind == 0) {
    if (word_at(rec, SESS_ATTR) > 3) {
      *status = CFGERR_MODEL;
      return 1;
    }
    // Display models 2 to 5, or 99 for any: anything else would index the per-model tables.
    if (model != 99 && (model < 2 || model > 5)) {
      *status = CFGERR_MODEL;
      return 1;
    }
    lutbl[i] = 0;
    gwcfg.logon_kind[i] = 0;
    // Model 99 is kept as 0xFF for the logon, while model_byte gets 5, the largest display model
    // accepted, so that it stays a usable model number.
    if (model == 99) {
      gwcfg.logon_model[i] = 0xFF;
      model_byte[i] = 5;
    } else {
      gwcfg.logon_model[i] = (uint8_t)model;
      model_byte[i] = (uint8_t)model;
    }
    gwcfg.display_count++;
  } else if (kind == 1) {
    if (model != 1 && model != 3 && model != 99) {
      *status = CFGERR_MODEL;
      return 1;
    }
    lutbl[i] = 1;
    gwcfg.logon_kind[i] = 1;
    if (model == 99) {
      gwcfg.logon_model[i] = 3;
      printer_type[i] = 0xFF;
    } else {
      gwcfg.logon_model[i] = (uint8_t)model;
      printer_type[i] = (uint8_t)model;
    }
    model_byte[i] = 5;
    gwcfg.printer_count++;
  } else {
    *status = CFGERR_KIND;
    return 1;
  }
  shortname[i] = (char)rec[SESS_LETTER];
  buffer_size_cfg[i] = word_at(rec, SESS_BUFSIZE);
  return 0;
}

// The result lives in a per-thread buffer: the next call on the same thread overwrites it. An
// empty ZUR_CFGDIR is reported as not set.
const char* config_store_named() {
  static thread_local char named[320];
  const char* dir = std::getenv("ZUR_CFGDIR");
  std::snprintf(named, sizeof named, "%s%s", sitecfg_default_file(), dir && *dir ? "" : " (ZUR_CFGDIR is not set)");
  return named;
}

// Gathers matching session records first and applies them only after the store has closed without
// error, so a store failure leaves gwcfg and the session tables untouched. opt.type_ahead may have
// changed by then. The static buffers allow only one call at a time.
int config_read_store(uint16_t* status, uint16_t adapter_kind, uint8_t* adapter, uint16_t adapter_size,
                      const char* connection, int (*apply_adapter)(uint16_t* status, const uint8_t* rec)) {
  static uint8_t global[GLOBAL_SIZE];
  static uint8_t sessions[MAX_SESSIONS][SESSION_SIZE];
  WORD got = 0;
  if (CFGINITIALIZE(nullptr, nullptr, nullptr, 1) != 0) {
    CFGTERMINATE();
    *status = CFGERR_INIT;
    return 1;
  }
  WORD rc = CFGREADCONFIG(0, nullptr, nullptr);
  if (rc != 0) {
    CFGTERMINATE();
    *status = rc;
    return 1;
  }
  // A record shorter than its buffer leaves zeros, not what an earlier read left there.
  std::memset(adapter, 0, adapter_size);
  WORD count = 0, rid = 0;
  // Without an adapter record the session records are not read at all; kept stays 0 and the call
  // ends with CFGERR_NO_SESSION.
  bool have_adapter = CFGGETFIRSTRID(adapter_kind, &count, &rid) == 0 &&
                      CFGREADRECORD(rid, adapter, adapter_size, &got) == 0;
  int kept = 0;
  if (have_adapter) {
    if (CFGGETFIRSTRID(CFGREC_GLOBAL, &count, &rid) == 0 && CFGREADRECORD(rid, global, GLOBAL_SIZE, &got) == 0)
      opt.type_ahead = global[GLOBAL_TYPEAHEAD] ? 1 : 0;
    rc = CFGGETFIRSTRID(CFGREC_SESSION, &count, &rid);
    // seen counts records visited and kept counts those that match. The first pass uses the rid
    // already fetched, so only later passes ask for the next one.
    for (int seen = 0; rc == 0 && seen < count && kept < MAX_SESSIONS; seen++) {
      if (seen > 0) {
        rc = CFGGETNEXTRID(CFGREC_SESSION, &rid);
        if (rc != 0) break;
      }
      std::memset(sessions[kept], 0, SESSION_SIZE);
      rc = CFGREADRECORD(rid, sessions[kept], SESSION_SIZE, &got);
      if (rc != 0) break;
      // A record for another connection leaves kept unchanged, and the next read reuses its slot.
      if (strncmp((const char*)sessions[kept] + SESS_CONNECTION, connection, 20) == 0) kept++;
    }
    // CFG_E_NORECORD and CFG_E_NOMORE only end the list. Other codes fail the whole read, even
    // when some sessions matched.
    if (rc != 0 && rc != CFG_E_NORECORD && rc != CFG_E_NOMORE) {
      CFGTERMINATE();
      *status = rc;
      return 1;
    }
  }
  if (kept == 0) {
    show_message("No sessions are configured for connection");
    CFGTERMINATE();
    *status = CFGERR_NO_SESSION;
    return 1;
  }
  rc = CFGTERMINATE();
  if (rc != 0) {
    *status = rc;
    return 1;
  }
  // This is the callback parameter, which hides the function of the same name above; read_config
  // passes that function in.
  if (apply_adapter(status, adapter)) return 1;
  // The first bad record stops the loop. Earlier sessions are then already applied, but
  // session_count keeps its old value.
  for (int i = 0; i < kept; i++)
    if (config_apply_session(status, i, sessions[i])) return 1;
  session_count = (uint16_t)kept;
  return 0;
}

int read_config(uint16_t* status, int, const char*) {
  static uint8_t adapter[NETWARE_SIZE];
  return config_read_store(status, CFGREC_NETWARE, adapter, NETWARE_SIZE,
                           frame_transport ? frame_transport->name : "NETWARE", apply_adapter);
}

// sessions needs room for MAX_SESSIONS records. On success the first *accepted entries are the
// matching ones; the entry after them may hold a record that did not match. gwcfg and
// session_count are left to the caller.
int config_read_per_session(uint16_t* status, uint16_t adapter_kind, uint8_t* adapter, uint16_t adapter_size,
                            const char* connection, uint8_t (*sessions)[SESSION_SIZE], int* accepted) {
  uint8_t global[GLOBAL_SIZE];
  *accepted = 0;
  WORD got = 0;
  *status = 0;
  if (CFGINITIALIZE(nullptr, nullptr, nullptr, 1) != 0) {
    CFGTERMINATE();
    *status = CFGERR_INIT;
    return 1;
  }
  memset(adapter, 0, adapter_size);
  WORD rc = CFGREADCONFIG(0, nullptr, nullptr);
  WORD count = 0, rid = 0;
  bool have_adapter = rc == 0 && CFGGETFIRSTRID(adapter_kind, &count, &rid) == 0 &&
                      CFGREADRECORD(rid, adapter, adapter_size, &got) == 0;
  if (have_adapter) {
    if (CFGGETFIRSTRID(CFGREC_GLOBAL, &count, &rid) == 0 && CFGREADRECORD(rid, global, GLOBAL_SIZE, &got) == 0)
      opt.type_ahead = global[GLOBAL_TYPEAHEAD] ? 1 : 0;
    WORD total = 0;
    rc = CFGGETFIRSTRID(CFGREC_SESSION, &total, &rid);
    if (rc == 0) rc = CFGREADRECORD(rid, sessions[0], SESSION_SIZE, &got);
    if (rc != 0) {
      rc = 0;  // no first host session record: "No sessions" below
    } else {
      int seen = 0;
      // Each pass tests the record already read, then fetches the next into the slot at *accepted.
      // The check for a full table must stay ahead of that read, or the read would land past the
      // end of the array.
      for (;;) {
        if (strncmp((const char*)sessions[*accepted] + SESS_CONNECTION, connection, 20) == 0) (*accepted)++;
        seen++;
        if (seen >= total || *accepted >= MAX_SESSIONS) break;
        rc = CFGGETNEXTRID(CFGREC_SESSION, &rid);
        if (rc == 0) rc = CFGREADRECORD(rid, sessions[*accepted], SESSION_SIZE, &got);
        if (rc != 0) break;
      }
    }
  }
  if (*accepted == 0) {
    show_message("No sessions are configured for connection");
    CFGTERMINATE();
    *status = CFGERR_NO_SESSION;
    return 1;
  }
  if (rc != 0 && rc != CFG_E_NORECORD && rc != CFG_E_NOMORE) {
    CFGTERMINATE();
    *status = rc;
    return 1;
  }
  rc = CFGTERMINATE();
  if (rc != 0) {
    *status = rc;
    return 1;
  }
  return 0;
}

}  // namespace ENGINE_NS
