// The editor's texts from its resource library.
#pragma once

#include "keyboard/editor/kbmap.h"
#include "win16/win16_types.h"

namespace layko {
void load_function_names_from(HINSTANCE laykor);
}  // namespace layko
