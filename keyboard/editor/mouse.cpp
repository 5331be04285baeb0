// Editing the drawn keyboards with the mouse: moving names the key under it in the status
// fields, a double-click selects a key for the assignment dialogs, a left drag copies a key's
// definition (beside the keys it clears the source; onto the Macro dialog it inserts the key's
// function), a right drag exchanges two keys of the edited map.
#include <cstdio>
#include <cstring>

#include "keyboard/editor/editor.h"

namespace layko {

namespace {

const char kBlanks[] = "                    ";

// Key index, or -2 no map, -1 no key and no reference shown, -3 no key otherwise.
struct Hit {
  int key;
  int map;  // HitMap
};

// The client area's origin in screen coordinates.
void client_origin(HWND hwnd, int* x, int* y) {
  POINT p{0, 0};
  ClientToScreen(hwnd, &p);
  *x = p.x;
  *y = p.y;
}

// Shifts the point by the difference of the two client origins: if from starts at screen x 100 and
// to at 40, x 5 becomes 65.
void convert(HWND from, HWND to, int* x, int* y) {
  if (from == to) return;
  int fx, fy, tx, ty;
  client_origin(from, &fx, &fy);
  client_origin(to, &tx, &ty);
  *x += fx - tx;
  *y += fy - ty;
}

// Whether the point lies on a fixed key of the edited map: no target, but not beside the keys.
bool on_fixed_key(HWND from, int x, int y) {
  Editor& e = *t_ed;
  HWND to = e.edited->quick_pad ? e.pad[0] : e.hwnd;
  if (!to) return false;
  convert(from, to, &x, &y);
  int k = key_at_point(e.edited.get(), x, y, true);
  return k >= 0 && (e.edited->keys[k].flags & kKeyFixed);
}

// A reference keyboard shares the main window and counts as shown only while no dialog is open; a
// reference pad has a window of its own and needs only that.
bool reference_shown() {
  Editor& e = *t_ed;
  if (!e.reference_loaded) return false;
  return e.reference->quick_pad ? e.pad[1] != 0 : !any_dialog_open();
}

// Tries the edited map first, then the reference. The result depends on e.drag: during a drag no
// reference key is reported, so callers must test the point before they start a drag or end it
// with that in mind.
Hit key_from_point(HWND from, int x, int y) {
  Editor& e = *t_ed;
  if (!e.map_loaded) return {-2, HIT_NONE};
  ensure_geometry();
  if (e.edited->quick_pad) {
    // A copy may begin in another window, such as the reference pad, so during a copy points from
    // other windows are converted to the edited pad too.
    if (e.pad[0] && (from == e.pad[0] || e.drag == DRAG_COPY)) {
      int px = x, py = y;
      convert(from, e.pad[0], &px, &py);
      int k = key_at_point(e.edited.get(), px, py);
      if (k >= 0) return {k, HIT_EDITED};
    }
  } else {
    int mx = x, my = y;
    convert(from, e.hwnd, &mx, &my);
    int k = key_at_point(e.edited.get(), mx, my);
    if (k >= 0) return {k, HIT_EDITED};
  }
  if (!reference_shown()) return {-1, HIT_NONE};
  if (e.drag != DRAG_NONE || (e.reference->quick_pad && from != e.pad[1])) return {-3, HIT_NONE};
  int rx = x, ry = y;
  convert(from, e.reference->quick_pad ? e.pad[1] : e.hwnd, &rx, &ry);
  int k = key_at_point(e.reference.get(), rx, ry);
  return k >= 0 ? Hit{k, HIT_REFERENCE} : Hit{-3, HIT_NONE};
}

// The tables must belong to the same map as the key, since a macro or script code has meaning only
// in its own table.
const char* name_of(int key, bool edited) {
  Editor& e = *t_ed;
  return edited ? function_name_of_key(e.edited.get(), key, &e.macros, &e.scripts)
                : function_name_of_key(e.reference.get(), key, &e.ref_macros, &e.ref_scripts);
}

void set_status_text(int field, const char* s) {
  // A text with '&' as its second character is replaced by text 690. Testing s[0] first keeps the
  // check from reading past the end of an empty string.
  if (s[0] && s[1] == '&') s = text2(690);
  SetWindowText(t_ed->status[field], s);
}

void set_status_pair(int field, UINT format, const char* a, const char* b) {
  char buf[400];
  std::snprintf(buf, sizeof buf, text1(format), a, b);
  set_status_text(field, buf);
}

// Also the way out for drops that did nothing. Call it after the last use of the drag fields,
// since it clears the source key and the mode.
void end_drag() {
  Editor& e = *t_ed;
  e.drag = DRAG_NONE;
  e.drag_source = -1;
  e.cursor = e.cursor_arrow;
  SetCursor(e.cursor);
  e.captured = false;
}

void mouse_move(HWND hwnd, int x, int y) {
  Editor& e = *t_ed;
  Hit h = key_from_point(hwnd, x, y);
  // Moves within one key stop here, so the status fields are rewritten only when the hit changes.
  // The negative codes are remembered as well, so leaving a key counts as a change.
  if (h.key == e.last_hit && h.map == e.last_hit_map) return;
  e.last_hit = h.key;
  e.last_hit_map = h.map;
  const char* src = e.drag_source_name.c_str();
  // key_from_point gives no reference hit during a drag, so this branch can't overwrite the drag
  // texts.
  if (h.map == HIT_REFERENCE) {
    set_status_text(0, kBlanks);
    set_status_text(1, name_of(h.key, false));
    return;
  }
  const char* target = h.map == HIT_EDITED ? name_of(h.key, true) : kBlanks;
  if (e.drag == DRAG_COPY) set_status_pair(0, 430, src, target);
  else if (e.drag == DRAG_EXCHANGE) set_status_pair(0, 440, src, target);
  else set_status_text(0, target);
  set_status_text(1, kBlanks);
}

void double_click(HWND hwnd, int x, int y) {
  Editor& e = *t_ed;
  Hit h = key_from_point(hwnd, x, y);
  if (h.map != HIT_EDITED) return;
  // With no dialog open, the function dialog is toggled first, because the loop below reads the
  // dialog handles and skips those that are zero.
  if (!any_dialog_open()) toggle_function_dialog();
  for (HWND d : {e.function_dlg, e.keycode_dlg, e.macro_dlg, e.script_dlg})
    if (d) SendMessage(d, WM_COMMAND, 99, static_cast<LPARAM>(h.key));
}

void start_drag(HWND hwnd, int x, int y, int kind) {
  Editor& e = *t_ed;
  // Pressing the second button during a drag leaves the running drag as it is.
  if (e.drag != DRAG_NONE) return;
  Hit h = key_from_point(hwnd, x, y);
  if (h.key < 0) return;
  bool edited = h.map == HIT_EDITED;
  const KMAP* map = edited ? e.edited.get() : e.reference.get();
  uint16_t flags = map->keys[h.key].flags;
  // A special key of the edited map can't be copied away. One of the reference map may be dragged,
  // and copy_target_allowed then limits where it can land.
  if (kind == DRAG_COPY && edited && (flags & kKeySpecial)) return;
  // An exchange writes to both keys, so it can't start on the reference map or on a special or
  // fixed key.
  if (kind == DRAG_EXCHANGE && (!edited || (flags & (kKeySpecial | kKeyFixed)))) return;
  // The name is kept in the editor, because mouse_move builds its status text from it for as long
  // as the drag lasts.
  e.drag_source_name = name_of(h.key, edited);
  const char* n = e.drag_source_name.c_str();
  set_status_pair(edited ? 0 : 1, kind == DRAG_COPY ? 430 : 440, n, n);
  set_status_text(edited ? 1 : 0, kBlanks);
  // The mode is set only after the hit test above, which would no longer report a reference key
  // once a drag is on.
  e.drag = kind;
  e.drag_source = h.key;
  e.drag_source_edited = edited;
  // The source state is fixed at the start of the drag. drop_copy takes the target state at the
  // time of the drop, so a copy can go from one shift state to another.
  e.drag_source_state = map->state;
  e.cursor = kind == DRAG_COPY ? e.cursor_move : e.cursor_exchange;
  SetCursor(e.cursor);
  e.captured = true;
}

// After a copy or exchange: the open dialogs follow when the highlighted key changed.
void after_change(int a, int b) {
  Editor& e = *t_ed;
  // Callers pass -1 for a key that doesn't count; it can't match, since the highlighted key is 0
  // or more here.
  if (e.highlighted >= 0 && (a == e.highlighted || b == e.highlighted)) {
    show_key_codes(e.selected_key);
    show_function_of_key(e.selected_key, false);
    if (e.selected_key >= 0) {
      if (e.macro_dlg) macro_select_key(e.macro_dlg, false, false);
      if (e.script_dlg) macro_select_key(e.script_dlg, true, false);
    }
  }
  HWND w = edited_map_window();
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
}

bool on_macro_dialog(HWND hwnd, int x, int y) {
  Editor& e = *t_ed;
  if (!e.macro_dlg) return false;
  int ox, oy;
  client_origin(hwnd, &ox, &oy);
  int sx = x + ox, sy = y + oy;
  RECT r;
  GetWindowRect(e.macro_dlg, &r);
  // The right and bottom edges are outside: with left 100 and right 300, x 299 is on the dialog
  // and 300 is not.
  return sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
}

void drop_copy(HWND hwnd, int x, int y) {
  Editor& e = *t_ed;
  // A left release outside a copy, even in the middle of an exchange, only ends the drag.
  if (e.drag != DRAG_COPY) {
    end_drag();
    return;
  }
  bool on_macro = on_macro_dialog(hwnd, x, y);
  Hit h = key_from_point(hwnd, x, y);
  int src = e.drag_source;
  bool changed = false;
  int target = -1;
  // A hit on an edited key goes before the Macro dialog, so the dialog takes the drop only where
  // no key was found.
  if (h.map != HIT_EDITED) {
    if (on_macro) {
      // Reference keys are sent with 1000 added so that one number tells both map and key: key 12
      // goes as 12 from the edited map and as 1012 from the reference.
      int value = e.drag_source_edited ? src : 1000 + src;
      SendMessage(e.macro_dlg, WM_COMMAND, 140, MAKELONG(value, 1));
    } else if (on_fixed_key(hwnd, x, y)) {
      // A drop onto a fixed key copies nothing; it must not clear the source either.
    } else if (e.drag_source_edited && confirm_key(src)) {
      clear_key_in_state(e.edited.get(), src, e.edited->state);
      mark_modified();
      set_status_text(0, kBlanks);
      set_status_text(1, kBlanks);
      changed = true;
    }
  } else {
    target = h.key;
    EDITOR ed = editor_view();
    // The copy rules are checked before confirm_key, so the user isn't asked about a protected key
    // when the copy would be refused anyway.
    if (copy_target_allowed(&ed, src, e.drag_source_edited, e.drag_source_state, target) &&
        confirm_key(target)) {
      int r = copy_key_definition(&ed, src, e.drag_source_edited, e.drag_source_state, target,
                                  e.edited->state);
      // A positive result is the number of a message text; -1 changes nothing and shows no
      // message.
      if (r > 0) {
        MessageBox(e.hwnd, text1(static_cast<UINT>(r)), text2(240), MB_OK);
      } else if (r == 0) {
        mark_modified();
        // The new code is read back from the key, because an imported macro or script may have got
        // another number than it had in the reference. The mask keeps the state within the 16
        // entries.
        uint16_t code = e.edited->keys[target].codes[e.edited->state & 15];
        if ((code >> 12) == 0xA) refill_label_box(false);
        if ((code >> 12) == 0xB) refill_label_box(true);
        if ((code >> 12) == 0xA || (code >> 12) == 0xB) macro_table_changed((code >> 12) == 0xB);
        set_status_text(0, name_of(target, true));
        set_status_text(1, kBlanks);
        changed = true;
      }
    }
  }
  if (changed) {
    // A reference key is passed as -1, since its index belongs to the other map and could match
    // the highlighted key by chance.
    after_change(e.drag_source_edited ? src : -1, target);
  } else if (!on_macro) {
    set_status_text(0, kBlanks);
    set_status_text(1, kBlanks);
  }
  end_drag();
}

void drop_exchange(HWND hwnd, int x, int y) {
  Editor& e = *t_ed;
  Hit h = key_from_point(hwnd, x, y);
  int src = e.drag_source;
  // Both keys change, so both must pass confirm_key. Dropping a key on itself is ignored.
  if (h.map == HIT_EDITED && e.drag == DRAG_EXCHANGE && h.key != src && confirm_key(src) &&
      confirm_key(h.key)) {
    const KEYDEF& t = e.edited->keys[h.key];
    if (!(t.flags & (kKeySpecial | kKeyFixed)) &&
        exchange_key_definitions(e.edited.get(), src, e.drag_source_state, h.key, e.edited->state)) {
      mark_modified();
      set_status_text(0, name_of(h.key, true));
      set_status_text(1, kBlanks);
      after_change(src, h.key);
    }
  }
  end_drag();
}

}  // namespace

// Computes key positions only for a map whose geometry_valid is clear, so it's cheap to call
// before each hit test. The reference is skipped until it's loaded.
void ensure_geometry() {
  Editor& e = *t_ed;
  if (!e.map_loaded) return;
  for (int m = 0; m < 2; ++m) {
    KMAP* map = m == 0 ? e.edited.get() : e.reference.get();
    if (map->geometry_valid || (m == 1 && !e.reference_loaded)) continue;
    if (map->quick_pad) {
      // A pad without a window has no client size to work from and keeps its old geometry until it
      // has one.
      if (e.pad[m]) pad_geometry(map, e.pad_client[m][0], e.pad_client[m][1]);
    } else {
      keyboard_geometry(map, m == 0, e.width, e.height);
    }
  }
}

void handle_mouse(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  // The coordinates are signed 16-bit values and can be negative when the mouse is left of or
  // above the window: 0xFFFB must become -5, not 65531.
  int x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
  switch (msg) {
    case WM_MOUSEMOVE: mouse_move(hwnd, x, y); break;
    case WM_LBUTTONDBLCLK: double_click(hwnd, x, y); break;
    case WM_LBUTTONDOWN: start_drag(hwnd, x, y, DRAG_COPY); break;
    case WM_RBUTTONDOWN: start_drag(hwnd, x, y, DRAG_EXCHANGE); break;
    // A release while the new highlight waits for its paint is ignored.
    case WM_LBUTTONUP: if (!t_ed->pending_highlight) drop_copy(hwnd, x, y); break;
    case WM_RBUTTONUP: if (!t_ed->pending_highlight) drop_exchange(hwnd, x, y); break;
  }
}

}  // namespace layko
