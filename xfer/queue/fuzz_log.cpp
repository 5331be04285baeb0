// Fuzzes the log reader and everything built on it: the input makes a session's log file, then the
// status list is made from it, every line's details and messages are shown, one line is deleted,
// the log is compacted and a record is appended. Nothing may crash or read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win16/desktop.h"
#include "xfer/queue/qtran_internal.h"
#include "xfer/queue/tests/listbox_stub.h"

using namespace qtran;

namespace {

struct Setup {
  std::string dir;
  HWND list = 0, details[4] = {}, messages = 0;
  Setup() {
    char tmpl[] = "/tmp/zur-qtran-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    static std::string remove = "rm -rf '" + dir + "'";
    std::atexit([] {
      desktop_close();
      if (std::system(remove.c_str()) != 0) std::fputs("the fuzzer's directory stays\n", stderr);
    });
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    if (!desktop_open(c) || LoadLibrary(QTRANLIB_NAME) < 32) std::abort();
    listbox_stub_register();
    list = CreateWindow("QTESTLIST", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    for (HWND& d : details) d = CreateWindow("QTESTTEXT", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    messages = CreateWindow("QTESTLIST", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    STATUSLISTBOXHNDL(list, details[0], details[1], details[2], details[3], messages);
  }
};

// The rest of the input as a log: pieces separated by '\n' become lines, with short names for
// the markers and "complete"; a piece that begins with 0xFF goes in raw, as damage.
std::string make_log(const uint8_t* data, size_t size) {
  std::string log;
  std::string piece;
  auto put = [&]() {
    if (!piece.empty() && (uint8_t)piece[0] == 0xFF) {
      log += piece.substr(1);
    } else {
      std::string text = piece == "A" ? "*-----------A" : piece == "D" ? "*-----------D"
                         : piece == "C" ? "complete" : piece.substr(0, 253);
      int n = (int)text.size() + 2;
      log += (char)(0x40 + (n >> 4));
      log += (char)(0x40 + (n & 15));
      log += text + "\r\n";
    }
    piece.clear();
  };
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n')
      put();
    else
      piece += (char)data[i];
  }
  if (!piece.empty()) put();
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  // The first two bytes steer: a running transfer on the session and its entry offset.
  bool running = data[0] & 1;
  LONG offset = data[1] * 7;
  char host[512];
  if (!files_dos_to_host(log_file_name(0), host, sizeof host)) return 0;
  if (FILE* f = std::fopen(host, "wb")) {
    std::string log = make_log(data + 2, size - 2);
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
  }
  if (running) {
    FTB ftb = {};
    ftb.session[0] = 'A';
    ftb.direction = 'R';
    SETRUNNING(0, &ftb);
    SETFILECURSOR(0, offset);
  }
  LISTALLQUEUE();
  int lines = (int)listbox_stub_lines(setup.list).size();
  for (SHORT i = 0; i < lines; i++) {
    SendMessage(setup.list, LB_SETSEL, TRUE, i);
    LISTSPECIFICENTRY(i);
    SHOWMSGES(i);
  }
  LOGRECORD(QTRAN_LOG_DATED, 0, "a message while listed", 22);
  if (lines) DELETEENTRY((SHORT)(data[0] >> 1) % lines);
  COMPRESSLOGFILES();
  LOGRECORD(QTRAN_LOG_ENTRY, 0, "next", 4);
  PROCESSQUEUE(0, 0);
  desktop_boxes_clear();
  return 0;
}
