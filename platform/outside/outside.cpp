/*
 * Runs two programs as desktop tasks and gathers what they see in one log shared by both. The
 * transfer side turns its command line into a session letter, registers with the hub, opens a
 * session and then a channel, and waits in a message loop. Each hub notice sends its window
 * procedure to drain the waiting blocks into the log, and a last drain follows the loop. The other
 * side runs straight through without a window, logging either a catalogue text or the result of
 * one table request.
 */
#include "outside.h"

#include <cstring>

#include "agent/messages/tlvnsmsg.h"
#include "agent/xlt/xltb.h"
#include "shub/shub.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

OutsideLog the_log;

// The channel data: the Document Interchange Architecture query reply naming id 0x9700.
uint8_t dia_reply[18] = {0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08,
                         0x00, 0x01, 0x01, 0x00, 0x0B, 0x04, 0x01, 0x97, 0x00};
uint8_t transfer_ids[4] = {0x00, 0x00, 0xD0, 0x00};

// Both are per thread, so the window procedure reaches the request of the task it runs in. A null
// request means no open session, and take_blocks then does nothing.
thread_local SHUBREQ* transfer_req;
thread_local UINT transfer_notify;

// Empties the block queue, then the event queue, each until the hub answers something other than
// OK. Every block is copied before the next request goes out, and 1000 passes bound each loop if
// the hub keeps answering OK.
void take_blocks() {
  if (!transfer_req) return;
  for (int guard = 0; guard < 1000; ++guard) {
    transfer_req->code = SHUBRQ_TAKESF;
    SHUBRESULT* r = CIREQUEST(transfer_req);
    if (r->rc != SHUB_RC_OK) break;
    const uint8_t* b = (const uint8_t*)r->p.buffer;
    the_log.transfer_blocks.emplace_back(b, b + r->q.count);
  }
  for (int guard = 0; guard < 1000; ++guard) {
    transfer_req->code = SHUBRQ_GETEVENT;
    if (CIREQUEST(transfer_req)->rc != SHUB_RC_OK) break;
  }
}

LRESULT transfer_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // CreateWindow sends messages while transfer_notify is still 0, and the second test keeps a
  // message numbered 0 from passing as a notice.
  if (msg == transfer_notify && transfer_notify) {
    take_blocks();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

int transfer_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int) {
  std::string line = cmdline ? cmdline : "";
  the_log.transfer_lines.push_back(line);
  char letter = transfer_session_letter(line);
  if (!letter) return 1;
  if (!prev) {
    WNDCLASS wc{};
    wc.lpfnWndProc = transfer_wndproc;
    wc.hInstance = hinst;
    wc.lpszClassName = "ZURTRANSFER";
    RegisterClass(&wc);
  }
  HWND hwnd = CreateWindow("ZURTRANSFER", "Transfer", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  transfer_notify = RegisterWindowMessage(SHUB_NOTIFY_MESSAGE_NAME);
  SHUBRESULT* r = CIREGISTER("TRANSFER");
  if (r->rc != SHUB_RC_OK) return 1;
  WORD client = r->q.id;
  r = CIOPENSESSION(client, (WORD)letter, 2, (WORD)(uintptr_t)hwnd);
  if (r->rc != SHUB_RC_OK) {
    CIDEREGISTER(client);
    return 1;
  }
  transfer_req = r->p.req;
  SFCHANNEL channel{};
  channel.kind = 1;
  channel.id_count = 1;
  channel.ids = transfer_ids;
  channel.data_length = sizeof dia_reply;
  // Bytes 16 and 17 of dia_reply are 0x97 0x00, the id within the 18 bytes.
  channel.id_position = 16;
  channel.data = dia_reply;
  transfer_req->code = SHUBRQ_SFOPEN;
  transfer_req->ptr = &channel;
  if (CIREQUEST(transfer_req)->rc == SHUB_RC_OK) the_log.transfer_channels++;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  // Picks up blocks whose notice was not dispatched before the quit; it needs the session still
  // open and transfer_req still set.
  take_blocks();
  CICLOSESESSION(transfer_req);
  transfer_req = nullptr;
  CIDEREGISTER(client);
  DestroyWindow(hwnd);
  return 0;
}

// The agent's first steps: its catalogue, then one request for the tables of a transfer
// (language 0, kind 0, PC code page 0).
void tlvns_load_tables() {
  HINSTANCE messages = LoadLibrary("TLVNSMSG.DLL");
  auto show = [&](UINT id) {
    char text[256];
    if (messages >= 32 && LoadString(messages, id, text, sizeof text) > 0) the_log.tlvns_messages.push_back(text);
  };
  HINSTANCE xltb = LoadLibrary("XLTB.DLL");
  // Values below 32 are load errors, not handles. A failed load and a missing export both leave
  // build null and lead to the message.
  auto build = xltb >= 32 ? (BUILDXLATTABLEPROC)GetProcAddress(xltb, "BUILDXLATTABLE") : nullptr;
  if (!build) {
    show(TV_ID_NO_XLTB);
  } else {
    BYTE t192[192], t256[256];
    XLATREQ req{};
    req.table192 = t192;
    req.table256 = t256;
    the_log.tlvns_xlat_rc = build(&req);
    if (the_log.tlvns_xlat_rc == XLT_OK) {
      the_log.tlvns_table192.assign(t192, t192 + sizeof t192);
      the_log.tlvns_table256.assign(t256, t256 + sizeof t256);
    }
  }
  if (xltb >= 32) FreeLibrary(xltb);
  if (messages >= 32) FreeLibrary(messages);
}

int tlvns_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  the_log.tlvns_lines.push_back(cmdline ? cmdline : "");
  tlvns_load_tables();
  return 0;
}

}  // namespace

OutsideLog& outside_log() { return the_log; }
void outside_log_clear() { the_log = OutsideLog{}; }

// Only the character directly before the last colon counts: "/A  b: " gives 'B', "A1:" gives 0. A
// colon at index 0 has nothing before it.
char transfer_session_letter(const std::string& line) {
  size_t colon = line.rfind(':');
  if (colon == std::string::npos || colon == 0) return 0;
  char c = line[colon - 1];
  if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

DESKTOP_PROGRAM("TRANSFER", transfer_main);
DESKTOP_PROGRAM("TLVNS", tlvns_main);
