// Fuzz target: simgw's host application text, and a terminal's answer. Any text must be read or
// refused without harm; an application that passes the check for a model must give screens whose
// every buffer address lies on that model's screen; any answer must be read without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sim/hostapp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int model = 2 + data[0] % 4;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<sim::AppLine> lines;
  size_t at = 0;
  for (int n = 1; at <= text.size(); n++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back({n, text.substr(at, end - at)});
    at = end + 1;
  }
  sim::app_parse_reply(data + 1, size - 1);
  sim::HostApp app;
  std::string error;
  if (!sim::app_parse("f", lines, app, error)) return 0;
  if (!sim::app_check(app, model, error)) return 0;
  int cells = sim::app_rows(model) * sim::app_cols(model);
  for (const sim::AppScreen& s : app.screens) {
    std::map<std::string, std::string> kept;
    for (const sim::AppItem& i : s.items)
      if (i.input) kept[i.name] = std::string(size_t(i.length) + 3, 'K');
    sim::AppBytes ds = sim::app_screen_stream(s, model, std::string(200, 'M'), kept);
    // Text is sent as graphics (0x40 and above), so the orders stand out.
    for (size_t k = 2; k < ds.size(); k++) {
      if (ds[k] != 0x11) continue;
      if (k + 2 >= ds.size()) std::abort();
      int a = (ds[k + 1] & 0x3F) << 6 | (ds[k + 2] & 0x3F);
      if (a >= cells) std::abort();
      k += 2;
    }
  }
  return 0;
}
