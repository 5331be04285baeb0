// The PC file pane's logic: a typed path resolved against the current directory and pattern, and
// the lines of the file list.
#include <cctype>
#include <cstdio>

#include "xfer/front/qtran.h"

// Resolves what is typed into the PC pane to a directory plus a file name or pattern, and formats
// the lines of its file list. ft_resolve_pc_path works on local copies and writes to the pane only
// after every check has passed, so a negative result leaves the pane as it was. Its two flags tell
// the caller whether to refresh the name field, the list or both.
bool ft_has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

int ft_resolve_pc_path(FtPcPane* pane, std::string_view typed, const FtPathOps* ops, bool* file_changed,
                       bool* list_changed) {
  *file_changed = *list_changed = false;
  std::string path(typed);
  for (char& ch : path) ch = (char)std::toupper((unsigned char)ch);
  if (!(path.size() >= 2 && path[1] == ':')) path = pane->dir + path;
  std::string full;
  if (!ops->absolute(ops->ctx, path, &full) || full.size() > 260) return -1;
  size_t cut = full.find_last_of("\\:");
  std::string dir = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  bool file_flag = false;
  // "C:\DATA\" leaves no name, so the pane's last pattern is shown for the new directory.
  if (name.empty()) {
    name = pane->pattern;
    file_flag = true;
  }
  if (name.find(' ') != std::string::npos || name.size() > 12) return -2;
  // A plain name that is a directory moves into the path, and the pattern takes its place.
  if (!ft_has_wildcards(name) && ops->is_dir(ops->ctx, dir + name)) {
    dir += name + "\\";
    name = pane->pattern;
    file_flag = true;
  }
  if (name != pane->file) {
    pane->file = name;
    file_flag = true;
    if (ft_has_wildcards(name) && name != pane->pattern) {
      pane->pattern = name;
      *list_changed = true;
    }
  }
  if (dir != pane->dir) {
    pane->dir = dir;
    *list_changed = true;
  }
  *file_changed = file_flag;
  return 0;
}

std::string ft_format_thousands(long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  // A comma goes in wherever the digits left are a multiple of three: 1234567 gets them at i = 1
  // and i = 4, giving 1,234,567.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string ft_pc_file_line(std::string_view name, long size, int year, int month, int day, int hour, int minute) {
  char date[16], time[16], line[80];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", month % 100, day % 100, year % 100);
  // 13:05 shows as 01:05p, 12:05 as 12:05p and 0:05 as 00:05a.
  int h = hour > 12 ? hour % 12 : hour;
  std::snprintf(time, sizeof time, "%02d:%02d%c", h % 100, minute % 100, hour >= 12 && hour <= 23 ? 'p' : 'a');
  std::string n(name.substr(0, 12));
  std::snprintf(line, sizeof line, "%-12.12s %11s %8s %6s", n.c_str(), ft_format_thousands(size).c_str(), date, time);
  return line;
}
