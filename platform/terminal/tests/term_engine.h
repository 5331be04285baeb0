// A small engine for the terminal's tests: one display session 'A' of 24 x 80 behind a DIPROC,
// run as the desktop program "TERMTENG". It shows a logon screen; typed characters land at the
// cursor; Enter locks the keyboard and, on the engine's own task a moment later, the "host"
// answers with a welcome screen that names what was typed.
#pragma once
#include <string>
#include <vector>

#include "shub/shub.h"

namespace termeng {

enum { SIZE = 1920, COLS = 80 };
enum { PS = 0, ATTR = 3564, STATUS = 7128, GEOM = 7288, GROUP = 7336, BITMAP = 7358, PSBUF = 7860 };

struct Engine {
  BYTE psbuf[PSBUF];
  std::vector<WORD> keys;      // every key the session got, in order
  std::vector<WORD> funcs;     // every DIPROC function, in order
  WORD aq_lt = 0;
  int shutdowns = 0;
  bool answer_enter = true;    // the host answers Enter with the welcome screen
  HWND hwnd = 0;
  std::string typed;           // characters typed since the last Enter
  std::string later;           // what change_screen_later puts on the screen
  // Printing: the chains of an LU1 job that print_job_at_start hands out one by one, and the
  // status of every print completion the terminal reported.
  std::vector<std::vector<BYTE>> chains;
  size_t next_chain = 0;
  int copy_format = -1;        // >= 0: a local copy of the screen is asked for at the start
  std::vector<DWORD> print_status;
};

Engine& engine();
void reset();
// Puts ASCII text (letters, digits, blanks, ':' and '.') at a position, in buffer code.
void put_text(int pos, const char* ascii);
void set_cursor(int pos);
void set_keyboard(int indicator);
// Posts AQ event 1 for the whole screen to the terminal's queue.
void changed();
// The engine's task puts the text at row 10 and posts AQ event 1, on its next message.
void change_screen_later(const std::string& text);
// Once the terminal starts its event queue, session A acts as an LU1 printer session: each
// chain's SCS data goes into the presentation space with AQ event 9, the next one after the
// terminal's print completion, inside one bracket (AQ events 5 and 7 first, 8 at the end).
void print_job_at_start(const std::vector<std::vector<BYTE>>& chains);
// Once the terminal starts its event queue, a local copy of the display (AQ event 10).
void copy_at_start(int format);
// The session shuts down on the engine's initiative (as an engine ending would).
void shut_down_from_engine();

}  // namespace termeng
