// ZURUTILS: the suite's names, paths and host languages, and the library's exports.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win16/desktop.h"
#include "zurutils/zurutilr.h"
#include "zurutils/zurutils.h"

namespace {

// Tells the suite's programs where its INI file, writable directory, data files and configuration
// store are, and describes the host languages they can choose. The directories come from the
// suite's own section of WIN.INI, the host language and product family from the INI file that
// GETYKDINIFILENAME names; both are read again on each call. Path results go through copy_text,
// which gives a whole string or an empty one. The last part ties the entries to ordinals and
// names, for programs that load the library at run time.
const char kIniName[] = "YKD.INI";
const char kAppName[] = "VeltWorkStation";
const char kStoreFile[] = "COM.CFG";

// All or nothing: a path cut short would name some other file, so text that does not fit leaves an
// empty buffer and gives 0. The terminator needs room too: "abc" fits a size of 4, "abcd" does
// not. An empty s also gives 0, which callers cannot tell from a failure.
int copy_text(const std::string& s, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  if (static_cast<int>(s.size()) >= size) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

// The Windows directory as GetWindowsDirectory gives it.
std::string windows_dir() {
  char buf[512];
  UINT n = GetWindowsDirectory(buf, sizeof buf);
  // For a buffer that is too small GetWindowsDirectory returns the size it needs, so a large n
  // means buf holds no usable path.
  return n > 0 && n < sizeof buf ? std::string(buf) : std::string();
}

bool is_dos_path(const std::string& s) { return s.size() >= 2 && s[1] == ':'; }

// dir + "\" + name, without doubling the separator.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  // A bare drive such as "C:" gets no separator either, so the result "C:NAME" is relative to that
  // drive's current directory.
  return (last == '\\' || last == '/' || last == ':') ? dir + name : dir + "\\" + name;
}

std::string app_key(const char* key) {
  char buf[260];
  // With "" as the default, a missing key and an empty one look the same, and callers fall back in
  // both cases.
  GetProfileString(kAppName, key, "", buf, sizeof buf);
  return buf;
}

bool file_exists(const std::string& dos) {
  char host[PATH_MAX];
  if (!files_dos_to_host(dos.c_str(), host, sizeof host)) return false;
  struct stat st;
  // Only a regular file counts; a directory of the same name is passed over.
  return stat(host, &st) == 0 && S_ISREG(st.st_mode);
}

bool has_extension(const std::string& name) {
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.find_last_of('.');
  // A dot in a directory name is no extension: in "C:\A.B\FILE" the last dot is at 4 and the last
  // separator at 6, so the answer is false.
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

std::string suite_dir() {
  std::string d = app_key("defaultpath");
  return d.empty() ? windows_dir() : d;
}

}  // namespace

int GETYKDINIFILENAME(LPSTR buffer, int size) {
  std::string dir = windows_dir();
  // A Windows directory that no drive holds is reached by the bare name.
  return copy_text(is_dos_path(dir) ? join(dir, kIniName) : std::string(kIniName), buffer, size);
}

// The caller passes no size, so its buffer is taken to hold 32 bytes.
int GETYKDAPPNAME(LPSTR buffer) { return copy_text(kAppName, buffer, 32); }

int GETYKDCAPTION(LPSTR buffer, int size) { return copy_text(zurutilr_string(ZURR_CAPTION), buffer, size); }

// Falls back straight to the Windows directory and never looks at defaultpath, unlike the empty
// name in GETFILEPATH.
int GETWRITEDIR(LPSTR buffer, int size) {
  std::string d = app_key("privatepath");
  if (d.empty()) d = windows_dir();
  return copy_text(d, buffer, size);
}

// Gives 1 and a full DOS path, or 0 and an empty buffer. An empty name asks for the suite's
// directory, and a name with a separator or drive is checked where it stands, without a search.
// The extension is added only to a name that has none, with or without its own dot: "map" with
// "kbd" or ".kbd" becomes "map.kbd".
int GETFILEPATH(LPCSTR name, LPCSTR extension, LPSTR buffer, int size, int flag) {
  if (buffer && size > 0) buffer[0] = 0;
  std::string n = name ? name : "";
  if (n.empty()) return copy_text(suite_dir(), buffer, size) > 0 ? 1 : 0;
  if (extension && *extension && !has_extension(n)) {
    // Appended in place: g++ 12 at high optimisation misreads a temporary "." + extension as an
    // overlapping copy (-Wrestrict).
    if (extension[0] != '.') n.push_back('.');
    n.append(extension);
  }
  char full[PATH_MAX];
  if (n.find_first_of("\\/:") != std::string::npos) {
    if (!file_exists(n) || !files_full_dos_path(n.c_str(), full, sizeof full)) return 0;
    return copy_text(full, buffer, size) > 0 ? 1 : 0;
  }
  // The order decides which copy wins: current directory, privatepath, defaultpath, Windows
  // directory, then SYSTEM when flag is 1.
  std::string dirs[] = {"", app_key("privatepath"), app_key("defaultpath"), windows_dir(),
                        flag == 1 ? join(windows_dir(), "SYSTEM") : std::string()};
  for (size_t i = 0; i < sizeof dirs / sizeof dirs[0]; i++) {
    // The empty first entry stands for the current directory and must be tried; a later empty one
    // is an unset key and would only repeat that look.
    if (i > 0 && dirs[i].empty()) continue;
    std::string candidate = i == 0 ? n : join(dirs[i], n);
    if (!file_exists(candidate)) continue;
    if (!files_full_dos_path(candidate.c_str(), full, sizeof full)) continue;
    // The first file found settles the result: if its path does not fit the buffer the call fails
    // and later directories are not tried.
    return copy_text(full, buffer, size) > 0 ? 1 : 0;
  }
  return 0;
}

int GetFilePath(LPCSTR name, LPCSTR extension, LPSTR buffer, int size, int flag) {
  return GETFILEPATH(name, extension, buffer, size, flag);
}

// Gives a number despite the name, 1 when the INI file has no entry.
WORD GETPRODUCTFAMILYNAME() {
  char ini[260];
  GETYKDINIFILENAME(ini, sizeof ini);
  return static_cast<WORD>(GetPrivateProfileInt("Product", "Family", 1, ini));
}

const char* zurutils_store_dir() {
  // The same rule as the configuration store's: ZUR_CFGDIR, else the current directory.
  static thread_local std::string dir;
  const char* env = std::getenv("ZUR_CFGDIR");
  if (env && *env) {
    dir = env;
  } else {
    char cwd[PATH_MAX];
    dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  // back() needs a non-empty string, which both branches above ensure. "/tmp" becomes "/tmp/", so
  // callers can append a file name directly.
  if (dir.back() != '/') dir += '/';
  return dir.c_str();
}

int GETCURRENTCONFIGFILESPEC(LPSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  std::string host = std::string(zurutils_store_dir()) + kStoreFile;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char dos[PATH_MAX];
  // A store that no DOS drive reaches is reported by its host path instead of failing.
  std::string path = files_host_to_dos(host.c_str(), dos, sizeof dos) ? std::string(dos) : host;
  return copy_text(path, buffer, size) > 0 ? 1 : 0;
}

// ---- host languages -------------------------------------------------------------------------------

namespace {

struct HostLanguage {
  const char* table;     // translate table name
  WORD pc_third;         // third allowed PC code page (0 = none)
};

// Rows by host language index; the host code page comes from the translate tables' list.
const HostLanguage kLanguages[ZUR_HOST_LANGUAGES] = {
    {"gr", 0},   {"be", 0},   {"nb", 0},   {"cb", 863}, {"cf", 863}, {"da", 865}, {"uk", 0},
    {"us", 0},   {"fi", 0},   {"fr", 0},   {"fr", 0},   {"gr", 0},   {"it", 0},   {"po", 860},
    {"no", 865}, {"ns", 0},   {"sp", 0},   {"ss", 0},   {"sw", 0},   {"sf", 0},   {"sg", 0},
    {"sf", 0},   {"sg", 0},   {"us", 0},   {"ne", 0},   {"ss", 0},
};

// Low byte first whatever the machine's own order, and without needing p to be aligned: 437
// (0x01B5) is stored as B5 01.
void put_word(LPBYTE p, WORD w) {
  p[0] = static_cast<BYTE>(w & 0xFF);
  p[1] = static_cast<BYTE>(w >> 8);
}

}  // namespace

void GETHOSTLANGINDEX(WORD* index, WORD* code_page_mode) {
  char ini[260];
  GETYKDINIFILENAME(ini, sizeof ini);
  UINT lang = GetPrivateProfileInt("intl", "HostLanguage", ZUR_DEFAULT_HOST_LANGUAGE, ini);
  // An index beyond the table falls back to the default, so callers can use the result as a row
  // number unchecked.
  if (lang >= ZUR_HOST_LANGUAGES) lang = ZUR_DEFAULT_HOST_LANGUAGE;
  UINT mode = GetPrivateProfileInt("intl", "CodePageMode", 0, ini);
  if (index) *index = static_cast<WORD>(lang);
  if (code_page_mode) *code_page_mode = mode ? 1 : 0;
}

WORD GETHOSTLANGUAGEINDEX() {
  WORD index = 0;
  GETHOSTLANGINDEX(&index, nullptr);
  return index;
}

// The caller's record must hold ZUR_LANGREC_SIZE bytes. A refused index leaves it untouched.
int GETHOSTLANGTABLE(WORD index, LPBYTE record) {
  if (!record || index >= ZUR_HOST_LANGUAGES) return 0;
  std::memset(record, 0, ZUR_LANGREC_SIZE);
  put_word(record + 0, zurutils_language_code_page(index));
  put_word(record + 2, 1);
  put_word(record + 4, 1);
  // At most five bytes are copied, so byte 11, cleared above, always ends the name.
  std::strncpy(reinterpret_cast<char*>(record + 6), kLanguages[index].table, 5);
  // Offsets 12 and 14 both hold a string number to pass to GETHOSTLANGSTRING.
  put_word(record + 12, static_cast<WORD>(ZURR_LANGUAGE_BASE + index));
  put_word(record + 14, static_cast<WORD>(ZURR_LANGUAGE_BASE + index));
  put_word(record + 16, 437);
  put_word(record + 18, 850);
  put_word(record + 20, kLanguages[index].pc_third);
  return 1;
}

// Unlike copy_text this cuts a long name to fit: a size of 5 gives four characters and the
// terminator. Numbers outside the language range give 0 and an empty buffer.
int GETHOSTLANGSTRING(WORD string_number, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (string_number < ZURR_LANGUAGE_BASE || string_number >= ZURR_LANGUAGE_BASE + ZUR_HOST_LANGUAGES) return 0;
  const char* text = zurutilr_string(string_number);
  if (!text) return 0;
  int n = static_cast<int>(std::strlen(text));
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// ---- the library's exports, for programs that load it by name ----------------------------------

namespace {

template <typename F>
FARPROC proc(F f) {
  // The signature is lost here, so a caller must cast the pointer back to the entry's exact type
  // before calling it.
  return reinterpret_cast<FARPROC>(f);
}

// Spelling out the type picks the form with eleven parameters; proc could not deduce F from an
// overloaded name.
int (*const kFileSaveAs)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPSTR, OFSTRUCT*, LPSTR, LPCSTR, DWORD,
                         WORD) = FILESAVEASDIALOGBOX;

// Callers find entries by these strings and cast them blindly, so changing a name or a signature
// breaks them without a compile error.
const ModuleExport kExports[] = {
    {1, "GETYKDINIFILENAME", proc(GETYKDINIFILENAME)},
    {2, "GETYKDAPPNAME", proc(GETYKDAPPNAME)},
    {3, "GETYKDCAPTION", proc(GETYKDCAPTION)},
    {4, "GETWRITEDIR", proc(GETWRITEDIR)},
    {5, "GETFILEPATH", proc(GETFILEPATH)},
    {6, "GetFilePath", proc(GetFilePath)},
    {7, "GETHOSTLANGINDEX", proc(GETHOSTLANGINDEX)},
    {8, "GETHOSTLANGUAGEINDEX", proc(GETHOSTLANGUAGEINDEX)},
    {9, "GETHOSTLANGTABLE", proc(GETHOSTLANGTABLE)},
    {10, "GETHOSTLANGSTRING", proc(GETHOSTLANGSTRING)},
    {11, "LOADTRANSLATETABLE", proc(LOADTRANSLATETABLE)},
    {12, "GETPRODUCTFAMILYNAME", proc(GETPRODUCTFAMILYNAME)},
    {13, "GETCURRENTCONFIGFILESPEC", proc(GETCURRENTCONFIGFILESPEC)},
    {14, "FILEOPENDIALOGBOX", proc(FILEOPENDIALOGBOX)},
    {15, "FILESAVEASDIALOGBOX", proc(kFileSaveAs)},
    {16, "ABOUTDIALOGBOX", proc(ABOUTDIALOGBOX)},
    {17, "CENTERPOPUP", proc(CENTERPOPUP)},
    {18, "GETFONTFACENAME", proc(GETFONTFACENAME)},
    {19, "GETPOINTSIZELIST", proc(GETPOINTSIZELIST)},
    {20, "SELECTPRINTER", proc(SELECTPRINTER)},
};

}  // namespace

DESKTOP_LIBRARY("ZURUTILS", kExports, DESKTOP_COUNT(kExports));
