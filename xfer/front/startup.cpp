// The front end's command line and its window titles.
#include <cctype>

#include "xfer/front/qtran.h"

// Walks the text once, cutting at blanks and tabs, with `pending` holding the last option letter
// that still waits for a value. Both "/XR A.FT" and "/X R A.FT" give direction 1 and one profile
// name.
FtCommandLine ft_parse_command_line(std::string_view text) {
  FtCommandLine r;
  char pending = 0;
  size_t i = 0;
  auto take_value = [&](std::string_view token) {
    // Only the first letter of an X value counts. The value of another option letter is kept as a
    // profile name, just like a bare word.
    if (pending == 'X') {
      char first = (char)std::toupper((unsigned char)token[0]);
      if (first == 'R') r.direction = 1;
      if (first == 'S') r.direction = 0;
    } else if (r.profile_count < (int)(sizeof r.profiles / sizeof r.profiles[0])) {
      r.profiles[r.profile_count++] = std::string(token);
    } else {
      r.too_many = true;
    }
    pending = 0;
  };
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    std::string_view token = text.substr(i, end - i);
    // A lone '-' or '/' is taken as a value, because token[1] must exist for the option letter.
    if ((token[0] == '-' || token[0] == '/') && token.size() > 1) {
      pending = (char)std::toupper((unsigned char)token[1]);
      i += 2;  // a value may follow the letter directly
      continue;
    }
    take_value(token);
    i = end;
  }
  // The text ended while an option was still waiting for its value.
  if (pending) r.bad = true;
  return r;
}

std::string ft_profile_arg_name(std::string_view name) {
  std::string s(name);
  if (s.find('.') == std::string::npos) s += ".ft";
  return s;
}

std::string ft_national_dollar(std::string_view text, int mode) {
  std::string s(text);
  size_t at = s.find('$');
  if (at != std::string::npos && (mode == 1 || mode == 2)) s[at] = (char)(mode == 2 ? 0xC5 : 0xA3);
  return s;
}

const char* ft_method_name(int method) {
  static const char* const names[] = {"IND$FILE", "VELTlink", "FT/Tolvane", "DQ/CICS"};
  return method >= 0 && method < 4 ? names[method] : "";
}

const char* ft_host_name(int host) {
  static const char* const names[] = {"CMS", "TSO", "CICS"};
  return host >= 0 && host < 3 ? names[host] : "";
}

// A modified C:\P\x.ft with an empty caption, session A, VELTlink and TSO gives "X.FT*(A) -
// VELTlink / TSO" when not iconic.
std::string ft_main_title(std::string_view caption, bool iconic, std::string_view profile_path,
                          std::string_view untitled, bool modified, char session, int method, int host,
                          int national_mode) {
  std::string t;
  if (!iconic) t += caption;
  // A path that ends in a separator or drive colon leaves an empty name, so the untitled text is
  // shown.
  size_t slash = profile_path.find_last_of("\\/:");
  std::string_view file = slash == std::string_view::npos ? profile_path : profile_path.substr(slash + 1);
  if (file.empty()) {
    t += untitled;
  } else {
    for (char ch : file) t += (char)std::toupper((unsigned char)ch);
  }
  if (modified && !iconic) t += "*";
  t += "(";
  t += session;
  t += ")";
  t += " - ";
  t += ft_national_dollar(ft_method_name(method), national_mode);
  if (method != FT_CICS_DQ) {
    t += " / ";
    t += ft_host_name(host);
  }
  return t;
}
