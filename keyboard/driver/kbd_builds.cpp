// The five builds: WIDEKEY (no translation, installed as module KEYBOARD) and the four
// translating builds with their raw scan-code tables, the translation step in front of the
// interrupt path, and each build's exports as a desktop library module.
#include <strings.h>

#include <cstring>

#include "kbdrv.h"
#include "win16/desktop.h"

namespace {

// Turns the raw scan codes of four keyboards into the codes the driver works with, and publishes
// five drivers as library modules. Row lists fill 128-entry tables at compile time, a KBBUILD ties
// a table to its rules, and kb_translate looks up the low seven bits there, leaving any E0 or E1
// state in the driver's prefix beside the code it returns. Exports wraps the kb_ functions for one
// slot of g_drivers, set up on first use. That slot number is shared by g_drivers, kBuilds, kNames
// and the Exports arguments, so their order has to agree.
struct XlatRow {
  BYTE raw, code, type;
};
// The type says what happens to the driver's prefix besides the code change: N leaves it alone, E0
// and E1 set it, and END clears a pending E0.
constexpr BYTE N = XLAT_PLAIN, E0 = XLAT_AS_E0, E1 = XLAT_AS_E1, END = XLAT_ENDS_E0;

// A build's 128-entry table: the identity, then its rows.
struct XlatTable {
  SCANXLAT e[128];
  template <size_t R>
  constexpr explicit XlatTable(const XlatRow (&rows)[R]) : e{} {
    // Identity first, so a code without a row maps to itself. Of two rows for one raw code the
    // later wins, and since the tables are constexpr a raw value above 7Fh stops the build.
    for (int i = 0; i < 128; i++) e[i] = SCANXLAT{static_cast<BYTE>(i), N};
    for (const XlatRow& r : rows) e[r.raw] = SCANXLAT{r.code, r.type};
  }
};

constexpr XlatRow kOrbRows[] = {
    {0x37, 0x37, E0}, {0x4E, 0x1C, E0}, {0x55, 0x50, E0}, {0x56, 0x4B, E0}, {0x57, 0x75, N},
    {0x58, 0x71, N},  {0x59, 0x76, N},  {0x5A, 0x72, N},  {0x5B, 0x45, N},  {0x5C, 0x74, N},
    {0x5D, 0x6D, N},  {0x5F, 0x6F, N},  {0x62, 0x57, N},  {0x63, 0x58, N},  {0x64, 0x5B, N},
    {0x65, 0x5C, N},  {0x66, 0x5D, N},  {0x67, 0x63, N},  {0x68, 0x64, N},  {0x69, 0x65, N},
    {0x6A, 0x66, N},  {0x6B, 0x67, N},  {0x6C, 0x68, N},  {0x6D, 0x69, N},  {0x6E, 0x6A, N},
    {0x6F, 0x51, E0}, {0x70, 0x56, N},  {0x71, 0x1D, N},  {0x75, 0x1D, E0}, {0x76, 0x6B, N},
    {0x77, 0x47, E0}, {0x78, 0x48, E0}, {0x79, 0x53, E0}, {0x7A, 0x52, E0}, {0x7B, 0x5A, N},
    {0x7C, 0x4E, N},  {0x7D, 0x4D, E0}, {0x7E, 0x4F, E0}, {0x7F, 0x49, E0},
};
static_assert(sizeof kOrbRows / sizeof kOrbRows[0] == 39);

constexpr XlatRow kPlRows[] = {
    {0x37, 0x35, E0}, {0x45, 0x6C, N}, {0x47, 0x5A, END}, {0x4A, 0x4E, N}, {0x4E, 0x4A, N},
    {0x60, 0x71, N},  {0x61, 0x76, N}, {0x62, 0x72, N},   {0x63, 0x45, E1}, {0x64, 0x74, N},
    {0x65, 0x6D, N},  {0x66, 0x6F, N}, {0x67, 0x75, N},   {0x6E, 0x47, E0}, {0x70, 0x5B, N},
    {0x71, 0x5C, N},  {0x72, 0x5D, N}, {0x73, 0x63, N},   {0x74, 0x64, N},  {0x75, 0x65, N},
    {0x76, 0x66, N},  {0x77, 0x67, N}, {0x78, 0x68, N},   {0x79, 0x69, N},  {0x7A, 0x6A, N},
    {0x7B, 0x6B, N},
};
static_assert(sizeof kPlRows / sizeof kPlRows[0] == 26);

constexpr XlatRow kRnRows[] = {
    {0x1D, 0x38, N},  {0x37, 0x51, E0}, {0x38, 0x1D, N},  {0x3B, 0x71, N},  {0x3C, 0x76, N},
    {0x3D, 0x72, N},  {0x3E, 0x45, E1}, {0x3F, 0x74, N},  {0x40, 0x6D, N},  {0x41, 0x37, E0},
    {0x42, 0x6F, N},  {0x43, 0x75, N},  {0x44, 0x6C, N},  {0x4E, 0x1C, E0}, {0x54, 0x3B, N},
    {0x55, 0x3C, N},  {0x56, 0x3D, N},  {0x57, 0x3E, N},  {0x58, 0x3F, N},  {0x59, 0x40, N},
    {0x5A, 0x41, N},  {0x5B, 0x42, N},  {0x5C, 0x43, N},  {0x5D, 0x44, N},  {0x5E, 0x57, N},
    {0x5F, 0x58, N},  {0x60, 0x5B, N},  {0x61, 0x5C, N},  {0x62, 0x5D, N},  {0x6C, 0x56, N},
    {0x6D, 0x38, E0}, {0x6E, 0x1D, E0}, {0x6F, 0x5A, N},  {0x70, 0x49, E0}, {0x71, 0x4F, E0},
    {0x72, 0x52, E0}, {0x73, 0x53, E0}, {0x74, 0x3B, E0}, {0x75, 0x48, E0}, {0x76, 0x3C, E0},
    {0x77, 0x4B, E0}, {0x78, 0x47, E0}, {0x79, 0x4D, E0}, {0x7A, 0x3D, E0}, {0x7B, 0x50, E0},
    {0x7C, 0x3E, E0}, {0x7D, 0x35, E0}, {0x7E, 0x4E, N},
};
static_assert(sizeof kRnRows / sizeof kRnRows[0] == 48);

constexpr XlatRow kPlsRows[] = {
    {0x1B, 0x2B, N},  {0x1D, 0x6C, N},  {0x2B, 0x1B, N},  {0x37, 0x37, E0}, {0x4E, 0x1C, E0},
    {0x54, 0x35, E0}, {0x55, 0x50, E0}, {0x56, 0x4B, E0}, {0x57, 0x75, N},  {0x58, 0x71, N},
    {0x59, 0x76, N},  {0x5A, 0x72, N},  {0x5B, 0x45, E1}, {0x5C, 0x74, N},  {0x5D, 0x6D, N},
    {0x5F, 0x6F, N},  {0x62, 0x57, N},  {0x63, 0x58, N},  {0x64, 0x5B, N},  {0x65, 0x5C, N},
    {0x66, 0x5D, N},  {0x67, 0x63, N},  {0x68, 0x64, N},  {0x69, 0x65, N},  {0x6A, 0x66, N},
    {0x6B, 0x67, N},  {0x6C, 0x68, N},  {0x6D, 0x69, N},  {0x6E, 0x6A, N},  {0x6F, 0x51, E0},
    {0x70, 0x56, N},  {0x71, 0x1D, N},  {0x75, 0x1D, E0}, {0x76, 0x6B, N},  {0x77, 0x47, E0},
    {0x78, 0x48, E0}, {0x79, 0x53, E0}, {0x7A, 0x52, E0}, {0x7B, 0x5A, N},  {0x7C, 0x4E, N},
    {0x7D, 0x4D, E0}, {0x7E, 0x4F, E0}, {0x7F, 0x49, E0},
};
static_assert(sizeof kPlsRows / sizeof kPlsRows[0] == 43);

constexpr XlatTable kOrbXlat(kOrbRows), kPlXlat(kPlRows), kRnXlat(kRnRows), kPlsXlat(kPlsRows);

// PLKEY's keypad plus and minus are swapped, in both tables.
constexpr KBVKDIFF kPlVkDiffs[] = {{0x4A, 0x6B}, {0x4E, 0x6D}};
constexpr KBVKDIFF kPlNumpadDiffs[] = {{0x4A, 0x6B}, {0x4E, 0x6D}};

// Codes that ORBKEY and PLKEY translate only in the E0 state.
bool e0_only(BYTE code) {
  return code == 0x35 || code == 0x47 || code == 0x48 || code == 0x49 || code == 0x4B ||
         code == 0x4D || (code >= 0x4F && code <= 0x53);
}

}  // namespace

const KBBUILD kb_build_widekey = {"WIDEKEY", nullptr, false, nullptr, 0, nullptr, 0, 0x6F};
const KBBUILD kb_build_orbkey = {"ORBKEY", kOrbXlat.e, true, nullptr, 0, nullptr, 0, 0x6F};
// The 2s are the lengths of the diff lists, written by hand. PLKEY's rows also swap 4Ah and 4Eh,
// so raw 4Eh arrives as 4Ah, which the lists pair with 6Bh (VK_ADD); rows and lists have to change
// together.
const KBBUILD kb_build_plkey = {"PLKEY", kPlXlat.e, true, kPlVkDiffs, 2, kPlNumpadDiffs, 2, 0x6A};
// With the state flag false, kb_translate looks up E0h and E1h like key releases: RNKEY's raw E0h
// is the release of key 60h and becomes DBh.
const KBBUILD kb_build_rnkey = {"RNKEY", kRnXlat.e, false, nullptr, 0, nullptr, 0, 0x6F};
const KBBUILD kb_build_plskey = {"PLSKEY", kPlsXlat.e, false, nullptr, 0, nullptr, 0, 0x6A};

// Bit 7 (release) is split off for the lookup and put back at the end: ORBKEY's raw 55h gives 50h
// with the prefix set to E0, and its release D5h gives D0h, again with E0.
BYTE kb_translate(KBDRIVER* d, BYTE raw) {
  // FAh is the keyboard's acknowledge; without this test it would be looked up as the release of
  // key 7Ah.
  if (raw == 0xFA || !d->build->xlat) return raw;
  BYTE code = raw & 0x7F;
  BYTE release = raw & 0x80;
  if (d->build->xlat_by_state) {
    // E0h and E1h can be a prefix or the release of key 60h or 61h; they count as a release only
    // if that key was the last one pressed. On PLKEY the bytes 60h, E0h, E0h give 71h, F1h and
    // then E0h as a prefix, because the first release cleared last_press.
    if (release && (code == 0x60 || code == 0x61)) {
      if (code != d->last_press) return raw;
      d->last_press = 0;
    } else if (!release) {
      d->last_press = code;
    }
    if (code == 0x37 && d->prefix == KB_E0) return raw;
    // 45h is looked up only after E1, and doing so uses the prefix up.
    if (code == 0x45) {
      if (d->prefix != KB_E1) return raw;
      d->prefix = KB_NORMAL;
    }
    // On PLKEY 47h alone stays 47h, while 47h after E0 becomes 5Ah and its END type clears the
    // prefix.
    if (e0_only(code) && d->prefix != KB_E0) return raw;
  }
  const SCANXLAT& e = d->build->xlat[code];
  switch (e.type) {
    // A key that sends a single byte gains the state an E0 byte would have set.
    case XLAT_AS_E0: d->prefix = KB_E0; break;
    case XLAT_AS_E1: d->prefix = KB_E1; break;
    case XLAT_ENDS_E0:
      if (d->prefix == KB_E0) d->prefix = KB_NORMAL;
      break;
    default: break;
  }
  return static_cast<BYTE>(e.code | release);
}

// ---- the modules ------------------------------------------------------------------------------
namespace {

KBDRIVER g_drivers[5];
const KBBUILD* const kBuilds[5] = {&kb_build_widekey, &kb_build_orbkey, &kb_build_plkey,
                                   &kb_build_rnkey, &kb_build_plskey};

// A plain export carries no driver pointer, so the slot is a template argument and each build gets
// its own set of functions.
template <int B>
struct Exports {
  static KBDRIVER* d() {
    KBDRIVER* k = &g_drivers[B];
    // Any export may be the first call, so the slot is set up here while loaded is still clear.
    if (!k->loaded) kb_driver_init(k, kBuilds[B]);
    return k;
  }
  static WORD Inquire(LPBYTE info) { return kb_inquire(d(), info); }
  static void Enable(KBEVENTPROC proc, LPBYTE keystate) { kb_enable(d(), proc, keystate); }
  static void Disable() { kb_disable(d()); }
  static int ToAscii(WORD vk, WORD scan, const BYTE* keystate, LPBYTE buf, WORD flags) {
    return kb_toascii(d(), vk, scan, keystate, buf, flags);
  }
  static int AnsiToOem(LPCSTR src, LPSTR dst) { return kb_ansitooem(d(), src, dst); }
  static int OemToAnsi(LPCSTR src, LPSTR dst) { return kb_oemtoansi(d(), src, dst); }
  static SHORT SetSpeed(SHORT rate) { return kb_setspeed(d(), rate); }
  static void Wep(WORD) {}
  static void ScreenSwitchEnable(WORD flag) { kb_screen_switch_enable(d(), flag); }
  static WORD GetTableSeg() { return kb_get_table_seg(d()); }
  static void NewTable() { kb_newtable(d()); }
  static DWORD OemKeyScan(WORD oem) { return kb_oemkeyscan(d(), LOBYTE(oem)); }
  static SHORT VkKeyScan(WORD ch) { return kb_vkkeyscan(d(), LOBYTE(ch)); }
  static WORD GetKeyboardType(BYTE which) { return kb_get_keyboard_type(d(), which); }
  static WORD MapVirtualKey(WORD code, WORD type) { return kb_mapvirtualkey(d(), code, type); }
  static WORD GetKBCodePage() { return kb_get_kb_codepage(d()); }
  static int GetKeyNameText(DWORD keydata, LPSTR buf, int size) {
    return kb_getkeynametext(d(), keydata, buf, size);
  }
  static void AnsiToOemBuff(const BYTE* src, BYTE* dst, WORD count) {
    kb_ansitooem_buff(d(), src, dst, count);
  }
  static void OemToAnsiBuff(const BYTE* src, BYTE* dst, WORD count) {
    kb_oemtoansi_buff(d(), src, dst, count);
  }
  static BYTE EnableKBSysReq(WORD flags) { return kb_enable_sysreq(d(), flags); }
  static BOOL LibInit(HINSTANCE) {
    d();
    return TRUE;
  }

  // The casts erase the signatures, so a caller has to cast an entry back to the exact type of its
  // function above.
  static inline const ModuleExport table[] = {
      {1, "INQUIRE", (FARPROC)Inquire},
      {2, "ENABLE", (FARPROC)Enable},
      {3, "DISABLE", (FARPROC)Disable},
      {4, "TOASCII", (FARPROC)ToAscii},
      {5, "ANSITOOEM", (FARPROC)AnsiToOem},
      {6, "OEMTOANSI", (FARPROC)OemToAnsi},
      {7, "SETSPEED", (FARPROC)SetSpeed},
      {8, "WEP", (FARPROC)Wep},
      {100, "SCREENSWITCHENABLE", (FARPROC)ScreenSwitchEnable},
      {126, "GETTABLESEG", (FARPROC)GetTableSeg},
      {127, "NEWTABLE", (FARPROC)NewTable},
      {128, "OEMKEYSCAN", (FARPROC)OemKeyScan},
      {129, "VKKEYSCAN", (FARPROC)VkKeyScan},
      {130, "GETKEYBOARDTYPE", (FARPROC)GetKeyboardType},
      {131, "MAPVIRTUALKEY", (FARPROC)MapVirtualKey},
      {132, "GETKBCODEPAGE", (FARPROC)GetKBCodePage},
      {133, "GETKEYNAMETEXT", (FARPROC)GetKeyNameText},
      {134, "ANSITOOEMBUFF", (FARPROC)AnsiToOemBuff},
      {135, "OEMTOANSIBUFF", (FARPROC)OemToAnsiBuff},
      {136, "ENABLEKBSYSREQ", (FARPROC)EnableKBSysReq},
  };
};

// WIDEKEY is the driver Windows loads as KEYBOARD; it answers to its file name too.
DESKTOP_LIBRARY("KEYBOARD", Exports<0>::table, DESKTOP_COUNT(Exports<0>::table), nullptr, Exports<0>::LibInit);
// Same table as KEYBOARD, so both names act on g_drivers[0] and share one state.
DESKTOP_LIBRARY("WIDEKEY", Exports<0>::table, DESKTOP_COUNT(Exports<0>::table), nullptr, Exports<0>::LibInit);
DESKTOP_LIBRARY("ORBKEY", Exports<1>::table, DESKTOP_COUNT(Exports<1>::table), nullptr, Exports<1>::LibInit);
DESKTOP_LIBRARY("PLKEY", Exports<2>::table, DESKTOP_COUNT(Exports<2>::table), nullptr, Exports<2>::LibInit);
DESKTOP_LIBRARY("RNKEY", Exports<3>::table, DESKTOP_COUNT(Exports<3>::table), nullptr, Exports<3>::LibInit);
DESKTOP_LIBRARY("PLSKEY", Exports<4>::table, DESKTOP_COUNT(Exports<4>::table), nullptr, Exports<4>::LibInit);

}  // namespace

// Finds a build's state by module name, ignoring case; null or an unknown name gives null. The
// result points into g_drivers, so the caller must not free it.
KBDRIVER* kb_driver_of(const char* module) {
  static const char* const kNames[5] = {"WIDEKEY", "ORBKEY", "PLKEY", "RNKEY", "PLSKEY"};
  if (module && strcasecmp(module, "KEYBOARD") == 0) module = "WIDEKEY";
  for (int i = 0; i < 5; i++)
    if (module && strcasecmp(module, kNames[i]) == 0) {
      // The same first-use setup as in Exports::d(), so this lookup and the exports may come in
      // either order.
      if (!g_drivers[i].loaded) kb_driver_init(&g_drivers[i], kBuilds[i]);
      return &g_drivers[i];
    }
  return nullptr;
}
