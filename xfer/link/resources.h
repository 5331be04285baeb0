// The engines' outside resource modules: RPAXMSGS, the numbered texts (each carries its
// three-digit completion code in characters 4 to 6), and RPAXTABS, the text translation tables
// by name. This desktop has no custom resource types, so RPAXTABS exports FINDTEXTTABLE, which
// returns a table's 2136 bytes by its resource name (case does not matter) or null.
#pragma once
#include "win16/windows.h"

#define RPAXMSGS_NAME "RPAXMSGS"
#define RPAXTABS_NAME "RPAXTABS"
#define RPAXTABS_FIND "FINDTEXTTABLE"
typedef const BYTE* (*FindTextTableProc)(LPCSTR name);

enum { RPAX_SHORT_TITLE = 96, RPAX_HUB_CODE_BASE = 1000 };
