// TLVNSMSG: the message catalogue of the host file-transfer agent, a resource-only library. The
// agent loads it by name and reads each text with LoadString by its id; it fills the
// placeholders (%s, %c, %d, %ld, %lu) itself.
//
// Ids: 0..69 the agent's own messages (TV6nnn), 100..104 its window texts, 1001..1072 the TSO
// host program, 2000..2999 the CMS host program, 3000..3099 the CICS host program, 4001..4072
// the DS/TOLVNE host program (the id is the message number), 10000 the catalogue's version.
#pragma once

enum {
  TV_ID_WINDOW_TITLE = 100,   // "FT/TOLVANE Windows Agent Version %s."
  TV_ID_ABOUT = 101,
  TV_ID_UNTITLED = 102,
  TV_ID_STATUS_CAPTION = 103,
  TV_ID_STATUS_BYTES = 104,
  TV_ID_NO_XLTB = 56,         // the agent's text when XLTB cannot be loaded
  TV_ID_VERSION = 10000,
};

// Export 1 of TLVNSMSG.
int TLVNSMSG_WEP(int exit_type);
