// Stand-ins for the outside programs that the 3270 terminal starts: TRANSFER (the
// file-transfer device program) and TLVNS (the host file-transfer agent). They do no
// transfer; they record what they were given so that tests can look.
//
// TRANSFER opens the session named on its command line (" X: "), opens a structured-field
// channel for destination/origin id 0x9700 that takes the D0 fields, and keeps every block
// the engine delivers on it until it is told to quit. TLVNS records its command line, then does
// what the agent does first: loads its message catalogue TLVNSMSG and its code page table
// library XLTB by name, asks BUILDXLATTABLE for one pair of tables, shows the catalogue's
// "Can not load XLTB.DLL" when the library is not there, and ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OutsideLog {
  std::vector<std::string> transfer_lines;  // TRANSFER command lines, in start order
  std::vector<std::vector<uint8_t>> transfer_blocks;
  int transfer_channels = 0;                // channels TRANSFER opened
  std::vector<std::string> tlvns_lines;
  std::vector<std::string> tlvns_messages;  // catalogue texts TLVNS showed, in order
  int tlvns_xlat_rc = -1;                   // BUILDXLATTABLE's answer; -1 when not called
  std::vector<uint8_t> tlvns_table192, tlvns_table256;  // the tables it handed out
};
OutsideLog& outside_log();
void outside_log_clear();

// The session letter of a TRANSFER command line: the letter before the last ':'; 0 when none.
char transfer_session_letter(const std::string& line);
