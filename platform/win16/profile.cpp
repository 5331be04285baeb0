// Profile files: parse the whole file for each call, rewrite it whole and atomically on a change.
#include "win16/profile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "savefile/savefile.h"
#include "win16/files.h"

namespace {

// Guards the two directories and keeps each read and rewrite of a file in one piece. It is not
// recursive: the functions ending in _locked expect it held, while win_ini and private_path take
// and release it themselves, so their result must be fetched before get_string or write_string
// locks again.
std::mutex g_mutex;
std::string g_windows_dir;            // set by profile_set_windows_dir, else computed once
std::string g_default_windows_dir;

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
  return s.substr(a, b - a);
}

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// One line of a profile file as it stands, with what it means.
struct Line {
  // Written back unchanged for every line that a call does not touch, which keeps comments and odd
  // lines in the file.
  std::string text;                   // without the line end
  enum Kind { OTHER, SECTION, ENTRY } kind = OTHER;
  std::string name;                   // section name or key, trimmed
  std::string value;                  // entry value, trimmed and unquoted
};

// What is neither a header nor an entry stays OTHER, such as a comment, a blank line or a "["
// without its "]". The first '=' splits an entry, so "a=b=c" is key a with value "b=c".
Line parse_line(const std::string& raw) {
  Line l;
  l.text = raw;
  std::string t = trim(raw);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close != std::string::npos) {
      l.kind = Line::SECTION;
      l.name = trim(t.substr(1, close - 1));
    }
    return l;
  }
  size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.kind = Line::ENTRY;
  l.name = trim(t.substr(0, eq));
  l.value = trim(t.substr(eq + 1));
  // Takes off one matching pair of quotes, after the trimming, so blanks inside the quotes are
  // kept. The length test leaves a lone quote character as it is.
  if (l.value.size() >= 2 && (l.value.front() == '"' || l.value.front() == '\'') &&
      l.value.back() == l.value.front()) {
    l.value = l.value.substr(1, l.value.size() - 2);
  }
  return l;
}

// Accepts both kinds of line end: the file is read as bytes and a '\r' before the newline is
// dropped. A file that cannot be opened gives no lines.
std::vector<Line> read_file(const std::string& path, bool* exists) {
  std::vector<Line> lines;
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return lines;
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    lines.push_back(parse_line(raw));
  }
  return lines;
}

// The folder a save of path writes into (a symlink's target's folder).
std::string savefile_dir(const std::string& path) {
  std::string target = savefile::save_target(path);
  size_t slash = target.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : target.substr(0, slash);
}

// Creates the missing parents first, by recursion. Something of that name that is not a directory
// makes it fail.
bool make_dirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  // EEXIST counts as success, as another process may have made the directory since the stat call.
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

// Writes the lines to a temporary file beside the target and renames it over the target.
bool write_file(const std::string& path, const std::vector<Line>& lines) {
  if (!make_dirs(savefile_dir(path))) return false;
  std::string body;
  // Every line gets CR LF, also in a file that came with bare newlines.
  for (const Line& l : lines) body += l.text + "\r\n";
  return savefile::save(path, body.data(), body.size());
}

// An existing entry of dir whose name matches whatever its case, else the name as given.
std::string find_in_dir(const std::string& dir, const char* name) {
  std::string exact = dir + "/" + name;
  struct stat st;
  // The exact spelling wins and saves the directory scan. When nothing matches, the name as given
  // is returned, so a later write creates the file under it.
  if (stat(exact.c_str(), &st) == 0) return exact;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, name) == 0) {
        std::string found = dir + "/" + e->d_name;
        closedir(d);
        return found;
      }
    }
    closedir(d);
  }
  return exact;
}

// A directory that was set wins over the default. The default comes from the environment or the
// name "windows", is made absolute against the current directory, and is then kept, so a later
// change of either has no effect.
std::string windows_dir_locked() {
  if (!g_windows_dir.empty()) return g_windows_dir;
  if (g_default_windows_dir.empty()) {
    const char* env = std::getenv("ZUR_WINDIR");
    std::string d = env && *env ? env : "windows";
    if (d[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) d = std::string(cwd) + "/" + d;
    }
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    g_default_windows_dir = d;
  }
  return g_default_windows_dir;
}

// A bare name is looked up in the Windows directory; one with a slash, backslash or colon goes
// through the DOS path mapping. An empty result means there is no file: reads then give the
// default and writes fail.
std::string file_path_locked(LPCSTR file) {
  if (!file || !*file) return "";
  if (!std::strchr(file, '\\') && !std::strchr(file, '/') && !std::strchr(file, ':')) {
    return find_in_dir(windows_dir_locked(), file);
  }
  char host[PATH_MAX];
  if (!files_dos_to_host(file, host, sizeof host)) return "";
  return host;
}

// Copies a list of names as NUL-terminated strings ended by a second NUL, cut to the buffer.
int copy_list(const std::vector<std::string>& names, LPSTR out, int size) {
  if (size < 2) {
    if (size == 1) out[0] = 0;
    return 0;
  }
  int pos = 0;
  for (const std::string& n : names) {
    int room = size - 2 - pos;       // characters that still fit before the two closing NULs
    if (static_cast<int>(n.size()) > room) {
      std::memcpy(out + pos, n.data(), static_cast<size_t>(room));
      pos += room;
      out[pos] = 0;
      out[pos + 1] = 0;
      return size - 2;
    }
    std::memcpy(out + pos, n.data(), n.size());
    pos += static_cast<int>(n.size());
    out[pos++] = 0;
  }
  out[pos] = 0;
  // An empty list still needs both NULs. Otherwise the last name's own NUL is the first of the
  // pair, and the count leaves out the second: "ab" and "c" give 5.
  if (pos == 0 && size > 1) out[1] = 0;
  return pos;
}

// Returns the length without the NUL. "LETTER" in a buffer of 4 becomes "LET", and the result is
// 3.
int copy_value(const std::string& value, LPSTR out, int size) {
  if (size <= 0) return 0;
  int n = static_cast<int>(value.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(out, value.data(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

// Does three jobs: without a section it lists the sections, without a key the keys of one section,
// and with both it gives the first matching entry. Names compare without case, and the lists hold
// each name once, in its first spelling.
int get_string(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, int size,
               const std::string& path) {
  if (!out || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  bool exists;
  std::vector<Line> lines = path.empty() ? std::vector<Line>{} : read_file(path, &exists);
  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : lines) {
      if (l.kind != Line::SECTION) continue;
      bool seen = false;
      for (const std::string& n : names) seen = seen || same_name(n, l.name.c_str());
      if (!seen) names.push_back(l.name);
    }
    return copy_list(names, out, size);
  }
  std::vector<std::string> keys;
  bool in_section = false;
  for (const Line& l : lines) {
    if (l.kind == Line::SECTION) {
      // Set anew at each header, so a section that appears twice in the file is read as if its
      // parts were joined.
      in_section = same_name(l.name, section);
      continue;
    }
    if (!in_section || l.kind != Line::ENTRY) continue;
    if (!key) {
      bool seen = false;
      for (const std::string& n : keys) seen = seen || same_name(n, l.name.c_str());
      if (!seen) keys.push_back(l.name);
      continue;
    }
    if (same_name(l.name, key)) return copy_value(l.value, out, size);
  }
  if (!key) return copy_list(keys, out, size);
  // Reached when the key was not found; the default loses its trailing blanks before it is copied.
  std::string def = default_value ? default_value : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  return copy_value(def, out, size);
}

UINT get_int(LPCSTR section, LPCSTR key, int default_value, const std::string& path) {
  if (!section || !key) return static_cast<UINT>(default_value);
  // A marker default that no file holds tells "missing" from "present but empty".
  static const char kMissing[] = "\x01missing\x01";
  char buf[64];
  get_string(section, key, kMissing, buf, sizeof buf, path);
  if (std::strcmp(buf, kMissing) == 0) return static_cast<UINT>(default_value);
  // Leading decimal digits, with a sign; anything else reads as 0, as Windows reads it.
  char* end = nullptr;
  long v = std::strtol(buf, &end, 10);
  // "75 percent" reads as 75, and a negative number comes back in its unsigned form.
  return static_cast<UINT>(v);
}

// A null key deletes the section and a null value deletes the entry; when there is nothing to
// delete, it succeeds without writing the file.
BOOL write_string(LPCSTR section, LPCSTR key, LPCSTR value, const std::string& path) {
  if (!section || path.empty()) return FALSE;
  if (std::strpbrk(section, "]\r\n")) return FALSE;  // it would not read back as one section
  // Held from the read to the rewrite, so two threads changing the same file cannot lose each
  // other's entries.
  std::lock_guard<std::mutex> lock(g_mutex);
  bool exists;
  std::vector<Line> lines = read_file(path, &exists);
  // Find the section: its header and the end of its lines.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].kind == Line::SECTION && same_name(lines[i].name, section)) {
      header = i;
      break;
    }
  }
  size_t end = lines.size();
  if (header < lines.size()) {
    for (size_t i = header + 1; i < lines.size(); i++) {
      if (lines[i].kind == Line::SECTION) {
        end = i;
        break;
      }
    }
  }
  if (!key) {
    if (header == lines.size()) return TRUE;  // nothing to delete
    // Removes the header and everything up to the next one, with the comments and blank lines in
    // between.
    lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(end));
    return write_file(path, lines) ? TRUE : FALSE;
  }
  size_t found = lines.size();
  // Starts at the header, so the first key of an empty section goes right below it. With the
  // header at index 4, entries at 5 and 6 and a blank line at 7, a new entry goes in at 7 and the
  // blank line still ends the section.
  size_t last_entry = header;
  if (header < lines.size()) {
    for (size_t i = header + 1; i < end; i++) {
      if (lines[i].kind != Line::ENTRY) continue;
      last_entry = i;
      // Only the first of several equal keys is changed, which is also the one get_string finds
      // first in this section.
      if (found == lines.size() && same_name(lines[i].name, key)) found = i;
    }
  }
  if (!value) {
    if (found == lines.size()) return TRUE;
    lines.erase(lines.begin() + static_cast<long>(found));
    return write_file(path, lines) ? TRUE : FALSE;
  }
  std::string v = value;
  // A value is one line and a key holds no '=': anything else would write lines of its own.
  if (v.find_first_of("\r\n") != std::string::npos) return FALSE;
  if (std::strpbrk(key, "=\r\n") || !*key) return FALSE;
  if (found < lines.size()) {
    // Keeps the key as the file spells it, not as the caller does.
    lines[found] = parse_line(lines[found].name + "=" + v);
  } else if (header < lines.size()) {
    lines.insert(lines.begin() + static_cast<long>(last_entry) + 1, parse_line(std::string(key) + "=" + v));
  } else {
    // Sets a new section apart with a blank line, unless the file is empty or already ends with
    // one.
    if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(parse_line(""));
    // Built in place: a literal + std::string draws a false -Wrestrict from g++ 12 at -O3.
    std::string head(1, '[');
    head += section;
    head += ']';
    lines.push_back(parse_line(head));
    lines.push_back(parse_line(std::string(key) + "=" + v));
  }
  return write_file(path, lines) ? TRUE : FALSE;
}

std::string win_ini() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return find_in_dir(windows_dir_locked(), "WIN.INI");
}

std::string private_path(LPCSTR file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return file_path_locked(file);
}

// On success it returns the length without the NUL. With no buffer or too small a one it writes
// nothing and returns the size needed: "C:\WINDOWS" gives 10 if 11 bytes are there, else 11.
UINT copy_dir(const std::string& dir, LPSTR out, UINT size) {
  if (dir.size() + 1 > size || !out) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

}  // namespace

UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value) {
  return get_int(section, key, default_value, win_ini());
}
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, int size) {
  return get_string(section, key, default_value, out, size, win_ini());
}
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return write_string(section, key, value, win_ini());
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file) {
  return get_int(section, key, default_value, private_path(file));
}
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, int size,
                            LPCSTR file) {
  return get_string(section, key, default_value, out, size, private_path(file));
}
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return write_string(section, key, value, private_path(file));
}

UINT GetWindowsDirectory(LPSTR out, UINT size) {
  std::string host = profile_windows_dir();
  char dos[PATH_MAX];
  // When the directory has no DOS name the host path is given instead.
  return copy_dir(files_host_to_dos(host.c_str(), dos, sizeof dos) ? std::string(dos) : host, out, size);
}

UINT GetSystemDirectory(LPSTR out, UINT size) {
  std::string host = profile_windows_dir() + "/SYSTEM";
  char dos[PATH_MAX];
  return copy_dir(files_host_to_dos(host.c_str(), dos, sizeof dos) ? std::string(dos) : host, out, size);
}

void profile_set_windows_dir(const char* host_dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Forgets the kept default as well, so the next request looks at the environment and the current
  // directory again.
  if (!host_dir || !*host_dir) {
    g_windows_dir.clear();
    g_default_windows_dir.clear();
    return;
  }
  std::string d = host_dir;
  // A relative path is fixed against the current directory now, so that a later change of
  // directory does not move the profiles.
  if (d[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) d = std::string(cwd) + "/" + d;
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  g_windows_dir = d;
}

std::string profile_windows_dir() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return windows_dir_locked();
}

std::string profile_file_path(LPCSTR file) { return private_path(file); }
