// Transport 0 of the connection layer: DECnet sequenced-packet links through DNETDLL.
// One GAP message is one record; every operation runs to its end inside the call, and an I/O
// type 2 receive, send or accept answers GAI_S_PENDING when its socket is not ready.
#pragma once
#include "gcicmn/src/gci_types.h"

// The routines of slots 0 to 11 (slot 12, disconnect, is empty).
extern const gci_transport ph4gci_transport;
