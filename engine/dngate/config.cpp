// The DECnet client's configuration: the adapter record (type 32) with its options string and
// one connection entry per session letter, the global record and the host session records of
// the "DECSNAGW" connection, read through the configuration store; and the hot-backup
// gateways of deccfg.ini that a session switches to after an error.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/dngate/dngate.h"
#include "engine/frame/engine.h"
#include "engine/term3270/term3270.h"
#include "sitecfg/sitecfg.h"

namespace dngate {

// These pin the byte layout of the stored adapter record: five connection entries end at byte 762,
// the options text ends at byte 65, and 15 bytes follow the 33-byte user data in an entry. Moving
// an offset without its neighbours stops the build instead of misreading stored records.
static_assert(DG_ENTRIES + 5 * DG_ENTRY_SIZE == 762);
static_assert(DG_OPTIONS + DG_OPTIONS_LEN == 65);
static_assert(DGE_USER_DATA + 33 + 15 == DG_ENTRY_SIZE);

CFG_WORK cfg_work;
const char* const DECCFG_FILE = "deccfg.ini";

namespace {

// Low byte first, whatever the host's byte order or the field's alignment: bytes 34 12 (hex) give
// 0x1234.
uint16_t word_at(const uint8_t* r, int at) { return uint16_t(r[at] | r[at + 1] << 8); }

bool given_on_command_line(char letter) {
  for (int i = 0; i < cmdline_letter_count; i++)
    if (cmdline_letters[i] == letter) return true;
  return false;
}

// The options field may fill its whole width without a closing zero, so it is copied and
// terminated before being split at blanks.
void apply_options(const uint8_t* text) {
  char copy[DG_OPTIONS_LEN + 1];
  int n = 0;
  while (n < DG_OPTIONS_LEN && text[n]) {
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
    static char words[DG_OPTIONS_LEN][DG_OPTIONS_LEN + 1];
    // The slot number is the word's start offset, so words of one text cannot share a slot: "-a
    // -b" uses slots 0 and 3. A later call writes over the same slots.
    char* word = words[i];
    int k = 0;
    while (i < n && copy[i] != ' ') word[k++] = copy[i++];
    word[k] = 0;
    char letter = (char)std::tolower((unsigned char)word[1]);
    // An option given on the command line wins over the record, and -c and -w are skipped whenever
    // they come from the record. The letter was lowered first, so "-A" here is matched against
    // 'a'. Words without a dash go to parse_option unfiltered.
    if (word[0] == '-' && (given_on_command_line(letter) || letter == 'c' || letter == 'w')) continue;
    parse_option(word);
  }
}

// A zero-ended text field of the record, at most `size` characters.
void take(char* out, const uint8_t* in, int size) {
  int k = 0;
  while (k < size && in[k]) {
    out[k] = (char)in[k];
    k++;
  }
  // k can equal size here, so the caller's buffer needs size + 1 bytes.
  out[k] = 0;
}

// Translates in two table steps through an intermediate code. At most 32 characters are written
// into the 33 zeroed bytes, so the last byte stays zero and short text is padded with zeros, not
// EBCDIC blanks.
void to_ebcdic(const uint8_t* text, uint8_t* out) {
  xlt_tables_init();
  memset(out, 0, 33);
  for (int k = 0; k < 32 && text[k]; k++) out[k] = xlt_bc_to_ebcdic[xlt_ascii_to_bc[text[k]]];
}

// Returns 1 with *status set when the record is refused. Sessions handled before it stay filled in
// and counted, so the caller has to treat the whole read as failed.
int apply_session(uint16_t* status, int i, const uint8_t* rec, const uint8_t* adapter) {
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
    // 99 is stored as model 5, and must be mapped before the range check, which would refuse it.
    if (model == 99) model = 5;
    // A model outside 2 to 5 would index the per-model tables past their end.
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
  DECSESS& s = decsess[i];
  // Clears the whole entry, so a session whose letter matches no connection entry ends up without
  // one instead of keeping that of an earlier read.
  s = DECSESS{};
  for (int e = 0; e < 5; e++) {
    const uint8_t* entry = adapter + DG_ENTRIES + e * DG_ENTRY_SIZE;
    // A session without a letter matches nothing; otherwise it would pick up an unused entry whose
    // letter is also zero. The first match wins.
    if (!shortname[i] || entry[DGE_LETTER] != (uint8_t)shortname[i]) continue;
    take(s.gateway, entry + DGE_GATEWAY, 6);
    take(s.access_name, entry + DGE_ACCESS, 16);
    s.lu_name_in_use = entry[DGE_LU_IN_USE] ? 1 : 0;
    take(s.pu_name, entry + DGE_PU, 8);
    take(s.lu_address, entry + DGE_LU_ADDRESS, 3);
    take(s.lu_name, entry + DGE_LU_NAME, 8);
    s.security = entry[DGE_SECURITY];
    s.connect_mode = entry[DGE_CONNECT] ? 1 : 0;
    take(s.dest_unit, entry + DGE_DEST_UNIT, 8);
    take(s.logon_mode, entry + DGE_LOGON_MODE, 8);
    to_ebcdic(entry + DGE_USER_DATA, s.user_data);
    break;
  }
  trace_printf(0, "Config: %7.7s, %16.16s, %8.8s, %3.3s, %x", s.gateway, s.access_name, s.pu_name, s.lu_name,
               s.connect_mode);
  return 0;
}

}  // namespace

int dngate_read_config(uint16_t* status, int, const char*) {
  static uint8_t adapter[DECGW_SIZE];
  static uint8_t sessions[MAX_SESSIONS][SESSION_SIZE];
  int accepted = 0;
  if (config_read_per_session(status, CFGREC_DECGW, adapter, DECGW_SIZE, "DECSNAGW", sessions, &accepted)) return 1;
  gwcfg.display_count = gwcfg.printer_count = 0;
  apply_options(adapter + DG_OPTIONS);
  for (int i = 0; i < accepted; i++)
    if (apply_session(status, i, sessions[i], adapter)) return 1;
  // Set only after every session was accepted; on a failed read the previous count stays.
  session_count = uint16_t(accepted);
  return 0;
}

// ---------------------------------------------------------------- deccfg.ini
namespace {

// Both numbers count from 1 in the file: session 2, backup 1 gives "sess2-hot1".
void section_name(char* out, int size, int session, int backup) {
  snprintf(out, size_t(size), "sess%d-hot%d", session, backup);
}

// The configured connection as the working copy (PU.LU from the PU name and LU address).
void work_from_session(int index, bool lu_name_when_in_use) {
  const DECSESS& s = decsess[index];
  memset(&cfg_work.gateway, 0, sizeof cfg_work.gateway);
  snprintf(cfg_work.gateway, sizeof cfg_work.gateway, "%.6s", s.gateway);
  snprintf(cfg_work.access_name, sizeof cfg_work.access_name, "%.16s", s.access_name);
  if (lu_name_when_in_use && s.lu_name_in_use) {
    snprintf(cfg_work.pu_lu, sizeof cfg_work.pu_lu, "%.8s", s.lu_name);
  } else {
    char pu[9];
    snprintf(pu, sizeof pu, "%.8s", s.pu_name);
    // PU "PU1" and address "002" give "PU1.002"; without a PU name the point is left out too. The
    // longest result is 8 + 1 + 3 = 12 characters, which is what read_deccfg reads back.
    snprintf(cfg_work.pu_lu, sizeof cfg_work.pu_lu, "%s%s%.3s", pu, pu[0] ? "." : "", s.lu_address);
  }
  snprintf(cfg_work.security, sizeof cfg_work.security, "%s", s.security ? "y" : "n");
}

}  // namespace

void cfgdlg_clear() {
  cfg_work.gateway[0] = cfg_work.access_name[0] = cfg_work.pu_lu[0] = 0;
  snprintf(cfg_work.security, sizeof cfg_work.security, "n");
}

// The gateway name decides whether a backup exists: if it is missing or empty the result is -1,
// and the other fields of cfg_work keep their old values. The sizes passed include the closing
// zero.
int read_deccfg(int session, int backup) {
  char section[24];
  section_name(section, sizeof section, session, backup);
  if (GetPrivateProfileString(section, "gw_name", "", cfg_work.gateway, 7, DECCFG_FILE) == 0) return -1;
  GetPrivateProfileString(section, "access_name", "", cfg_work.access_name, 17, DECCFG_FILE);
  GetPrivateProfileString(section, "lu_name", "", cfg_work.pu_lu, 13, DECCFG_FILE);
  GetPrivateProfileString(section, "gw_security", "", cfg_work.security, 2, DECCFG_FILE);
  return 0;
}

int write_deccfg(int session, int backup) {
  char section[24];
  section_name(section, sizeof section, session, backup);
  int failures = 0;
  if (cfg_work.gateway[0]) {
    if (!WritePrivateProfileString(section, "gw_name", cfg_work.gateway, DECCFG_FILE)) failures++;
    if (!WritePrivateProfileString(section, "access_name", cfg_work.access_name, DECCFG_FILE)) failures++;
    if (!WritePrivateProfileString(section, "lu_name", cfg_work.pu_lu, DECCFG_FILE)) failures++;
    // With no gateway name the branch below passes a null key, which deletes the whole section, so
    // read_deccfg then reports that backup as absent.
    if (!WritePrivateProfileString(section, "gw_security", cfg_work.security, DECCFG_FILE)) failures++;
  } else if (!WritePrivateProfileString(section, nullptr, nullptr, DECCFG_FILE)) {
    failures++;
  }
  if (failures) {
    show_message("Error writing %s file %d", DECCFG_FILE, failures);
    return -1;
  }
  return 0;
}

// Acts only when advance_backup is 1. backup_index counts from 0 and the file's sections from 1,
// so index 1 advances to 2 and reads "sessN-hot3"; index 4 wraps to 0 and reads hot1.
int load_hot_backup(int index) {
  DECSESS& s = decsess[index];
  int session = index + 1;
  if (s.advance_backup != 1) return 0;
  // Before leaving the first connection, it is saved as hot1 if the file has none, so the rotation
  // can come back to it.
  if (s.backup_index == 0 && read_deccfg(session, 1) != 0) {
    work_from_session(index, false);
    write_deccfg(session, 1);
  }
  s.backup_index = uint16_t(s.backup_index + 1);
  if (s.backup_index > 4) s.backup_index = 0;
  if (read_deccfg(session, s.backup_index + 1) != 0) {
    // A gap ends the rotation: with only hot1 and hot2 present, the index goes 0, 1, 0.
    s.backup_index = 0;
    if (read_deccfg(session, 1) != 0) {
      trace_printf(0, "sess %d:0 could not read ini", index);
      return -1;
    }
  }
  memset(s.gateway, 0, sizeof s.gateway);
  memcpy(s.gateway, cfg_work.gateway, strnlen(cfg_work.gateway, 6));
  memset(s.access_name, 0, sizeof s.access_name);
  memcpy(s.access_name, cfg_work.access_name, strnlen(cfg_work.access_name, 16));
  memset(s.lu_name, 0, sizeof s.lu_name);
  memcpy(s.lu_name, cfg_work.pu_lu, strnlen(cfg_work.pu_lu, 8));
  s.lu_name_in_use = 1;
  s.security = cfg_work.security[0] == 'y' ? 1 : 0;
  trace_printf(0, "Hot Back 0sess:%d 0sub %d gw=%s an=%s lu=%s", index, s.backup_index, s.gateway, s.access_name,
               s.lu_name);
  // Cleared only on success; the -1 return above leaves the request set and the connection
  // unchanged.
  s.advance_backup = 0;
  return 0;
}

// The working copy the dialog starts from, for session number `session` (1 to 5).
void configure_prepare(int session) {
  cfg_work.session = session;
  const DECSESS& s = decsess[session - 1];
  cfg_work.backup[0] = char('1' + s.backup_index);
  cfg_work.backup[1] = 0;
  // Index 0 shows the connection held in memory, not the hot1 section. Other indexes come from the
  // file, and an absent section gives empty fields.
  if (s.backup_index == 0) work_from_session(session - 1, true);
  else if (read_deccfg(session, s.backup_index + 1) != 0) cfgdlg_clear();
}

// Maps a vertical position to a session in bands of 20, then limits it to the configured ones: y =
// 160 is session 3, but 2 when only two exist. With none configured the answer is still 1.
int session_at(int y) {
  int session = y < 137 ? 1 : y < 157 ? 2 : y < 177 ? 3 : y < 197 ? 4 : 5;
  if (session > session_count) session = session_count;
  return session < 1 ? 1 : session;
}

}  // namespace dngate
