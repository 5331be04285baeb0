// The converter's core: tokens, the keyword table, the checks, and the record writes.
#include "cfgconv/convert.h"

#include <cstdio>
#include <cstring>

#include "cfgconv/cfgrec.h"
#include "sitecfg/sitecfg.h"

namespace {

// ---- Tokens --------------------------------------------------------------------------------------

bool is_gap(char c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n' || c == ':'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }
// ASCII letters only; every other character passes through unchanged, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Works in place up to the NUL. The table words are upper case, so tokens must pass through here
// before find_keyword compares them.
void upper_text(char* s) {
  for (; *s; ++s) *s = upper(*s);
}

// One token: gaps before it are skipped; it ends at a line end, a ':' or the end of the text;
// blanks inside are dropped; at most CONV_TOKEN_MAX characters are kept. false at the end.
bool next_token(const char* t, size_t len, size_t* pos, char* out) {
  // The position is left on the character that ended the token, not behind it. The next call skips
  // that character as a gap, and read_options relies on still finding the ':' there. Because line
  // ends are gaps too, a keyword and its value may stand on different lines.
  size_t p = *pos;
  while (p < len && is_gap(t[p])) ++p;
  if (p >= len) {
    *pos = p;
    out[0] = 0;
    return false;
  }
  // Dropping the blanks turns "Gateway Name 2" into "GatewayName2", the form the keyword table
  // needs. Characters beyond the limit are still consumed, so the tail of an overlong token does
  // not come back as a token of its own.
  size_t n = 0;
  for (; p < len && !is_line_end(t[p]) && t[p] != ':'; ++p) {
    if (t[p] == ' ' || t[p] == '\t') continue;
    if (n < CONV_TOKEN_MAX) out[n++] = t[p];
  }
  // The caller's buffer must hold CONV_TOKEN_MAX + 1 characters for this NUL.
  out[n] = 0;
  *pos = p;
  // The character after the skipped gaps was no blank, ':' or line end, so a token reported with
  // true has at least one character stored.
  return true;
}

// Decimal, with leading blanks and a sign; stops at the first non-digit; low 16 bits.
WORD parse_number(const char* v) {
  while (*v == ' ' || *v == '\t') ++v;
  // A minus wraps in 16 bits: "-1" becomes 65535, which is above the upper limits used below and
  // so is refused by set_range. Text without a leading digit gives 0.
  bool neg = false;
  if (*v == '+' || *v == '-') neg = *v++ == '-';
  unsigned n = 0;
  for (; *v >= '0' && *v <= '9'; ++v) n = (n * 10 + unsigned(*v - '0')) & 0xFFFFu;
  return WORD(neg ? (0u - n) & 0xFFFFu : n);
}

// Hexadecimal; -1 when a character is no hexadecimal digit.
int parse_country_code(const char* v) {
  // The country code is read in base 16: "16" gives 22 and "1F" gives 31, the two upper ends
  // k_country tests for. The mask keeps the result within 0..65535, so it cannot be mistaken for
  // the -1 of a failure.
  unsigned n = 0;
  if (!*v) return -1;
  for (; *v; ++v) {
    char c = upper(*v);
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return -1;
    n = (n * 16 + d) & 0xFFFFu;
  }
  return int(n);
}

// Accepts digits and capitals, plus '*' or small letters on request. An empty text is refused. The
// handlers pass a max one below the size of their field, so an accepted value is copied whole with
// its NUL.
bool chars_in(const char* v, size_t max, bool star, bool lower) {
  size_t n = strlen(v);
  if (n < 1 || n > max) return false;
  for (; *v; ++v) {
    char c = *v;
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (star && c == '*') ||
              (lower && c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// A value outside lo..hi is ignored and leaves the field as it was: still -1 when nothing valid
// came before, which check_text_config then reports as not given, or else the earlier valid value.
void set_range(SHORT* field, const char* v, unsigned lo, unsigned hi) {
  WORD n = parse_number(v);
  if (n >= lo && n <= hi) *field = SHORT(n);
}

// For the two WORD fields, which start at 0 and have no "not given" state. A refused value
// therefore leaves 0 or the earlier number, and no check reports it.
void set_range_word(WORD* field, const char* v, unsigned lo, unsigned hi) {
  WORD n = parse_number(v);
  if (n >= lo && n <= hi) *field = n;
}

// ---- Keyword handlers: (text, entry or session index, value) --------------------------------------

void k_netbios(CFGTEXT* c, int, const char*) { c->netbios = TRUE; }
// The kind flags are only ever set, so one text may name both kinds and have both sets of records
// written.
void k_netware(CFGTEXT* c, int, const char*) { c->netware = TRUE; }
// No range is checked here or for the layout type: build_global only compares them with a few
// numbers, and the rest fall to its default layout.
void k_kbtype(CFGTEXT* c, int, const char* v) { c->kbtype = SHORT(parse_number(v)); }
void k_layout(CFGTEXT* c, int, const char* v) { c->layouttype = SHORT(parse_number(v)); }
// Only gateway names may hold '*'; network numbers and node addresses may not.
void k_gwname(CFGTEXT* c, int i, const char* v) {
  if (chars_in(v, 8, true, false)) std::snprintf(c->gwname[i], sizeof c->gwname[i], "%s", v);
}
void k_gwnet(CFGTEXT* c, int i, const char* v) {
  if (chars_in(v, 8, false, false)) std::snprintf(c->gwnet[i], sizeof c->gwnet[i], "%s", v);
}
void k_gwnode(CFGTEXT* c, int i, const char* v) {
  if (chars_in(v, 12, false, false)) std::snprintf(c->gwnode[i], sizeof c->gwnode[i], "%s", v);
}
void k_pswd(CFGTEXT* c, int, const char* v) { set_range(&c->pswdoption, v, 0, 2); }
// The one checked name that may hold small letters; its table row keeps the case of the value to
// match.
void k_wsname(CFGTEXT* c, int, const char* v) {
  if (chars_in(v, 8, false, true)) std::snprintf(c->wsname, sizeof c->wsname, "%s", v);
}
void k_xmit_to(CFGTEXT* c, int, const char* v) { set_range(&c->xmit_timeout, v, 0, 60); }
void k_recv_to(CFGTEXT* c, int, const char* v) { set_range(&c->recv_timeout, v, 0, 60); }
void k_xmit_ncb(CFGTEXT* c, int, const char* v) { set_range(&c->xmit_ncbs, v, 1, 5); }
void k_recv_ncb(CFGTEXT* c, int, const char* v) { set_range(&c->recv_ncbs, v, 1, 5); }
void k_adapter(CFGTEXT* c, int, const char* v) { set_range(&c->adapter, v, 0, 1); }
// Accepts the same codes country_value has an answer for, so its 0 for unknown codes does not
// reach the store from here. A new code has to be added in both places.
void k_country(CFGTEXT* c, int, const char* v) {
  int n = parse_country_code(v);
  if ((n >= 0 && n <= 22) || n == 31) c->country = SHORT(n);
}
void k_search_count(CFGTEXT* c, int, const char* v) { set_range_word(&c->search_count, v, 0, 999); }
void k_search_delay(CFGTEXT* c, int, const char* v) { set_range_word(&c->search_delay, v, 0, 9999); }
void k_established(CFGTEXT* c, int, const char* v) { set_range(&c->established, v, 0, 1); }
void k_search_mode(CFGTEXT* c, int, const char* v) { set_range(&c->search_mode, v, 0, 1); }
void k_local(CFGTEXT* c, int, const char* v) { set_range(&c->local_search, v, 0, 1); }
void k_random(CFGTEXT* c, int, const char* v) { set_range(&c->random_select, v, 0, 1); }
void k_xmit_ecb(CFGTEXT* c, int, const char* v) { set_range(&c->xmit_ecbs, v, 1, 10); }
void k_recv_ecb(CFGTEXT* c, int, const char* v) { set_range(&c->recv_ecbs, v, 1, 10); }
void k_listen(CFGTEXT* c, int, const char* v) { set_range(&c->max_listen, v, 1, 99); }
// One letter exactly. The value has been put in upper case by then, so "a" is taken as 'A'.
void k_shortname(CFGTEXT* c, int i, const char* v) {
  if (v[0] >= 'A' && v[0] <= 'Z' && v[1] == 0) c->sess[i].shortname = v[0];
}
// Any devtype but 'C', including 0 for not yet given, is measured against the printer set. A
// display model such as '2' is thus accepted only after DEVICETYPE C has been read, while '3' and
// '*' fit both kinds.
bool model_fits(char devtype, char m) {
  return devtype == 'C' ? (m >= '2' && m <= '5') || m == '*' : m == '1' || m == '3' || m == '*';
}
// The device type is stored before the old model is tested, and that model is dropped only if it
// does not fit: changing P to C clears '1' but keeps '3'.
void k_devtype(CFGTEXT* c, int i, const char* v) {
  if ((v[0] == 'C' || v[0] == 'P') && v[1] == 0) {
    c->sess[i].devtype = v[0];
    // A model given for the other kind of device does not carry over to this one.
    if (c->sess[i].model && !model_fits(v[0], c->sess[i].model)) c->sess[i].model = 0;
  }
}
void k_model(CFGTEXT* c, int i, const char* v) {
  if (v[0] && v[1] == 0 && model_fits(c->sess[i].devtype, v[0])) c->sess[i].model = v[0];
}

enum Match : BYTE {
  EXACT,     // the whole token
  PREFIX,    // the token begins with the word
  NUMBERED,  // the word, or the word and one digit 1 to 4 (the entry)
  SESSION,   // HOSTSESSION, a digit 1 to 5, then the word
  OPTIONS,   // COMMANDLINEOPTIONS: the rest of the line is the value
};

// A row with takes_value 0 leaves the following token in place to be read as a keyword. The
// OPTIONS row has no handler because parse_text_config calls read_options for it and never reaches
// set.
struct KEYWORD {
  const char* word;
  Match match;
  BYTE takes_value;
  BYTE keep_case;  // the value keeps its case
  void (*set)(CFGTEXT*, int, const char*);
};

// Words must be in capitals without blanks or ':', since tokens arrive in that form. The first
// matching row wins, so a new PREFIX word must not be the beginning of a word further down, or it
// would hide that row.
const KEYWORD kKeywords[] = {
    {"Q41SCFG", PREFIX, 0, 0, k_netbios},
    {"Q41ICFG", PREFIX, 0, 0, k_netware},
    {"KBTYPE", PREFIX, 1, 0, k_kbtype},
    {"LAYOUTTYPE", PREFIX, 1, 0, k_layout},
    {"GATEWAYNAME", NUMBERED, 1, 0, k_gwname},
    {"GATEWAYNETWORKNUMBER", NUMBERED, 1, 0, k_gwnet},
    {"GATEWAYNETWORKADDRESS", NUMBERED, 1, 0, k_gwnode},
    {"GATEWAYUSERID/PSWDOPTION", EXACT, 1, 0, k_pswd},
    {"SYMBOLICWORKSTATIONNAME", EXACT, 1, 1, k_wsname},
    {"LANTRANSMITTIMEOUT", EXACT, 1, 0, k_xmit_to},
    {"LANRECEIVETIMEOUT", EXACT, 1, 0, k_recv_to},
    {"NUMBEROFTRANSMITNCB'S", EXACT, 1, 0, k_xmit_ncb},
    {"NUMBEROFRECEIVENCB'S", EXACT, 1, 0, k_recv_ncb},
    {"NETWORKADAPTERNUMBER", EXACT, 1, 0, k_adapter},
    {"COUNTRYCODE", EXACT, 1, 0, k_country},
    {"COMMANDLINEOPTIONS", OPTIONS, 1, 1, nullptr},
    {"GATEWAYSEARCHCOUNT", EXACT, 1, 0, k_search_count},
    {"GATEWAYSEARCHDELAY", EXACT, 1, 0, k_search_delay},
    {"CONNECTIONESTABLISHED", EXACT, 1, 0, k_established},
    {"GATEWAYSEARCHMODE", EXACT, 1, 0, k_search_mode},
    {"GATEWAYLOCALSEARCH", EXACT, 1, 0, k_local},
    {"RANDOMGATEWAYSELECTION", EXACT, 1, 0, k_random},
    {"NUMBEROFTRANSMITECB'S", EXACT, 1, 0, k_xmit_ecb},
    {"NUMBEROFRECEIVEECB'S", EXACT, 1, 0, k_recv_ecb},
    {"MAXIMUMLISTEN", EXACT, 1, 0, k_listen},
    {"SHORTNAME", SESSION, 1, 0, k_shortname},
    {"DEVICETYPE", SESSION, 1, 0, k_devtype},
    {"MODELNUMBER", SESSION, 1, 0, k_model},
};

const char kHostSession[] = "HOSTSESSION";
// Without the NUL, so it is also the position of the session digit in a token.
constexpr size_t kHostSessionLen = sizeof kHostSession - 1;

// The keyword row a token names, with its entry or session index; null when none.
const KEYWORD* find_keyword(const char* tok, int* index) {
  size_t n = strlen(tok);
  for (const KEYWORD& k : kKeywords) {
    size_t w = strlen(k.word);
    *index = 0;
    switch (k.match) {
      case EXACT:
      case OPTIONS:
        if (strcmp(tok, k.word) == 0) return &k;
        break;
      case PREFIX:
        if (strncmp(tok, k.word, w) == 0) return &k;
        break;
      case NUMBERED:
        // The bare word means the first entry, the same as digit 1: GATEWAYNAME and GATEWAYNAME1
        // give index 0, GATEWAYNAME3 gives 2, and GATEWAYNAME5 matches nothing.
        if (strncmp(tok, k.word, w) != 0) break;
        if (n == w) return &k;
        if (n == w + 1 && tok[w] >= '1' && tok[w] <= '4') {
          *index = tok[w] - '1';
          return &k;
        }
        break;
      case SESSION:
        // For HOSTSESSION2SHORTNAME the digit gives index 1 and the rest must equal the row's word
        // exactly. The length test comes first so that a digit position exists.
        if (n > kHostSessionLen && strncmp(tok, kHostSession, kHostSessionLen) == 0 &&
            tok[kHostSessionLen] >= '1' && tok[kHostSessionLen] <= '5' &&
            strcmp(tok + kHostSessionLen + 1, k.word) == 0) {
          *index = tok[kHostSessionLen] - '1';
          return &k;
        }
        break;
    }
  }
  return nullptr;
}

// COMMANDLINEOPTIONS: skip ':' characters, then blanks and tabs; the value runs to the line end.
void read_options(const char* t, size_t len, size_t* pos, CFGTEXT* c) {
  // Reads the raw text instead of a token, because an options value may hold blanks and further
  // ':' characters that next_token would drop or stop at. A keyword with nothing behind it on its
  // line gives an empty value.
  size_t p = *pos;
  while (p < len && t[p] == ':') ++p;
  while (p < len && (t[p] == ' ' || t[p] == '\t')) ++p;
  char value[CONV_TOKEN_MAX + 1];
  size_t n = 0;
  for (; p < len && !is_line_end(t[p]); ++p)
    if (n < CONV_TOKEN_MAX) value[n++] = t[p];
  *pos = p;
  // Trailing blanks are nothing to the engines.
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
  // Terminated after the trimming, so trailing blanks do not count against the limit: 50
  // characters followed by blanks are accepted, 51 are not.
  value[n] = 0;
  if (n > LAN_OPTIONS_READ) {
    // The engines read 50 bytes: a longer value would lose its end, so it is refused.
    c->options_too_long = TRUE;
    return;
  }
  // The last options line decides. One that fits replaces an earlier one and withdraws its
  // refusal; one too long keeps the old text, but the flag makes the check fail.
  c->options_too_long = FALSE;
  std::memcpy(c->options, value, n + 1);
}

// Relies on the order of the text ids matching the order of the characters: display '4' is at
// position 2 and gives 20 + 2 = 22, printer '*' gives 25 + 2 = 27. The model must belong to the
// device type, or strchr finds nothing; the handlers ensure this for a complete session.
int session_model_text(char devtype, char model) {
  static const char kDisplay[] = "2345*";
  static const char kPrinter[] = "13*";
  const char* set = devtype == 'C' ? kDisplay : kPrinter;
  const char* at = strchr(set, model);
  return (devtype == 'C' ? TXT_MODEL_2 : TXT_PRINTER_1) + int(at - set);
}

}  // namespace

void parse_text_config(const char* text, size_t len, CFGTEXT* c) {
  std::memset(c, 0, sizeof *c);
  // Zero is a valid answer for several of these, so -1 has to mark them as not given. Fields left
  // at 0, such as the search count or random selection, are optional and are written as 0.
  c->pswdoption = c->xmit_timeout = c->recv_timeout = c->xmit_ncbs = c->recv_ncbs = c->adapter = -1;
  c->country = c->search_mode = c->local_search = c->xmit_ecbs = c->recv_ecbs = c->max_listen = -1;
  // Ctrl-Z ends a DOS text. The length is cut here before the NUL search, so NULs behind the
  // Ctrl-Z do not cause a refusal.
  const void* eof = text ? std::memchr(text, 0x1A, len) : nullptr;
  if (eof) len = size_t(static_cast<const char*>(eof) - text);
  if (!text) len = 0;
  // A NUL would end a value early, so that a cut value went into the store: the text is refused.
  if (const void* nul = len ? std::memchr(text, 0, len) : nullptr) {
    c->nul_line = 1;
    // Counts line ends before the NUL, starting from 1. The CR of a CR LF pair is passed over and
    // its LF counted, so a pair is one line and a lone CR is one too. Reading p[1] stays inside
    // the text, as p is still before the NUL.
    for (const char* p = text; p < nul; ++p)
      if (*p == '\n' || (*p == '\r' && p[1] != '\n')) c->nul_line = WORD(c->nul_line + 1);
  }

  size_t pos = 0;
  char tok[CONV_TOKEN_MAX + 1];
  char value[CONV_TOKEN_MAX + 1];
  while (next_token(text, len, &pos, tok)) {
    // Only the token is put in upper case at this point; the value follows below, and only if its
    // row does not keep the case.
    upper_text(tok);
    int index = 0;
    const KEYWORD* k = find_keyword(tok, &index);
    if (!k) continue;  // its value, if any, is read as the next keyword
    if (k->match == OPTIONS) {
      read_options(text, len, &pos, c);
      continue;
    }
    if (!k->takes_value) {
      k->set(c, index, "");
      continue;
    }
    // A keyword at the very end of the text has no value and is ignored.
    if (!next_token(text, len, &pos, value)) break;
    if (!k->keep_case) upper_text(value);
    k->set(c, index, value);
  }
}

// The first failure decides the message, so the order of the tests matters. Once this returns 0,
// the -1 marks are gone from the fields that build_global and build_adapter write for the kinds in
// use. TXT_STORE_ERROR is also 0 and so can never be reported from here.
int check_text_config(const CFGTEXT* c, unsigned* complete) {
  *complete = 0;
  if (c->nul_line) return TXT_NUL_IN_TEXT;
  if (!c->netbios && !c->netware) return TXT_NO_KIND;
  if (c->country < 0) return TXT_NO_COUNTRY;
  if (c->pswdoption < 0) return TXT_NO_PSWDOPTION;
  // Option 2 is the only one that needs a workstation name.
  if (c->pswdoption == 2 && !c->wsname[0]) return TXT_NO_WSNAME;
  // The values of a kind are demanded only when the text names that kind; the adapter of the other
  // kind is not written.
  if (c->netbios) {
    if (c->adapter < 0) return TXT_NO_ADAPTER;
    if (c->xmit_timeout < 0) return TXT_NO_XMIT_TIMEOUT;
    if (c->recv_timeout < 0) return TXT_NO_RECV_TIMEOUT;
    if (c->xmit_ncbs < 0) return TXT_NO_XMIT_NCBS;
    if (c->recv_ncbs < 0) return TXT_NO_RECV_NCBS;
  }
  if (c->netware) {
    if (c->search_mode < 0) return TXT_NO_SEARCHMODE;
    if (c->local_search < 0) return TXT_NO_LOCALSEARCH;
    if (c->xmit_ecbs < 0) return TXT_NO_XMIT_ECBS;
    if (c->recv_ecbs < 0) return TXT_NO_RECV_ECBS;
    if (c->max_listen < 0) return TXT_NO_MAXLISTEN;
  }
  // The engines refuse to start without a gateway to look for: by name, or (NetWare searching by
  // address) by network number and node address.
  if (c->netbios && !c->gwname[0][0]) return TXT_NO_GATEWAY;
  // The search mode is 0 or 1 by now, as -1 was refused above, so these two tests cover both ways
  // of searching.
  if (c->netware && c->search_mode == 0 && !c->gwname[0][0]) return TXT_NO_GATEWAY;
  if (c->netware && c->search_mode == 1 && (!c->gwnet[0][0] || !c->gwnode[0][0])) return TXT_NO_GATEWAY;
  if (c->options_too_long) return TXT_OPTIONS_TOO_LONG;
  for (int i = 0; i < CONV_SESSIONS; ++i) {
    const auto& s = c->sess[i];
    // A session with nothing given is simply unused. One with only a part given is an error, not
    // skipped.
    if (!s.shortname && !s.devtype && !s.model) continue;
    if (!s.shortname) return TXT_NO_SHORTNAME;
    if (!s.devtype) return TXT_NO_DEVICETYPE;
    if (!s.model) return TXT_NO_MODEL;
    *complete |= 1u << i;
  }
  // Sessions are stored by their letter: a second session with the same one would overwrite the first.
  for (int i = 0; i < CONV_SESSIONS; ++i)
    for (int k = i + 1; k < CONV_SESSIONS; ++k)
      if ((*complete >> i & 1u) && (*complete >> k & 1u) && c->sess[i].shortname == c->sess[k].shortname)
        return TXT_SAME_SHORTNAME;
  // At least one complete session is required.
  if (!*complete) return TXT_NO_SESSION;
  return 0;
}

// Indexed directly by the code: 2 gives 11 and 22 gives 13. Code 31 lies apart from the table and
// has its own line. No entry is 0, so 0 can stand for an unknown code.
BYTE country_value(int code) {
  static const BYTE kCountry[23] = {7, 6, 11, 9, 14, 12, 16, 5, 8, 1, 19, 20,
                                    19, 20, 9, 15, 15, 7, 7, 4, 4, 1, 13};
  if (code >= 0 && code <= 22) return kCountry[code];
  if (code == 31) return 7;
  return 0;
}

// Changes only the fields below; the rest, such as the type-ahead flag, keeps what was read from
// the store.
void build_global(const CFGTEXT* c, BYTE* rec) {
  cfg_put_word(rec, GLB_ZERO, 0);
  rec[GLB_COUNTRY] = country_value(c->country);
  // Layout type 1 takes precedence over the keyboard type: with both at 1 the result is "3191us",
  // not "122us".
  const char* layout = c->layouttype == 1 ? "3191us" : (c->kbtype == 1 || c->kbtype == 3) ? "122us" : "101us";
  cfg_put_text(rec, GLB_LAYOUT, GLB_LAYOUT_W, layout);
  // With both kinds in the text NetBIOS wins, the same choice convert_text_config makes for the
  // sessions.
  cfg_put_text(rec, GLB_ADAPTER, GLB_ADAPTER_W, c->netbios ? "NETBIOS" : "NETWARE");
}

// The record must be of the kind the flag says, because both kinds share the layout only up to
// offset 129. Entries not given are empty texts, which clear old gateway names from the record.
void build_adapter(const CFGTEXT* c, BOOL netbios, BYTE* rec) {
  cfg_put_text(rec, CFG_NAME, LAN_GWNAME - CFG_NAME, netbios ? "NETBIOS" : "NETWARE");
  for (int i = 0; i < CONV_GATEWAYS; ++i)
    cfg_put_text(rec, LAN_GWNAME + size_t(i) * LAN_GWNAME_W, LAN_GWNAME_W, c->gwname[i]);
  cfg_put_word(rec, LAN_LOGONMODE, WORD(c->pswdoption));
  cfg_put_text(rec, LAN_WSNAME, LAN_WSNAME_W, c->wsname);
  cfg_put_word(rec, LAN_RETRYCOUNT, c->search_count);
  cfg_put_word(rec, LAN_RETRYWAIT, c->search_delay);
  cfg_put_word(rec, LAN_OFFLINE, c->established == 1 ? 1 : 0);
  cfg_put_text(rec, LAN_OPTIONS, LAN_OPTIONS_W, c->options);
  // From offset 129 on the two kinds give different meanings to the same bytes. Without the return
  // below, the search mode would overwrite the adapter number at 129 and the local search flag the
  // transmit timeout at 131.
  if (netbios) {
    cfg_put_word(rec, NB_ADAPTER, WORD(c->adapter));
    cfg_put_word(rec, NB_XMIT_TIMEOUT, WORD(c->xmit_timeout));
    cfg_put_word(rec, NB_RECV_TIMEOUT, WORD(c->recv_timeout));
    cfg_put_word(rec, NB_XMIT_NCBS, WORD(c->xmit_ncbs));
    cfg_put_word(rec, NB_RECV_NCBS, WORD(c->recv_ncbs));
    return;
  }
  cfg_put_word(rec, NW_SEARCHMODE, WORD(c->search_mode));
  cfg_put_word(rec, NW_LOCALSEARCH, WORD(c->local_search));
  // Both lists advance by their own width: the third gateway (i = 2) has its network number at 133
  // + 18 = 151 and its node address at 169 + 26 = 195.
  for (int i = 0; i < CONV_GATEWAYS; ++i) {
    cfg_put_text(rec, NW_GWNET + size_t(i) * NW_GWNET_W, NW_GWNET_W, c->gwnet[i]);
    cfg_put_text(rec, NW_GWNODE + size_t(i) * NW_GWNODE_W, NW_GWNODE_W, c->gwnode[i]);
  }
  cfg_put_word(rec, NW_XMIT_ECBS, WORD(c->xmit_ecbs));
  cfg_put_word(rec, NW_RECV_ECBS, WORD(c->recv_ecbs));
  cfg_put_word(rec, NW_MAXLISTEN, WORD(c->max_listen));
  cfg_put_word(rec, NW_RANDOM_SELECT, WORD(c->random_select == 1 ? 1 : 0));
}

// The connection carries the same name as its adapter record; the record type tells them apart.
void build_connection(BOOL netbios, BYTE* rec) {
  cfg_put_text(rec, CFG_NAME, LAN_GWNAME - CFG_NAME, netbios ? "NETBIOS" : "NETWARE");
  cfg_put_word(rec, CON_TRANSPORT, netbios ? CON_TRANSPORT_NETBIOS : CON_TRANSPORT_NETWARE);
  cfg_put_word(rec, CON_ZERO, 0);
}

// Expects a session that check_text_config marked complete: a missing letter would give an empty
// name, and a missing model has no text id.
void build_session(const CFGTEXT* c, int i, const char* connection, const CONVENV* env, BYTE* rec) {
  const auto& s = c->sess[i];
  char name[6] = {s.shortname, 'L', 'O', 'N', 'G', 0};
  cfg_put_text(rec, CFG_NAME, SES_MODELTEXT - CFG_NAME, name);
  // The resource text may be longer than this field; cfg_put_text cuts it to 34 characters.
  cfg_put_text(rec, SES_MODELTEXT, SES_MODELTEXT_W, env->load_text(env->ctx, session_model_text(s.devtype, s.model)));
  cfg_put_text(rec, SES_CONNECTION, SES_CONNECTION_W, connection);
  cfg_put_word(rec, SES_NUMBER, WORD(i + 1));
  bool display = s.devtype == 'C';
  cfg_put_word(rec, SES_KIND, display ? 0 : 1);
  // Display models '2' to '5' become 0 to 3, and '*' shares 3 with '5'. The model word below keeps
  // them apart, as 99 and 5. For a printer this word stays as read from the store.
  if (display) cfg_put_word(rec, SES_MODELINDEX, s.model == '*' ? 3 : WORD(s.model - '2'));
  rec[SES_SHORTNAME] = BYTE(s.shortname);
  rec[SES_ZERO] = 0;
  cfg_put_word(rec, SES_MODEL, s.model == '*' ? 99 : WORD(s.model - '0'));
}

namespace {

// One record of a pass: where it is and its new bytes.
struct PASSREC {
  WORD rid;
  WORD size;
  // Sized for the largest record read in a pass, so one type serves them all.
  BYTE data[CFG_CONNECTION_SIZE];
};

// Substitutes up to two texts for the "%s" of a resource text, with nothing else interpreted.
void format_text(const char* fmt, const char* a, const char* b, char* out, size_t size) {
  // Inserted texts are copied without being scanned, so a '%' in a path stays as it is. Both
  // arguments must be real strings, and size at least 1 for the closing NUL; output that does not
  // fit is cut.
  const char* args[2] = {a, b};
  int next = 0;
  size_t n = 0;
  for (; *fmt && n + 1 < size; ++fmt) {
    // A third "%s" finds no argument left and is copied as plain text.
    if (fmt[0] == '%' && fmt[1] == 's' && next < 2) {
      for (const char* s = args[next++]; *s && n + 1 < size; ++s) out[n++] = *s;
      ++fmt;
    } else {
      out[n++] = *fmt;
    }
  }
  out[n] = 0;
}

void show_text(const CONVENV* env, int id) { env->show(env->ctx, env->load_text(env->ctx, id)); }

// The size must not exceed the data buffer. After a failure the contents of the buffer are not to
// be used.
bool read_whole(WORD rid, PASSREC* r, WORD size) {
  WORD st = 0;
  r->rid = rid;
  r->size = size;
  return CFGWREADRECORD(rid, r->data, size, &st) == CFG_OK;
}

// The type is needed along with the name, since an adapter and its connection are both called
// "NETBIOS" or "NETWARE".
bool find_and_read(const char* name, WORD type, WORD size, PASSREC* r) {
  WORD rid = 0;
  return CFGWFINDRECORD(name, type, 0, &rid) == CFG_OK && read_whole(rid, r, size);
}

// Writes the connection record with a new record linked under the adapter record.
bool write_connection(const PASSREC& adapter, const PASSREC& conn, WORD linked_size) {
  WORD st = 0, st2 = 0, created = 0;
  // If creation fails there is no record to release, hence the early return. Past this point the
  // release is reached whether linking and writing succeed or not.
  if (CFGWCREATELINKED(adapter.rid, 0, 0, linked_size, 0, &st, &created, &st2) != CFG_OK) return false;
  bool ok = CFGWLINK(conn.rid, created, &st) == CFG_OK && CFGWWRITERECORD(conn.rid, conn.data, created, 0) == CFG_OK;
  CFGWRELEASE(created);
  return ok;
}

}  // namespace

// Runs in fixed stages: parse and check, split the target, read the records, change them in
// memory, write them, save. A failure before the first write just returns; a later one has to undo
// the pass by loading the store again.
int convert_text_config(const char* text, size_t len, const char* target, const CONVENV* env) {
  CFGTEXT cfg;
  parse_text_config(text, len, &cfg);
  unsigned complete = 0;
  if (int failed = check_text_config(&cfg, &complete)) {
    // The only check message with a "%s" to fill in, so it cannot go through show_text.
    if (failed == TXT_NUL_IN_TEXT) {
      char line[8], shown[256];
      std::snprintf(line, sizeof line, "%u", unsigned(cfg.nul_line));
      format_text(env->load_text(env->ctx, failed), line, "", shown, sizeof shown);
      env->show(env->ctx, shown);
    } else {
      show_text(env, failed);
    }
    return 0;
  }

  // The target: directory (with its separator) and a file name of at most 12 characters.
  char dir[144] = "", file[144] = "";
  const char* cut = nullptr;
  for (const char* p = target; *p; ++p)
    if (*p == '\\' || *p == ':') cut = p;
  // The last '\' or ':' belongs to the directory: "C:\CFG\A.DAT" splits into "C:\CFG\" (length 7)
  // and "A.DAT". A bare file name gives an empty directory.
  size_t dir_len = cut ? size_t(cut - target + 1) : 0;
  // Both limits are tested before any copying: the directory must leave room for its NUL.
  if (dir_len >= sizeof dir || strlen(target + dir_len) > 12) {
    show_text(env, TXT_NO_MEMORY);
    return 0;
  }
  std::memcpy(dir, target, dir_len);
  dir[dir_len] = 0;
  std::snprintf(file, sizeof file, "%s", target + dir_len);

  // Find and read every record of the pass before anything is written.
  const char* connection = cfg.netbios ? "NETBIOS" : "NETWARE";
  // These start uninitialised. Only the records of the kinds in use and of complete sessions are
  // filled, so the build and write steps below must repeat the same conditions.
  PASSREC global, nb_adapter, nb_conn, nw_adapter, nw_conn, sess[CONV_SESSIONS];
  WORD rid = 0, st = 0;
  // There is one global record per store, so it is found by type alone.
  bool found = CFGWGETFIRSTRID(CFG_TYPE_GLOBAL, &st, &rid) == CFG_OK && read_whole(rid, &global, CFG_GLOBAL_SIZE);
  if (found && cfg.netbios)
    found = find_and_read("NETBIOS", CFG_TYPE_NETBIOS, CFG_NETBIOS_SIZE, &nb_adapter) &&
            find_and_read("NETBIOS", CFG_TYPE_CONNECTION, CFG_CONNECTION_SIZE, &nb_conn);
  if (found && cfg.netware)
    found = find_and_read("NETWARE", CFG_TYPE_NETWARE, CFG_NETWARE_SIZE, &nw_adapter) &&
            find_and_read("NETWARE", CFG_TYPE_CONNECTION, CFG_CONNECTION_SIZE, &nw_conn);
  // Session records must already exist in the store; a complete session whose letter has none
  // makes the whole pass fail.
  for (int i = 0; found && i < CONV_SESSIONS; ++i) {
    if (!(complete & (1u << i))) continue;
    // The same name build_session writes, so the record keeps its name: letter A gives "ALONG".
    char name[6] = {cfg.sess[i].shortname, 'L', 'O', 'N', 'G', 0};
    found = find_and_read(name, CFG_TYPE_SESSION, CFG_SESSION_SIZE, &sess[i]);
  }
  if (!found) {
    show_text(env, TXT_STORE_ERROR);
    return 0;
  }

  // Changes only the copies in memory; the store is untouched until every record is built.
  build_global(&cfg, global.data);
  if (cfg.netbios) {
    build_adapter(&cfg, TRUE, nb_adapter.data);
    build_connection(TRUE, nb_conn.data);
  }
  if (cfg.netware) {
    build_adapter(&cfg, FALSE, nw_adapter.data);
    build_connection(FALSE, nw_conn.data);
  }
  for (int i = 0; i < CONV_SESSIONS; ++i)
    if (complete & (1u << i)) build_session(&cfg, i, connection, env, sess[i].data);

  // Each step runs only if all before it succeeded, so the first failure leads straight to the
  // reload below.
  bool ok = CFGWWRITERECORD(global.rid, global.data, 0, 0) == CFG_OK;
  if (ok && cfg.netbios)
    ok = CFGWWRITERECORD(nb_adapter.rid, nb_adapter.data, 0, 0) == CFG_OK &&
         write_connection(nb_adapter, nb_conn, CFG_NETBIOS_LINKED_SIZE);
  if (ok && cfg.netware)
    ok = CFGWWRITERECORD(nw_adapter.rid, nw_adapter.data, 0, 0) == CFG_OK &&
         write_connection(nw_adapter, nw_conn, CFG_NETWARE_LINKED_SIZE);
  for (int i = 0; ok && i < CONV_SESSIONS; ++i)
    if (complete & (1u << i)) ok = CFGWWRITERECORD(sess[i].rid, sess[i].data, 0, 0) == CFG_OK;
  if (ok) {
    // Set before the save, and with the same preference for NetBIOS as the sessions and the global
    // record.
    CFGWSETADAPTER(connection, cfg.netbios ? CFG_TYPE_NETBIOS : CFG_TYPE_NETWARE, 1);
    ok = CFGWSAVE(0, file, dir) == CFG_OK;
  }
  if (!ok) {
    // Nothing of a failed pass may reach a later save: drop it by reading the store in again.
    CFGWLOAD();
    show_text(env, TXT_STORE_ERROR);
    return 0;
  }
  char done[256];
  // The first "%s" receives the directory, the second the file name. With at most 99, 143 and 12
  // characters, the three come to 254 at most and fit the buffer with the NUL.
  format_text(env->load_text(env->ctx, TXT_SUCCESS), dir, file, done, sizeof done);
  env->show(env->ctx, done);
  return 1;
}
