// Stand-ins for the outside programs that the 3270 terminal starts: TRANSFER (the
// file-transfer device program) and TLVNS (the host file-transfer agent). They do no
// transfer; they record what they were given so that tests can look.
//
// TRANSFER opens the session named on its command line (" X: "), opens a structured-field
// channel for destination/origin id 0x9700 that takes the D0 fields, and keeps every block
// the engine delivers on it until it is told to quit. TLVNS records its command line and ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OutsideLog {
  std::vector<std::string> transfer_lines;  // TRANSFER command lines, in start order
  std::vector<std::vector<uint8_t>> transfer_blocks;
  int transfer_channels = 0;                // channels TRANSFER opened
  std::vector<std::string> tlvns_lines;
};
OutsideLog& outside_log();
void outside_log_clear();

// The session letter of a TRANSFER command line: the letter before the last ':'; 0 when none.
char transfer_session_letter(const std::string& line);
