// Each engine build links its own copy of the engine core (the frame, the node, the terminal and
// the LAN client), compiled into a namespace of the build's own: every engine running on one
// desktop then has its own code and data, as each engine was a program of its own. Without a
// build's name the code goes into the shared name the unit tests and tools use.
#pragma once
#ifndef ENGINE_NS
#define ENGINE_NS engine_core
#endif
