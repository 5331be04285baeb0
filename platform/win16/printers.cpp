// The printers WIN.INI names, and the spool directory and settings of each, handed to GDI.
#include "win16/printers.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "win16/files.h"
#include "win16/profile.h"

namespace {

// Both searches fail together, so testing b alone covers an empty or blank string.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "a, b ,c": the fields between commas, without their blanks.
std::vector<std::string> fields(const std::string& value) {
  // The result has at least one field, even for an empty value, and callers rely on that when they
  // use front() or f[0]. "a," gives "a" and "".
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    out.push_back(trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string profile(const char* section, const char* key) {
  char buf[512];
  GetProfileString(section, key, "", buf, sizeof buf);
  return buf;
}

// A null key asks for the names of all entries, each ended by a NUL. For LPT1: and FILE: n is 12,
// and i goes 0, 6, 12.
std::vector<std::string> keys_of(const char* section) {
  std::vector<char> buf(8192);
  int n = GetProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()));
  std::vector<std::string> out;
  for (int i = 0; i < n;) {
    std::string k = buf.data() + i;
    if (k.empty()) break;
    out.push_back(k);
    i += static_cast<int>(k.size()) + 1;
  }
  return out;
}

// The printers' section: [devices], or [PrinterPorts] when a WIN.INI has only that.
const char* devices_section() { return keys_of("devices").empty() ? "PrinterPorts" : "devices"; }

bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A DOS path ("C:\PRINTS", "\PRINTS") or an absolute host path, as a host directory.
bool directory_of(const std::string& path, std::string* host) {
  if (path.empty()) return false;
  if (path[0] == '/') {
    *host = path;
    return true;
  }
  // A drive letter and colon need something after them. "C:\PRINTS" passes, while "LPT1:" and a
  // bare "C:" are taken as port names.
  bool dos = (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path.size() > 2) ||
             path.find('\\') != std::string::npos;
  if (!dos) return false;
  char out[1024];
  if (!files_dos_to_host(path.c_str(), out, sizeof out)) return false;
  *host = out;
  return true;
}

// Makes one directory name of a port: "lpt1:" gives "LPT1", and ":" alone gives "PORT". Slashes
// are dropped, so the name cannot add further levels to the path.
std::string port_stem(const std::string& port) {
  std::string s;
  for (char c : port)
    if (c != ':' && c != '/' && c != '\\') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s.empty() ? "PORT" : s;
}

// Tries the port itself as a path, then its [ports] entry, then SPOOL in the Windows directory. It
// only names the directory and does not create it.
bool spool_dir_of(const std::string& port, std::string* dir, std::string* error) {
  if (directory_of(port, dir)) return true;
  // The first field is enough: an entry of line settings such as "9600,n,8,1" gives "9600", which
  // is no path, and the default directory is used.
  std::string given = fields(profile("ports", port.c_str())).front();
  if (!given.empty() && directory_of(given, dir)) return true;
  std::string windir = profile_windows_dir();
  if (windir.empty()) {
    *error = "no Windows directory for the spool directory of " + port;
    return false;
  }
  *dir = windir + "/SPOOL/" + port_stem(port);
  return true;
}

}  // namespace

std::vector<DesktopPrinter> desktop_printers() {
  std::vector<DesktopPrinter> out;
  const char* section = devices_section();
  for (const std::string& device : keys_of(section)) {
    std::vector<std::string> f = fields(profile(section, device.c_str()));
    // [PrinterPorts] ends its entries with two time-outs, which are no ports.
    size_t end = f.size();
    // "PDFPRN,FILE:,15,45" has four fields; the two numbers are cut and end becomes 2. It stops at
    // 1, so the driver's field stays.
    if (std::strcmp(section, "PrinterPorts") == 0)
      while (end > 1 && !f[end - 1].empty() && std::isdigit(static_cast<unsigned char>(f[end - 1][0]))) end--;
    for (size_t i = 1; i < end; i++)
      if (!f[i].empty()) out.push_back(DesktopPrinter{device, f[0], f[i]});
  }
  return out;
}

bool desktop_default_printer(DesktopPrinter* out) {
  std::vector<std::string> f = fields(profile("windows", "device"));
  if (f[0].empty()) return false;
  out->device = f[0];
  out->driver = f.size() > 1 ? f[1] : "";
  out->port = f.size() > 2 ? f[2] : "";
  return true;
}

// Fills in out only on success. The device must be listed, whatever its case; the first entry with
// its name serves unless another has the port asked for.
bool desktop_printer_spec(LPCSTR driver, LPCSTR device, LPCSTR port, gdi::PrinterSpec* out, std::string* error) {
  std::string want = device ? trim(device) : "";
  if (want.empty()) {
    *error = "no printer named";
    return false;
  }
  const DesktopPrinter* found = nullptr;
  // found points into this vector, which must therefore outlive it.
  std::vector<DesktopPrinter> all = desktop_printers();
  std::string want_port = port ? trim(port) : "";
  for (const DesktopPrinter& p : all) {
    if (!same(p.device, want)) continue;
    if (!found) found = &p;
    if (!want_port.empty() && same(p.port, want_port)) {
      found = &p;
      break;
    }
  }
  if (!found) {
    *error = "WIN.INI names no printer \"" + want + "\"";
    return false;
  }
  gdi::PrinterSpec s;
  s.device = found->device;
  s.driver = driver && *driver ? driver : found->driver;
  // A port asked for is used even when the printer is not listed on it.
  s.port = want_port.empty() ? found->port : want_port;
  if (!spool_dir_of(s.port, &s.spool_dir, error)) return false;
  // Each port of a printer has its own settings, as in "PDF Printer,FILE:".
  std::string section = s.device + "," + s.port;
  std::string paper = profile(section.c_str(), "paper");
  // Anything but A4 or 9, a missing entry included, gives Letter.
  s.paper = same(paper, "A4") || paper == "9" ? gdi::Paper::A4 : gdi::Paper::Letter;
  s.color = GetProfileInt(section.c_str(), "color", 0) != 0;
  s.lp_queue = profile(section.c_str(), "lp");
  *out = s;
  return true;
}

void printers_attach() { gdi::set_printer_lookup(desktop_printer_spec); }
