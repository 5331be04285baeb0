// The configuration store tool: works on the store file through the store model, so it reads
// and refuses exactly what the libraries read and refuse.
#include "cfgstore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cfgconv/cfgrec.h"
#include "cfgconv/convert.h"
#include "cfgconv/recastxr_texts.h"
#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace {

// Turns a store status into the words that fail prints after its colon. A code without a case of
// its own reads "store error", so a message is never left without a reason.
const char* status_text(WORD st) {
  switch (st) {
    case CFG_E_NOFILE: return "cannot open the store file";
    case CFG_E_IO: return "cannot read or write the store file";
    case CFG_E_MAGIC: return "not a configuration store";
    case CFG_E_VERSION: return "store of an unknown format version";
    case CFG_E_TRUNCATED: return "store file is truncated";
    case CFG_E_CHECKSUM: return "store file is damaged (checksum)";
    case CFG_E_DAMAGED: return "store file is damaged (record list)";
    case CFG_E_NORECORD: return "no such record";
    case CFG_E_FULL: return "store is full";
    case CFG_E_BADARG: return "bad argument";
    case CFG_E_NAME: return "unusable file name";
    default: return "store error";
  }
}

// Accepts a whole string as a number from 0 to max, both included, and writes *out only on
// success. Base 0 lets strtoul read the C forms: "16", "0x10" and "020" all give 16. Null and
// empty strings are refused first, because strtoul would give 0 for an empty one.
bool number(const char* s, unsigned long max, unsigned long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  // A character left at end means trailing text, so "12x" is refused. The sign needs its own test
  // because strtoul accepts "-1" and wraps it to a huge unsigned value.
  if (*end || v > max || s[0] == '-') return false;
  *out = v;
  return true;
}

// Hex bytes from any number of words; blanks, ',' and ':' between digits are allowed.
bool parse_hex(int argc, char** argv, int from, std::vector<uint8_t>* out) {
  // The digits of all words are joined before they are paired, so "F5C3 11" and "F5 C3 11" give
  // the same three bytes, and even "F 5" gives F5.
  std::string digits;
  for (int i = from; i < argc; ++i)
    for (const char* p = argv[i]; *p; ++p) {
      if (*p == ' ' || *p == ',' || *p == ':') continue;
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
      digits += *p;
    }
  // Only the total must be even. The vector is cleared after this test, so a refused input leaves
  // the caller's bytes as they were.
  if (digits.size() % 2) return false;
  out->clear();
  // stoul cannot throw here: each pair consists of characters that isxdigit accepted.
  for (size_t i = 0; i < digits.size(); i += 2) out->push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// Writes rows of 16 bytes: offset, hex columns, then the same bytes as text. A row with a
// four-digit offset takes 5 + 48 + 2 + 16 = 71 characters, so the buffer has room for it and its
// NUL. A record without data prints nothing.
void dump(const sitecfg::Record& r, std::ostream& out) {
  char line[100];
  for (size_t at = 0; at < r.data.size(); at += 16) {
    int n = std::snprintf(line, sizeof line, "%04zx ", at);
    // Places past the record's end get three blanks, which keeps the text column aligned. For 20
    // bytes, the row at 0010 has 4 values and 12 blank places.
    for (size_t i = at; i < at + 16; ++i)
      n += i < r.data.size() ? std::snprintf(line + n, sizeof line - size_t(n), " %02x", r.data[i])
                             : std::snprintf(line + n, sizeof line - size_t(n), "   ");
    n += std::snprintf(line + n, sizeof line - size_t(n), "  ");
    for (size_t i = at; i < at + 16 && i < r.data.size(); ++i)
      line[n++] = r.data[i] >= 0x20 && r.data[i] < 0x7F ? char(r.data[i]) : '.';
    // The text characters were stored one by one, without snprintf, so the row has to be
    // terminated by hand.
    line[n] = 0;
    out << line << "\n";
  }
}

// One record that a new store starts with. The name is only pointed to, so its text must outlive
// the Seed.
struct Seed {
  WORD type;
  const char* name;
  size_t size;
};

// Gives back exit code 1, so that a caller can report and leave in one return statement; usage
// does the same with 2.
int fail(std::ostream& err, const std::string& what, WORD st) {
  err << "cfgstore: " << what << ": " << status_text(st) << "\n";
  return 1;
}

// ---- Records by field names ---------------------------------------------------------------------

enum FieldKind { F_WORD, F_BYTE, F_CHAR, F_TEXT };

// Ties a name to a place in a record's data. The offset counts from the start of the record,
// except in the two entry tables, where it counts from the start of an entry until entry_fields
// moves it. The texts are pointed to, not owned.
struct Field {
  const char* name;
  size_t at;
  FieldKind kind;
  size_t width;  // F_TEXT: the field's bytes, its NUL included
  const char* meaning;
};

// The field tables serve both directions: show_record prints through them and set_field writes
// through them, so a wrong offset or width here misreads the record and also overwrites its
// neighbours.
const Field kGlobalFields[] = {
    {"country", GLB_COUNTRY, F_BYTE, 1, "country value"},
    {"layout", GLB_LAYOUT, F_TEXT, GLB_LAYOUT_W, "keyboard layout name"},
    {"typeahead", GLB_TYPEAHEAD, F_BYTE, 1, "1: keys typed ahead are kept"},
    {"adapter", GLB_ADAPTER, F_TEXT, GLB_ADAPTER_W, "LAN adapter record in use"},
};
// The part that both LAN adapter records share, so these offsets have to hold for the NetBIOS and
// the NetWare type alike. The four gateway names are slots of equal width, one right after the
// other.
const Field kLanFields[] = {
    {"gateway1", LAN_GWNAME, F_TEXT, LAN_GWNAME_W, "gateway name"},
    {"gateway2", LAN_GWNAME + LAN_GWNAME_W, F_TEXT, LAN_GWNAME_W, "gateway name"},
    {"gateway3", LAN_GWNAME + 2 * LAN_GWNAME_W, F_TEXT, LAN_GWNAME_W, "gateway name"},
    {"gateway4", LAN_GWNAME + 3 * LAN_GWNAME_W, F_TEXT, LAN_GWNAME_W, "gateway name"},
    {"logonmode", LAN_LOGONMODE, F_WORD, 2, "user id and password option 0..2"},
    {"workstation", LAN_WSNAME, F_TEXT, LAN_WSNAME_W, "symbolic workstation name"},
    {"retrycount", LAN_RETRYCOUNT, F_WORD, 2, "gateway search count"},
    {"retrywait", LAN_RETRYWAIT, F_WORD, 2, "gateway search delay"},
    {"offline", LAN_OFFLINE, F_WORD, 2, "1: start without a connection"},
    {"options", LAN_OPTIONS, F_TEXT, LAN_OPTIONS_W, "engine options (the first 50 read)"},
};
const Field kNetbiosFields[] = {
    {"lanadapter", NB_ADAPTER, F_WORD, 2, "network adapter number 0..1"},
    {"xmittimeout", NB_XMIT_TIMEOUT, F_WORD, 2, "LAN transmit time-out 0..60"},
    {"recvtimeout", NB_RECV_TIMEOUT, F_WORD, 2, "LAN receive time-out 0..60"},
    {"xmitncbs", NB_XMIT_NCBS, F_WORD, 2, "transmit NCBs 1..5"},
    {"recvncbs", NB_RECV_NCBS, F_WORD, 2, "receive NCBs 1..5"},
};
// Network numbers and node addresses are text fields, so they are set and shown as characters and
// not as binary values.
const Field kNetwareFields[] = {
    {"searchmode", NW_SEARCHMODE, F_WORD, 2, "0 by name, 1 by network and node"},
    {"localsearch", NW_LOCALSEARCH, F_WORD, 2, "1: search the local network only"},
    {"gwnet1", NW_GWNET, F_TEXT, NW_GWNET_W, "gateway network number"},
    {"gwnet2", NW_GWNET + NW_GWNET_W, F_TEXT, NW_GWNET_W, "gateway network number"},
    {"gwnet3", NW_GWNET + 2 * NW_GWNET_W, F_TEXT, NW_GWNET_W, "gateway network number"},
    {"gwnet4", NW_GWNET + 3 * NW_GWNET_W, F_TEXT, NW_GWNET_W, "gateway network number"},
    {"gwnode1", NW_GWNODE, F_TEXT, NW_GWNODE_W, "gateway node address"},
    {"gwnode2", NW_GWNODE + NW_GWNODE_W, F_TEXT, NW_GWNODE_W, "gateway node address"},
    {"gwnode3", NW_GWNODE + 2 * NW_GWNODE_W, F_TEXT, NW_GWNODE_W, "gateway node address"},
    {"gwnode4", NW_GWNODE + 3 * NW_GWNODE_W, F_TEXT, NW_GWNODE_W, "gateway node address"},
    {"xmitecbs", NW_XMIT_ECBS, F_WORD, 2, "transmit ECBs 1..10"},
    {"recvecbs", NW_RECV_ECBS, F_WORD, 2, "receive ECBs 1..10"},
    {"maxlisten", NW_MAXLISTEN, F_WORD, 2, "maximum listens 1..99"},
    {"random", NW_RANDOM_SELECT, F_WORD, 2, "1: gateways tried in random order"},
};
const Field kConnectionFields[] = {
    {"transport", CON_TRANSPORT, F_WORD, 2, "5 NetBIOS, 6 NetWare"},
};
// The display model is held in several fields: by the meanings given here, model 4 goes with
// modelindex 2. Setting one does not adjust the others, so a change of model needs an assignment
// for each.
const Field kSessionFields[] = {
    {"letter", SES_SHORTNAME, F_CHAR, 1, "short-name letter"},
    {"number", SES_NUMBER, F_WORD, 2, "session number 1..5"},
    {"kind", SES_KIND, F_WORD, 2, "0 display, 1 printer"},
    {"model", SES_MODEL, F_WORD, 2, "display 2..5, printer LU type 1 or 3, 99 any"},
    {"modelindex", SES_MODELINDEX, F_WORD, 2, "display model 2..5 as 0..3"},
    {"modeltext", SES_MODELTEXT, F_TEXT, SES_MODELTEXT_W, "model as shown"},
    {"connection", SES_CONNECTION, F_TEXT, SES_CONNECTION_W, "NETBIOS, NETWARE, DECSNAGW or EICON"},
    {"bufsize", SES_BUFSIZE, F_WORD, 2, "buffer size (0: the default)"},
};

// The DECnet and card clients' adapter records: an options string, then one connection entry
// per session letter (entry1 ... entry5), each field named "entryN.field".
constexpr WORD CFG_TYPE_CARD = 31, CFG_TYPE_DECNET = 32;
// The options text takes bytes 15 to 65 and the entries start at 97, in both adapter records. The
// code for entries relies on these places being common to the two types.
constexpr size_t ADP_OPTIONS = 15, ADP_OPTIONS_W = 51, ADP_ENTRIES = 97, ADP_ENTRY_COUNT = 5;
// The time-out word fills bytes 95 and 96, right before the first entry. Five entries end at 97 +
// 5 * 67 = 432 in a card record and at 97 + 5 * 133 = 762 in a DECnet record.
constexpr size_t CARD_TIMEOUT = 95, CARD_ENTRY_SIZE = 67, DECNET_ENTRY_SIZE = 133;

const Field kCardFields[] = {
    {"options", ADP_OPTIONS, F_TEXT, ADP_OPTIONS_W, "engine options"},
    {"timeout", CARD_TIMEOUT, F_WORD, 2, "call time-out"},
};
// Offsets are relative to the entry. The letter must stay at offset 0, since show_record looks at
// an entry's first byte to tell whether the entry is in use.
const Field kCardEntry[] = {
    {"letter", 0, F_CHAR, 1, "session letter"},
    {"pu", 1, F_TEXT, 9, "PU name"},
    {"gateway", 17, F_TEXT, 16, "gateway name (padded with blanks)"},
    {"local", 33, F_TEXT, 16, "local name"},
    {"adapter", 49, F_BYTE, 1, "256 minus the adapter number"},
    {"lu", 50, F_BYTE, 1, "LU number"},
    {"limit", 51, F_BYTE, 1, "highest LU number tried"},
};
const Field kDecnetFields[] = {
    {"options", ADP_OPTIONS, F_TEXT, ADP_OPTIONS_W, "engine options"},
};
// The named fields end at byte 118 of the entry's 133, and bytes 8 to 24 have no name either; such
// bytes can be seen with dump and changed with patch or write.
const Field kDecnetEntry[] = {
    {"letter", 0, F_CHAR, 1, "session letter"},
    {"gateway", 1, F_TEXT, 7, "gateway node name"},
    {"access", 25, F_TEXT, 17, "access name"},
    {"luinuse", 42, F_BYTE, 1, "1: the LU name is used, not PU.LU"},
    {"pu", 43, F_TEXT, 9, "PU name"},
    {"luaddress", 52, F_TEXT, 4, "LU address"},
    {"luname", 56, F_TEXT, 9, "LU name"},
    {"security", 65, F_BYTE, 1, "1: security (y)"},
    {"connect", 66, F_BYTE, 1, "1 the engine connects, 0 it listens"},
    {"destunit", 67, F_TEXT, 9, "destination unit"},
    {"logonmode", 76, F_TEXT, 9, "logon mode"},
    {"userdata", 85, F_TEXT, 33, "user data (ASCII; sent in EBCDIC)"},
};

// The entry fields of every entry, named and placed.
std::vector<Field> entry_fields(const Field* entry, size_t n, size_t entry_size) {
  // A Field holds a bare pointer to its name, so the built names must live as long as the tables.
  // Each string has its own allocation because a growing vector moves its elements, and a short
  // string moved that way would take its characters to another address.
  static std::vector<std::unique_ptr<std::string>> names;
  std::vector<Field> table;
  for (size_t e = 0; e < ADP_ENTRY_COUNT; ++e)
    for (size_t i = 0; i < n; ++i) {
      names.push_back(std::make_unique<std::string>("entry" + std::to_string(e + 1) + "." + entry[i].name));
      Field f = entry[i];
      f.name = names.back()->c_str();
      // For the card's entry2.lu this gives 97 + 1 * 67 + 50 = 214: e counts from 0 while the
      // names count from 1.
      f.at = ADP_ENTRIES + e * entry_size + entry[i].at;
      table.push_back(f);
    }
  return table;
}

// All named fields of one record type, as two tables read one after the other. An index below
// first_n is in first; from there on it is in more, less first_n. A type with one table has a null
// more and a count of 0.
struct FieldSet {
  WORD type;
  const char* kind;
  const Field* first;
  size_t first_n;
  const Field* more;
  size_t more_n;
};

// Expands to two initializers, the table and its length. The argument has to be a real array,
// because sizeof on a pointer would give a wrong length.
#define FIELDS(t) t, sizeof t / sizeof t[0]
const FieldSet kFieldSets[] = {
    {CFG_TYPE_GLOBAL, "global", FIELDS(kGlobalFields), nullptr, 0},
    {CFG_TYPE_SESSION, "session", FIELDS(kSessionFields), nullptr, 0},
    {CFG_TYPE_CONNECTION, "connection", FIELDS(kConnectionFields), nullptr, 0},
    {CFG_TYPE_NETBIOS, "NetBIOS adapter", FIELDS(kLanFields), FIELDS(kNetbiosFields)},
    {CFG_TYPE_NETWARE, "NetWare adapter", FIELDS(kLanFields), FIELDS(kNetwareFields)},
};

// Finds the fields for a record type, or null when the type has none. The result points to static
// data, so callers may keep it and must not free it.
const FieldSet* field_set(WORD type) {
  for (const FieldSet& f : kFieldSets)
    if (f.type == type) return &f;
  if (type == CFG_TYPE_CARD) {
    // Built on the first request and kept. The set below stores the vector's data pointer, so the
    // vector must be made before it and never change afterwards.
    static const std::vector<Field> card = entry_fields(FIELDS(kCardEntry), CARD_ENTRY_SIZE);
    static const FieldSet set = {CFG_TYPE_CARD, "card adapter", FIELDS(kCardFields), card.data(), card.size()};
    return &set;
  }
  if (type == CFG_TYPE_DECNET) {
    static const std::vector<Field> decnet = entry_fields(FIELDS(kDecnetEntry), DECNET_ENTRY_SIZE);
    static const FieldSet set = {CFG_TYPE_DECNET, "DECnet adapter", FIELDS(kDecnetFields), decnet.data(),
                                 decnet.size()};
    return &set;
  }
  return nullptr;
}
#undef FIELDS

// Names match exactly, case included. The index runs over both tables as if they were one, in the
// same order as show_record prints them.
const Field* find_field(const FieldSet& set, const std::string& name) {
  for (size_t i = 0; i < set.first_n + set.more_n; ++i) {
    const Field& f = i < set.first_n ? set.first[i] : set.more[i - set.first_n];
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string field_value(const sitecfg::Record& r, const Field& f) {
  // A stored record can be shorter than its type's layout; this test keeps the reads below inside
  // the data.
  if (f.at + f.width > r.data.size()) return "(beyond the record)";
  const uint8_t* p = r.data.data() + f.at;
  switch (f.kind) {
    // Words are stored low byte first: the bytes 2C 01 read as 300.
    case F_WORD: return std::to_string(p[0] | (p[1] << 8));
    case F_BYTE: return std::to_string(p[0]);
    case F_CHAR: return p[0] >= 0x20 && p[0] < 0x7F ? std::string(1, char(p[0])) : "(none)";
    case F_TEXT: {
      std::string t;
      // Stops at the NUL or at the field's width, so a field filled to its last byte is still read
      // within bounds. Unprintable bytes show as '.', so the shown text is not always what is
      // stored.
      for (size_t i = 0; i < f.width && p[i]; ++i) t += p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '.';
      return "\"" + t + "\"";
    }
  }
  return "";
}

void show_record(const sitecfg::Record& r, std::ostream& out) {
  const FieldSet* set = field_set(r.type);
  out << "record " << r.id << " type " << r.type;
  if (set) out << " (" << set->kind << ")";
  out << " \"" << r.name << "\"\n";
  if (!set) {
    out << "  no named fields; see cfgstore dump\n";
    return;
  }
  char line[160];
  bool unused = false;
  for (size_t i = 0; i < set->first_n + set->more_n; ++i) {
    const Field& f = i < set->first_n ? set->first[i] : set->more[i - set->first_n];
    // An adapter's connection entry without a session letter is not in use: left out.
    if (i >= set->first_n && (set->type == CFG_TYPE_CARD || set->type == CFG_TYPE_DECNET)) {
      size_t entry_size = set->type == CFG_TYPE_CARD ? CARD_ENTRY_SIZE : DECNET_ENTRY_SIZE;
      // The division drops the field's place within its entry and leaves the entry's start. DECnet
      // entry2.pu is at 273: (273 - 97) / 133 is 1, so the letter is at 97 + 133 = 230.
      size_t letter = ADP_ENTRIES + (f.at - ADP_ENTRIES) / entry_size * entry_size;
      // An entry that starts beyond a short record counts as unused as well, and the test for the
      // length must come before the read.
      if (letter >= r.data.size() || !r.data[letter]) {
        unused = true;
        continue;
      }
    }
    std::snprintf(line, sizeof line, "  %-16s %-20s %s\n", f.name, field_value(r, f).c_str(), f.meaning);
    out << line;
  }
  if (unused) out << "  (entries without a letter are not shown; set entryN.letter to use one)\n";
}

// Sets one field from NAME=VALUE; a message in *why when the value does not fit the field.
bool set_field(sitecfg::Record* r, const std::string& assignment, std::string* why) {
  // The split is at the first '=', so the value may itself contain '=', as an options text might.
  size_t eq = assignment.find('=');
  const FieldSet* set = field_set(r->type);
  // The refusals use the comma operator: the message goes to *why, and false is what gets
  // returned.
  if (!set) return *why = "record " + std::to_string(r->id) + " has no named fields", false;
  if (eq == std::string::npos) return *why = "\"" + assignment + "\" is not FIELD=VALUE", false;
  std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  const Field* f = find_field(*set, name);
  if (!f) return *why = "a " + std::string(set->kind) + " record has no field \"" + name + "\"", false;
  if (f->at + f->width > r->data.size()) return *why = "record " + std::to_string(r->id) + " is too short", false;
  uint8_t* p = r->data.data() + f->at;
  unsigned long n = 0;
  switch (f->kind) {
    case F_WORD:
    case F_BYTE:
      if (!number(value.c_str(), f->kind == F_WORD ? 0xFFFF : 0xFF, &n))
        return *why = name + ": \"" + value + "\" is not a number of " + (f->kind == F_WORD ? "0..65535" : "0..255"), false;
      // Low byte first, as field_value reads it: 300 is stored as 2C 01. For a byte field p[1]
      // belongs to whatever follows and is left alone.
      p[0] = uint8_t(n);
      if (f->kind == F_WORD) p[1] = uint8_t(n >> 8);
      return true;
    case F_CHAR:
      // An empty value is refused too, so a session letter cannot be cleared to zero this way;
      // patch can do that.
      if (value.size() != 1) return *why = name + ": one character, not \"" + value + "\"", false;
      p[0] = uint8_t(value[0]);
      return true;
    case F_TEXT:
      // One byte is kept for the NUL: luaddress, 4 bytes wide, takes at most 3 characters.
      if (value.size() > f->width - 1)
        return *why = name + ": \"" + value + "\" is longer than " + std::to_string(f->width - 1) + " characters", false;
      cfg_put_text(r->data.data(), f->at, f->width, value.c_str());
      return true;
  }
  return false;
}

// A record by id, or by name when the name is the only one of its kind.
sitecfg::Record* find_record(sitecfg::Store& s, const std::string& key, std::string* why) {
  unsigned long id = 0;
  // A key that reads as a number is taken as an id and is not tried as a name, so a record named
  // "12" can be reached only through its id.
  if (number(key.c_str(), 0xFFFF, &id)) {
    if (sitecfg::Record* r = s.find(uint16_t(id))) return r;
    return *why = "record " + key + ": no such record", nullptr;
  }
  sitecfg::Record* found = nullptr;
  std::string ids;
  int count = 0;
  // The whole list is searched, not just up to the first match, because names may repeat: the seed
  // uses NETBIOS for both an adapter and a connection. The ids found go into the message, so the
  // user can choose.
  for (auto& r : s.records)
    if (r.name == key) {
      found = &r;
      ids += (count++ ? ", " : "") + std::to_string(r.id);
    }
  if (count == 1) return found;
  if (count) return *why = "\"" + key + "\" names records " + ids + "; give the id", nullptr;
  return *why = "no record is named \"" + key + "\"", nullptr;
}

// ---- Conversion through the converter's own code --------------------------------------------

const char* converter_text(void*, int id) {
  // The list macro expands to one case for each converter text. An unknown id gives an empty
  // string and not null.
  switch (id) {
#define TEXT_CASE(n, t) \
  case n: return t;
    RECASTXR_TEXTS(TEXT_CASE)
#undef TEXT_CASE
    default: return "";
  }
}

// ctx is the address of the message string in convert. Each call replaces the text, so only the
// converter's last message is printed.
void converter_show(void* ctx, const char* text) { *static_cast<std::string*>(ctx) = text; }

// The records of a fresh store: five fixed ones and 26 sessions, 31 in all. Both the seed command
// and convert use this list, so the two start from the same store.
std::vector<Seed> seed_records() {
  std::vector<Seed> seeds = {{CFG_TYPE_GLOBAL, "", CFG_GLOBAL_SIZE},
                             {CFG_TYPE_NETBIOS, "NETBIOS", CFG_NETBIOS_SIZE},
                             {CFG_TYPE_NETWARE, "NETWARE", CFG_NETWARE_SIZE},
                             {CFG_TYPE_CONNECTION, "NETBIOS", CFG_CONNECTION_SIZE},
                             {CFG_TYPE_CONNECTION, "NETWARE", CFG_CONNECTION_SIZE}};
  // Static because the seeds keep only pointers to these names. Six bytes hold "ALONG" and its
  // NUL.
  static char names[26][6];
  for (int i = 0; i < 26; ++i) {
    std::snprintf(names[i], sizeof names[i], "%cLONG", 'A' + i);
    seeds.push_back({CFG_TYPE_SESSION, names[i], CFG_SESSION_SIZE});
  }
  return seeds;
}

// Reads in binary mode, so line ends arrive unchanged, and appends to *text without clearing it
// first.
bool read_text_file(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
  // and it has to be asked before the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Converts a LAN client text configuration into the store FILE, as the converter program does;
// a missing store is seeded first.
int convert(const std::string& file, const std::string& text_file, std::ostream& out, std::ostream& err) {
  // The text is read before the store is touched, so an unreadable text file does not leave a
  // newly seeded store behind.
  std::string text;
  if (!read_text_file(text_file, &text)) {
    err << "cfgstore: " << text_file << ": cannot read the configuration text\n";
    return 1;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    sitecfg::Store s;
    for (const Seed& seed : seed_records()) s.add(seed.type, seed.name, seed.size, nullptr, nullptr);
    // The seeded store must be on disk before the conversion, which opens it by name. It stays
    // there if a later step fails.
    if (WORD rc = sitecfg::save_file(file, s)) return fail(err, file, rc);
    out << file << ": a new store with the seed records\n";
  }
  // The converter saves to a DOS path: the store's own, with '\' for '/'.
  if (file.find_first_of("\\:") != std::string::npos) {
    // Once '/' has become '\', a '\' that belonged to the name could no longer be told from a
    // separator.
    err << "cfgstore: " << file << ": a store name with '\\' or ':' cannot be converted into\n";
    return 1;
  }
  // "COM.CFG" becomes ".\COM.CFG", and "cfg/COM.CFG" becomes "cfg\COM.CFG".
  std::string target = file;
  if (target.find('/') == std::string::npos) target = "./" + target;
  for (char& c : target)
    if (c == '/') c = '\\';
  if (WORD rc = CFGWOPEN(target.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2)) return fail(err, file, rc);
  // From here on the store is open, so every way out has to go through CFGWCLOSE.
  if (WORD rc = CFGWLOAD()) {
    CFGWCLOSE();
    return fail(err, file, rc);
  }
  std::string message;
  CONVENV env = {&message, converter_text, converter_show};
  int done = convert_text_config(text.data(), text.size(), target.c_str(), &env);
  CFGWCLOSE();
  // The message string serves both outcomes: it holds the reason after a failure and the
  // converter's closing text after a success.
  if (!done) {
    err << "cfgstore: " << text_file << ": " << message << "\n";
    return 1;
  }
  out << message << "\n";
  return 0;
}

// Exit code 2 marks a wrong command line, while 1 means that the request was understood but could
// not be done.
int usage(std::ostream& err) {
  err << "usage: cfgstore list|show|set|convert|dump|write|patch|add|delete|new|seed FILE [...] (see cfgstore --help)\n";
  return 2;
}

void help(std::ostream& out) {
  out << "usage: cfgstore COMMAND FILE [...]\n"
         "Lists, shows and changes the records of a configuration store file (COM.CFG).\n"
         "  list FILE                  every record: id, type, flags, size, name, links\n"
         "  show FILE [ID|NAME]        the records (or one) field by field: name, value, meaning\n"
         "  set FILE ID|NAME FIELD=VALUE...  fields of one record by their names (see show)\n"
         "  convert FILE TEXT.CFG      a LAN client text configuration converted into the store,\n"
         "                             as RECASTX does; a missing store is seeded first\n"
         "  dump FILE ID               one record's bytes, in hex and as text\n"
         "  write FILE ID HEX...       a record's bytes, all of them\n"
         "  patch FILE ID OFFSET HEX...  bytes of a record from an offset on\n"
         "  add FILE TYPE NAME SIZE    a new record of zeros; prints its id\n"
         "  delete FILE ID             removes a record\n"
         "  new FILE                   an empty store (an existing file is not overwritten)\n"
         "  seed FILE                  a store with the global, NETBIOS and NETWARE records and\n"
         "                             session records ALONG to ZLONG\n"
         "  --help                     this text\n"
         "  --version                  the version\n";
}

}  // namespace

// Runs one command and returns the process exit code. new, seed and convert come first because
// they must work without an existing store. The others load the whole store, work on it in memory
// and, if they change it, save it as their last step, so a refused argument leaves the file as it
// was.
int cfgstore_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc == 2 && std::string(argv[1]) == "--help") return help(out), 0;
  if (argc == 2 && std::string(argv[1]) == "--version") {
    out << "cfgstore " << ZUR_VERSION << "\n";
    return 0;
  }
  if (argc < 3) return usage(err);
  std::string cmd = argv[1], file = argv[2];

  if (cmd == "new" || cmd == "seed") {
    if (argc != 3) return usage(err);
    struct stat st;
    // An existing file is left alone even when it is empty or not a store.
    if (::stat(file.c_str(), &st) == 0) {
      err << "cfgstore: " << file << " exists; not overwritten\n";
      return 1;
    }
    sitecfg::Store s;
    if (cmd == "seed") {
      for (const Seed& seed : seed_records()) s.add(seed.type, seed.name, seed.size, nullptr, nullptr);
    }
    if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
    out << file << ": " << s.records.size() << " records\n";
    return 0;
  }

  if (cmd == "convert") {
    if (argc != 4) return usage(err);
    return convert(file, argv[3], out, err);
  }

  sitecfg::Store s;
  // A file that does not load is reported here, before the command word is looked at any further.
  if (WORD st = sitecfg::load_file(file, &s)) return fail(err, file, st);

  if (cmd == "show" && (argc == 3 || argc == 4)) {
    if (argc == 4) {
      std::string why;
      sitecfg::Record* r = find_record(s, argv[3], &why);
      if (!r) return err << "cfgstore: " << why << "\n", 1;
      show_record(*r, out);
      return 0;
    }
    for (const auto& r : s.records) show_record(r, out);
    return 0;
  }
  if (cmd == "set") {
    if (argc < 5) return usage(err);
    std::string why;
    sitecfg::Record* r = find_record(s, argv[3], &why);
    if (!r) return err << "cfgstore: " << why << "\n", 1;
    // The assignments are applied in order to the record in memory. The first one refused ends the
    // command before the save, so either all of them reach the file or none does.
    for (int i = 4; i < argc; ++i)
      if (!set_field(r, argv[i], &why)) return err << "cfgstore: " << why << "; nothing changed\n", 1;
    if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
    return 0;
  }

  if (cmd == "list" && argc == 3) {
    char line[160];
    out << "   id type flags size name       links\n";
    for (const auto& r : s.records) {
      std::snprintf(line, sizeof line, "%5u %4u %5u %4zu %-10s", r.id, r.type, r.flags, r.data.size(), r.name.c_str());
      out << line;
      for (uint16_t l : r.links) out << " " << l;
      out << "\n";
    }
    if (s.adapter_type) out << "adapter in use: " << s.adapter_name << " (type " << s.adapter_type << ")\n";
    return 0;
  }

  unsigned long id = 0;
  // The remaining commands take a record id in this place. add has a type there instead and checks
  // its own arguments, including how many there are.
  if (argc < 4 || !number(argv[3], 0xFFFF, &id)) {
    if (cmd != "add") return usage(err);
  }

  if (cmd == "add") {
    unsigned long type = 0, size = 0;
    if (argc != 6 || !number(argv[3], 0xFFFF, &type) || !number(argv[5], CFG_MAX_DATA, &size)) return usage(err);
    uint16_t rid = 0;
    if (WORD st = s.add(uint16_t(type), argv[4], size, nullptr, &rid)) return fail(err, "add", st);
    if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
    // The bare id is printed only after the save succeeded, so a script that reads it can rely on
    // the record being in the file.
    out << rid << "\n";
    return 0;
  }

  // Only ids work from here on; names are accepted by show and set alone.
  sitecfg::Record* r = s.find(uint16_t(id));
  if (!r) return fail(err, "record " + std::to_string(id), CFG_E_NORECORD);

  if (cmd == "dump" && argc == 4) {
    out << "record " << r->id << " type " << r->type << " \"" << r->name << "\" " << r->data.size() << " bytes\n";
    dump(*r, out);
    return 0;
  }
  if (cmd == "delete" && argc == 4) {
    // r must not be used after this, since its record is gone. The save at the end needs only the
    // store.
    s.remove(r->id);
  } else if (cmd == "write" && argc >= 5) {
    std::vector<uint8_t> bytes;
    if (!parse_hex(argc, argv, 4, &bytes)) return usage(err);
    // write replaces the contents but never the size, so the byte count must match exactly; patch
    // is the way to change a part.
    if (bytes.size() != r->data.size()) {
      err << "cfgstore: record " << id << " holds " << r->data.size() << " bytes, " << bytes.size() << " given\n";
      return 1;
    }
    r->data = bytes;
  } else if (cmd == "patch" && argc >= 6) {
    unsigned long at = 0;
    std::vector<uint8_t> bytes;
    if (!number(argv[4], 0xFFFF, &at) || !parse_hex(argc, argv, 5, &bytes)) return usage(err);
    // The patch may end exactly at the record's end: in 12 bytes, two bytes fit at offset 10,
    // while at offset 11 they would end at 13 and are refused. The sum cannot overflow, as the
    // offset is at most 65535.
    if (at + bytes.size() > r->data.size()) {
      err << "cfgstore: record " << id << " holds " << r->data.size() << " bytes; the patch ends at "
          << at + bytes.size() << "\n";
      return 1;
    }
    std::copy(bytes.begin(), bytes.end(), r->data.begin() + long(at));
  } else {
    // Unknown commands end here, and so do known ones with a wrong number of arguments, provided
    // that the id named an existing record.
    return usage(err);
  }
  // The common save for delete, write and patch; dump has already returned, so it never rewrites
  // the file.
  if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
  return 0;
}
