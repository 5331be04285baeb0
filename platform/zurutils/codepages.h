// EBCDIC host code pages as Windows ANSI (ISO 8859-1) characters. Private to ZURUTILS.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

struct HostCodePage {
  WORD number;          // the code page id (CPGID)
  BYTE chars[192];      // the character of each EBCDIC code 0x40..0xFF; 0 = none
};

extern const HostCodePage kHostCodePages[];
extern const size_t kHostCodePageCount;
