// The configuration store records the converter fills and the engines read: types, sizes and the
// byte offsets of every field. Words are 16-bit little-endian; texts end with a NUL inside their
// field. Records are read whole, changed in these fields only, and written back whole.
#pragma once
#include <cstddef>
#include <cstring>
#include "win16/win16_types.h"

// ---- Record types and sizes -------------------------------------------------------------------
enum : WORD {
  CFG_TYPE_GLOBAL = 2,
  CFG_TYPE_SESSION = 5,
  CFG_TYPE_CONNECTION = 6,
  CFG_TYPE_NETBIOS = 18,
  CFG_TYPE_NETWARE = 19,
};
constexpr size_t CFG_GLOBAL_SIZE = 341;
constexpr size_t CFG_SESSION_SIZE = 92;
constexpr size_t CFG_CONNECTION_SIZE = 431;
constexpr size_t CFG_NETBIOS_SIZE = 189;
constexpr size_t CFG_NETWARE_SIZE = 280;
// The record created and linked on each conversion, per kind.
constexpr size_t CFG_NETBIOS_LINKED_SIZE = 292;
constexpr size_t CFG_NETWARE_LINKED_SIZE = 295;

constexpr size_t CFG_NAME = 4;  // record name (text) in every named record

// ---- CFG_GLOBAL (type 2, one per store, found by type) ----------------------------------------
constexpr size_t GLB_ZERO = 228;        // word, set to 0
constexpr size_t GLB_COUNTRY = 230;     // byte, country value
constexpr size_t GLB_LAYOUT = 231;      // text, keyboard layout name
constexpr size_t GLB_LAYOUT_W = 45;     //   up to the type-ahead flag
constexpr size_t GLB_TYPEAHEAD = 276;   // byte, read by the engines only
constexpr size_t GLB_ADAPTER = 278;     // text, name of the LAN adapter record in use
constexpr size_t GLB_ADAPTER_W = 9;
static_assert(GLB_LAYOUT + GLB_LAYOUT_W == GLB_TYPEAHEAD);
static_assert(GLB_ADAPTER + GLB_ADAPTER_W <= CFG_GLOBAL_SIZE);

// ---- LAN adapter records: CFG_NETBIOS (type 18) and CFG_NETWARE (type 19) ------------------------
// Shared first part.
constexpr size_t LAN_GWNAME = 13;       // 4 x 9 bytes, gateway names
constexpr size_t LAN_GWNAME_W = 9;
constexpr size_t LAN_LOGONMODE = 49;    // word, user id and password option 0..2
constexpr size_t LAN_WSNAME = 51;       // 9 bytes, symbolic workstation name
constexpr size_t LAN_WSNAME_W = 9;
constexpr size_t LAN_RETRYCOUNT = 60;   // word, gateway search count (engines: retry count)
constexpr size_t LAN_RETRYWAIT = 62;    // word, gateway search delay (engines: retry interval)
constexpr size_t LAN_OFFLINE = 64;      // word, 1 when CONNECTIONESTABLISHED is 1 (engines: low byte)
constexpr size_t LAN_OPTIONS = 66;      // 61 bytes, options string
constexpr size_t LAN_OPTIONS_W = 61;
constexpr size_t LAN_OPTIONS_READ = 50; // bytes of the options string the engines scan
static_assert(LAN_GWNAME + 4 * LAN_GWNAME_W == LAN_LOGONMODE);
static_assert(LAN_WSNAME + LAN_WSNAME_W == LAN_RETRYCOUNT);
static_assert(LAN_OPTIONS + LAN_OPTIONS_W <= 129);

// CFG_NETBIOS continues.
constexpr size_t NB_ADAPTER = 129;      // word, 0 or 1
constexpr size_t NB_XMIT_TIMEOUT = 131; // word, 0..60
constexpr size_t NB_RECV_TIMEOUT = 133; // word, 0..60
constexpr size_t NB_XMIT_NCBS = 135;    // word, 1..5
constexpr size_t NB_RECV_NCBS = 137;    // word, 1..5
static_assert(NB_RECV_NCBS + 2 <= CFG_NETBIOS_SIZE);

// CFG_NETWARE continues.
constexpr size_t NW_SEARCHMODE = 129;   // word, 1 by network number and node address, 0 by name
constexpr size_t NW_LOCALSEARCH = 131;  // word, 0 or 1
constexpr size_t NW_GWNET = 133;        // 4 x 9 bytes, gateway network numbers
constexpr size_t NW_GWNET_W = 9;
constexpr size_t NW_GWNODE = 169;       // 4 x 13 bytes, gateway node addresses
constexpr size_t NW_GWNODE_W = 13;
constexpr size_t NW_XMIT_ECBS = 221;    // word, 1..10
constexpr size_t NW_RECV_ECBS = 223;    // word, 1..10
constexpr size_t NW_MAXLISTEN = 225;    // word, 1..99
constexpr size_t NW_RANDOM_SELECT = 230;       // word, 0 or 1
static_assert(NW_GWNET + 4 * NW_GWNET_W == NW_GWNODE);
static_assert(NW_GWNODE + 4 * NW_GWNODE_W == NW_XMIT_ECBS);
static_assert(NW_RANDOM_SELECT + 2 <= CFG_NETWARE_SIZE);

// ---- CFG_CONNECTION (type 6, named like the adapter record) -------------------------------------------
constexpr size_t CON_TRANSPORT = 48;    // word, 5 NetBIOS, 6 NetWare
constexpr size_t CON_ZERO = 85;         // word, set to 0
static_assert(CON_ZERO + 2 <= CFG_CONNECTION_SIZE);
constexpr WORD CON_TRANSPORT_NETBIOS = 5;
constexpr WORD CON_TRANSPORT_NETWARE = 6;

// ---- CFG_SESSION (type 5, named by the short-name letter and "LONG") ------------------------------
constexpr size_t SES_MODELTEXT = 13;    // text, at most 34 characters and a NUL
constexpr size_t SES_MODELTEXT_W = 35;
constexpr size_t SES_CONNECTION = 48;   // text, connection name
constexpr size_t SES_CONNECTION_W = 18;
constexpr size_t SES_NUMBER = 66;       // word, session number 1..5
constexpr size_t SES_KIND = 68;         // word, 0 display, 1 printer
constexpr size_t SES_MODELINDEX = 72;   // word, display model index 0..3
constexpr size_t SES_SHORTNAME = 76;    // byte, short-name letter
constexpr size_t SES_ZERO = 77;         // byte, 0
constexpr size_t SES_BUFSIZE = 78;      // word, read by the engines only
constexpr size_t SES_MODEL = 80;        // word, display 2..5 or 99; printer LU type 1, 3 or 99
static_assert(SES_MODELTEXT + SES_MODELTEXT_W == SES_CONNECTION);
static_assert(SES_CONNECTION + SES_CONNECTION_W == SES_NUMBER);
static_assert(SES_MODEL + 2 <= CFG_SESSION_SIZE);

// ---- Field access ---------------------------------------------------------------------------------------
inline WORD cfg_get_word(const BYTE* rec, size_t at) { return WORD(rec[at] | (rec[at + 1] << 8)); }
inline void cfg_put_word(BYTE* rec, size_t at, WORD v) {
  rec[at] = BYTE(v & 0xFF);
  rec[at + 1] = BYTE(v >> 8);
}
// Writes at most width - 1 characters and clears the rest of the field, so that nothing of a
// longer old value stays behind the NUL.
inline void cfg_put_text(BYTE* rec, size_t at, size_t width, const char* text) {
  size_t n = text ? strnlen(text, width - 1) : 0;
  std::memset(rec + at, 0, width);
  if (n) std::memcpy(rec + at, text, n);
}
