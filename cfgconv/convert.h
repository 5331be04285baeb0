// The converter's core: reads a LAN client text configuration (.CFG), checks it whole, and only
// then writes the store records through SITECFGW. Callable without a desktop: texts and message
// boxes go through the CONVENV record the caller fills.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

// Text ids of the resource library RECASTXR.
enum : int {
  TXT_STORE_ERROR = 0,
  TXT_CAPTION = 1,
  TXT_OPEN_FILTER = 2,
  TXT_NO_SIZE = 3,
  TXT_NO_MEMORY = 4,          // also: target file name longer than 12 characters
  TXT_READ_ERROR = 5,
  TXT_NO_KIND = 6,
  TXT_NO_COUNTRY = 7,
  TXT_NO_GATEWAY = 8,
  TXT_NO_PSWDOPTION = 9,
  TXT_NO_WSNAME = 10,
  TXT_NO_ADAPTER = 11,
  TXT_NO_XMIT_TIMEOUT = 12,
  TXT_NO_RECV_TIMEOUT = 13,
  TXT_NO_XMIT_NCBS = 14,
  TXT_NO_RECV_NCBS = 15,
  TXT_NO_SHORTNAME = 16,
  TXT_NO_DEVICETYPE = 17,
  TXT_NO_MODEL = 18,
  TXT_NO_SESSION = 19,
  TXT_MODEL_2 = 20,           // 20..24: display models 2, 3, 4, 5, "*"
  TXT_PRINTER_1 = 25,         // 25..27: printer LU types 1, 3, "*"
  TXT_SUCCESS = 28,
  TXT_NO_SEARCHMODE = 29,
  TXT_NO_LOCALSEARCH = 30,
  TXT_NO_RECV_ECBS = 31,
  TXT_NO_XMIT_ECBS = 32,
  TXT_NO_MAXLISTEN = 33,
  TXT_NO_RANDOM = 34,
  TXT_SAVEAS_1 = 35,
  TXT_SAVEAS_2 = 36,
  TXT_QUESTION = 37,
  TXT_OPTIONS_TOO_LONG = 38,  // COMMANDLINEOPTIONS longer than the engines read
  TXT_SAME_SHORTNAME = 39,    // two complete sessions with one short-name letter
  TXT_NUL_IN_TEXT = 40,       // a NUL byte in the text; a format with one "%s": its line number
};

constexpr int CONV_SESSIONS = 5;
constexpr int CONV_GATEWAYS = 4;
constexpr int CONV_TOKEN_MAX = 100;
constexpr int CONV_OPTIONS_KEEP = 60;  // longest COMMANDLINEOPTIONS value the text format allows

// What one text said. -1 marks a value not given.
struct CFGTEXT {
  BOOL netbios;                            // "Q41SCFG" seen
  BOOL netware;                            // "Q41ICFG" seen
  SHORT kbtype, layouttype;
  char gwname[CONV_GATEWAYS][9];
  char gwnet[CONV_GATEWAYS][9];
  char gwnode[CONV_GATEWAYS][13];
  SHORT pswdoption;
  char wsname[9];
  SHORT xmit_timeout, recv_timeout, xmit_ncbs, recv_ncbs, adapter;
  SHORT country;
  char options[CONV_TOKEN_MAX + 1];
  BOOL options_too_long;                   // a value the engines could not read whole was given
  WORD nul_line;                           // line of the first NUL byte in the text, 0 none
  WORD search_count, search_delay;
  SHORT established;
  SHORT search_mode, local_search, random_select, xmit_ecbs, recv_ecbs, max_listen;
  struct {
    char shortname;                        // 'A'..'Z', 0 not given
    char devtype;                          // 'C' or 'P', 0 not given
    char model;                            // '1'..'5' or '*', 0 not given
  } sess[CONV_SESSIONS];
};

// Reads the text (up to its first Ctrl-Z) into *cfg. Never fails: what it cannot use is skipped.
void parse_text_config(const char* text, size_t len, CFGTEXT* cfg);
// Checks the parsed text in the converter's order; 0 when it can be written, else the text id
// of the first failure. *complete receives the bit mask of complete sessions (bit 0 = session 1).
int check_text_config(const CFGTEXT* cfg, unsigned* complete);

// The host the converter runs on: texts by id, and message boxes.
struct CONVENV {
  void* ctx;
  // Text `id` of RECASTXR (at most 99 characters); "" when there is none.
  const char* (*load_text)(void* ctx, int id);
  // An OK message box with caption text 1.
  void (*show)(void* ctx, const char* text);
};

// Converts the text into the open store and saves it to `target` (a DOS path: directory and file
// name of at most 12 characters). Returns 1 after a successful save, else 0 with the message shown.
// A pass that fails leaves the store as it was before the pass.
int convert_text_config(const char* text, size_t len, const char* target, const CONVENV* env);

// Builds one record from the parsed text in place (the record as read from the store).
// `connection` is "NETBIOS" or "NETWARE" for the sessions and the global record.
void build_global(const CFGTEXT* cfg, BYTE* rec);
void build_adapter(const CFGTEXT* cfg, BOOL netbios, BYTE* rec);
void build_connection(BOOL netbios, BYTE* rec);
void build_session(const CFGTEXT* cfg, int index, const char* connection, const CONVENV* env, BYTE* rec);

// Country value for a COUNTRYCODE, 0 for codes outside the table.
BYTE country_value(int code);
