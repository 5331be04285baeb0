// Editor-wide operations above single keys: the copy of all assignments from the reference map,
// the link to the terminal emulator and the caption.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "keyboard/editor/kbmap.h"

namespace layko {

namespace {

// Decides when all assignments may be copied from the reference map and carries the copy out, and
// also handles emulator messages, the notice after a save and the caption text. copy_all_enabled
// answers for the menu command, and copy_all_from_reference checks the pad sizes again through
// both_pads_fit before it writes. Two pads fit if the reference has no more rows and columns than
// the edited one.
bool both_pads_fit(const EDITOR* ed, int* er, int* ec, int* rr, int* rc) {
  return pad_grid_for_id(ed->edited->header.id, er, ec) &&
         pad_grid_for_id(ed->reference->header.id, rr, rc) && *ec >= *rc && *er >= *rr;
}

}  // namespace

bool copy_all_enabled(const EDITOR* ed, bool map_loaded, bool reference_loaded) {
  if (!map_loaded || !reference_loaded) return false;
  if (ed->edited->quick_pad && ed->reference->quick_pad) {
    int er, ec, rr, rc;
    return both_pads_fit(ed, &er, &ec, &rr, &rc);
  }
  return !ed->edited->quick_pad && !ed->reference->quick_pad &&
         ed->edited->alt_toggle == ed->reference->alt_toggle;
}

int copy_all_from_reference(EDITOR* ed, int protect_editable) {
  KMAP* to = ed->edited;
  const KMAP* from = ed->reference;
  int skipped = 0;
  // A result of -1 means nothing was changed; otherwise the result counts the assignments that
  // could not be copied.
  if (to->quick_pad != from->quick_pad) return -1;
  if (to->quick_pad) {
    int er, ec, rr, rc;
    if (!both_pads_fit(ed, &er, &ec, &rr, &rc)) return -1;
    int nto = key_count(to), nfrom = key_count(from);
    for (int c = 0; c < rc; ++c)
      for (int j = 0; j < rr; ++j) {
        // Rows are counted from the bottom, so a smaller pad lands in the lower left corner. From
        // 2 by 3 to 4 by 4, the first step copies key 3 to key 12.
        int src = (rr - 1 - j) * rc + c, dst = (er - 1 - j) * ec + c;
        if (src >= nfrom || dst >= nto || (to->keys[dst].flags & kKeyFixed)) continue;
        int r = copy_key_definition(ed, src, false, 0, dst, 0);
        if (r != 0) ++skipped;
      }
  } else {
    int nto = key_count(to), nfrom = key_count(from);
    for (int i = 0; i < nfrom; ++i) {
      const KEYDEF& s = from->keys[i];
      // The search does not stop at the first match, so each key with this number gets the
      // assignments.
      for (int k = 0; k < nto; ++k) {
        KEYDEF& t = to->keys[k];
        if (t.key_number != s.key_number || (t.flags & kKeyFixed)) continue;
        for (int st = 0; st < kStates; ++st) {
          if (!protect_editable && key_protected_in_state(t.flags, st)) continue;
          uint16_t code = s.codes[st];
          unsigned kind = code >> 12;
          if (kind == 0xA || kind == 0xB) {
            // Through the single-key copy, so that the macro or script comes along; the
            // state rule of plain codes does not apply to these codes.
            if (copy_key_definition(ed, i, false, st, k, st) != 0) {
              ++skipped;
              continue;
            }
          } else {
            t.codes[st] = code;
            copy_text_field(t.caps[st], kCapLen, s.caps[st]);
          }
          // Only states from 8 up have an alt entry: state 9 uses entry 1. A failed macro or
          // script copy skips this step through continue.
          if (st >= 8) t.alt[st - 8] = s.alt[st - 8];
        }
      }
    }
  }
  to->saved = 0;
  return skipped;
}

bool apply_emulator_message(uint16_t* window, unsigned wparam, uint32_t lparam) {
  if (wparam == kEmuAttach || wparam == kEmuAttach2) {
    *window = static_cast<uint16_t>(lparam & 0xFFFF);
    return true;
  }
  if (wparam == kEmuDetach) {
    *window = 0;
    return true;
  }
  return false;
}

int notice_after_save(const char* file_name, const char* ini_default, bool quick_pad,
                      uint16_t emulator_window, bool had_changes) {
  if (quick_pad) return NOTICE_NONE;
  // Upper and lower case count as equal, and a null name is treated as empty.
  if (strcasecmp(file_name ? file_name : "", ini_default ? ini_default : "") != 0)
    return NOTICE_NOT_DEFAULT;
  if (emulator_window && had_changes) return NOTICE_ASK_RELOAD;
  return NOTICE_NONE;
}

void compose_caption(char* out, size_t size, const char* prefix, const char* title,
                     const char* separator, const char* file_name, const char* modified_mark,
                     bool modified, bool iconic) {
  if (!size) return;
  const char* base = file_name ? file_name : "";
  if (const char* slash = std::strrchr(base, '\\')) base = slash + 1;
  // An icon has little room, so it shows only the file name and the mark.
  if (iconic)
    std::snprintf(out, size, "%s%s", base, modified ? modified_mark : "");
  else
    std::snprintf(out, size, "%s%s%s%s%s", prefix, title, separator, base,
                  modified ? modified_mark : "");
}

}  // namespace layko
