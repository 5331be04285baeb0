// Name proposals between the PC and host sides, and the link method's type guess from a host
// name.
#include <cctype>
#include <string>

#include "xfer/front/qtran.h"

namespace {

// Translates file names in both directions: a PC name becomes a CMS, TSO or CICS name, a host name
// becomes a PC name, and the last part of a host name is looked up as a file type. Both
// translations search one small extension table, from whichever side is given. The functions keep
// no state. A missing result is an empty string or -1, which callers must test before they
// overwrite a name or a type.
struct ExtRow {
  const char* pc;
  const char* host[3];  // CMS, TSO, CICS
};
const ExtRow kExtMap[] = {
    {"ASM", {"ASSEMBLE", "ASM", "ASM"}},
    {"TXT", {"SCRIPT", "TEXT", "TEXT"}},
    {"EXE", {"EXE", "EXE", "EXE"}},
    {"COM", {"COM", "COM", "COM"}},
};

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = (char)std::toupper((unsigned char)ch);
  return r;
}

std::string_view cut_at_quote_or_paren(std::string_view s) {
  size_t at = s.find_first_of("'(");
  return at == std::string_view::npos ? s : s.substr(0, at);
}

}  // namespace

// An extension outside the table comes back as given, so "DAT" stays "DAT", while "txt" for CMS
// gives "SCRIPT". The range test also guards the index into host[].
std::string ft_map_pc_extension(int host, std::string_view ext) {
  if (host >= FT_CMS && host <= FT_CICS)
    for (const ExtRow& r : kExtMap)
      if (upper(ext) == r.pc) return r.host[host];
  return std::string(ext);
}

std::string ft_map_host_type(int host, std::string_view type) {
  if (host >= FT_CMS && host <= FT_CICS)
    for (const ExtRow& r : kExtMap)
      if (upper(type) == r.host[host]) return r.pc;
  return "";
}

std::string ft_compose_host_name(int host, std::string_view pc_file, std::string_view host_file,
                                 int member_lines) {
  std::string name = upper(pc_file);
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return "";
  // Only the file name: a path in the field gives no directory to the host.
  size_t slash = name.find_last_of("\\:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string ext;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    ext = name.substr(dot + 1);
    name.resize(dot);
    if (!ext.empty()) ext = ft_map_pc_extension(host, ext);
  }
  if (name.empty()) return "";
  switch (host) {
    case FT_CMS: return ext.empty() ? name : name + " " + ext;
    case FT_TSO: {
      // With members listed, the file becomes a member of the present data set: "A.B(OLD)" and
      // "REPORT.TXT" give the base "A.B" and the member "REPORTTE", since TXT maps to TEXT for
      // TSO.
      if (!host_file.empty() && member_lines > 0) {
        std::string_view base = host_file.substr(0, host_file.find('('));
        // A member name holds at most 8 characters.
        std::string member = (name + ext).substr(0, 8);
        return std::string(base) + "(" + member + ")";
      }
      return ext.empty() ? name : name + "." + ext;
    }
    default: return name;
  }
}

std::string ft_host_to_pc_name(int host, std::string_view host_file) {
  std::string s(host_file);
  size_t open = s.find('(');
  if (open != std::string::npos) {
    size_t close = s.find(')', open);
    s = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  // Quotes of a fully qualified data set name are no part of a PC name.
  std::string t;
  for (char ch : s)
    if (ch != '\'') t += ch;
  s = t;
  char sep = host == FT_CMS ? ' ' : '.';
  size_t at = s.find(sep);
  if (at != std::string::npos) {
    std::string rest = s.substr(at + 1);
    std::string mapped = ft_map_host_type(host, rest);
    if (!mapped.empty()) rest = mapped;
    if (host == FT_CMS) {
      size_t next = rest.find(' ');
      if (next != std::string::npos) rest.resize(next);
    }
    s = s.substr(0, at) + "." + rest;
  }
  std::string name = s, ext;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    name = s.substr(0, dot);
    ext = s.substr(dot);
    size_t more = ext.find('.', 1);
    if (more != std::string::npos) ext.resize(more);
  }
  if (name.size() > 8) name.resize(8);
  // The 4 counts the period: "PROD.DATA.LIST" is first cut to "PROD" and ".DATA", then to
  // "PROD.DAT".
  if (ext.size() > 4) ext.resize(4);
  if (ext == ".") ext.clear();
  return name + ext;
}

// For TSO "MY.DATA(X)" is looked up as "DATA"; a name ending in a period has no last qualifier and
// gives -1. Only CMS names are tested for characters, so bad_char stays false for the other hosts.
int ft_guess_file_type(int host, std::string_view name_in, bool* bad_char) {
  if (bad_char) *bad_char = false;
  std::string name = upper(name_in);
  if (host == FT_TSO) {
    if (!name.empty() && name.back() == '.') return -1;
    size_t dot = name.rfind('.');
    // The view must look into name itself: substr on the string would make a temporary that dies
    // before the lookup.
    std::string_view q = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    return ft_find_type(FT_TSO, cut_at_quote_or_paren(q));
  }
  if (host != FT_CMS) return -1;
  for (char ch : name)
    if (!std::isalnum((unsigned char)ch) && std::string_view("$#@: *-_").find(ch) == std::string_view::npos) {
      if (bad_char) *bad_char = true;
      return -1;
    }
  size_t end = name.find_last_not_of(' ');
  if (end == std::string::npos) return -1;
  std::string_view trimmed = std::string_view(name).substr(0, end + 1);
  size_t blank = trimmed.rfind(' ');
  std::string_view word = blank == std::string_view::npos ? trimmed : trimmed.substr(blank + 1);
  return ft_find_type(FT_CMS, cut_at_quote_or_paren(word));
}
