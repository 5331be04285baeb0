// The host side of a link transfer for the engines' tests: a desktop engine "LNKHOST" whose
// DIPROC serves display sessions and plays a READY prompt and the host transfer program on the
// presentation space. It learns the translation table from the prologue screen, keeps the
// records it receives (in EBCDIC) and sends records it is given. It shares no code with the
// engines' own coding.
#pragma once
#include <string>
#include <vector>

#include "shub/shub.h"

namespace peer {

enum Mode { READY, PROLOGUE, REQUEST, DATA_IN, DATA_OUT, EXIT_WAIT };

struct Session {
  char letter = 'A';
  bool cms = false;            // the host program is QMCMS (READY screen of CMS)
  int cells = 1920;
  int proto_cells = 0;         // positions of the program's screen; 0: the whole space
  BYTE ps[3564] = {};
  BYTE status[80] = {};
  BYTE geom[48] = {};
  BYTE attr[3564] = {};
  int cursor = 0;
  Mode mode = READY;
  bool protected_prompt = false;   // the READY field is protected (the engine must wait)
  // What the test sets.
  std::string banner = "USER1 2.1.3";
  std::string status_word = "NEW";
  std::vector<std::string> reply_fields{"80", "3120", "1", "1"};   // TSO: LRECL BLKSIZE DSORG RECFM
  std::vector<std::string> outgoing;   // records the host sends (receive), in ASCII
  bool outgoing_host_codes = false;    // the outgoing records are host codes already
  bool send_error_text = false;
  bool no_program = false;             // the host program does not come up
  bool stall_request = false;          // the request is never answered
  bool klippa_status = false;          // status-line cells 8, 10, 11 show the stuck state until Reset
  bool ignore_enter = false;
  bool hold_data_end = false;          // a receive's end of data is not sent (the engine waits)
  std::vector<WORD> keys;        // answer the request with a host error
  // What the host saw.
  std::vector<std::string> typed_commands;
  std::vector<std::string> requests;
  std::vector<std::string> records;    // received records, EBCDIC
  std::vector<std::string> exits;
  int enters = 0;
  int pa1 = 0;
  int error_screens = 0;
  bool modified_seen = true;           // every engine screen had both modified bits set
  // Coding learned from the prologue.
  int esc[6] = {}, special[11] = {}, alpha[64] = {};
  int dec[4][256];
  int enc_level[256], enc_screen[256];
  bool learned = false;
  std::vector<BYTE> stream;            // data cells of a send, in order
  std::vector<BYTE> out_stream;        // coded records of a receive
  size_t out_pos = 0;
  bool eof_seen = false;
  int lt = 0;
};

struct Host {
  std::vector<Session> sessions;
  WORD hub_status = 0;
  HWND hwnd = 0;
  HTASK task = 0;
  int lts[33] = {};     // lt -> session index + 1
};

Host& host();
// Fresh sessions (one per letter); upper case TSO, lower case CMS.
void reset(const char* letters);
// Puts the session back to its READY prompt (after a change of its size).
void ready(Session& s);
// ASCII to EBCDIC and back, for the characters the tests use.
std::string to_ebcdic(const std::string& ascii);
std::string from_ebcdic(const std::string& ebcdic);

}  // namespace peer
