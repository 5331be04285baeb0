// The host file list machine: types the host's list command into the user's session, waits for
// each page, takes the names off it and pages on, one step per idle turn of the message loop.
#include "xfer/front/qtran.h"

namespace {

// Drives the host's list screens as a state machine: a call of ft_host_list_idle does one step and
// leaves the rest for later turns. From rest (1) a request leads through the prompt wait (8, or 9
// for members) and the typed command to reading pages (2 or 10). State 7 holds a page until the
// user asks for more, 3 waits for the host after the quit key, and 5 follows a failure. The steps
// share `m->screen`, which is refilled by reads, and the clock that stamp starts and timed_out
// checks first.
const uint16_t KEY_PA1 = 0x8001, KEY_ENTER = 0x800A, KEY_PF2 = 0x8021;

// Only an accepted PA1, Enter or PF2 is remembered, because ft_check_host_busy types `last_key`
// again after a reset; editing keys such as back tab must not replace it.
int send(FtHostList* m, const FtHostListOps* ops, uint16_t key) {
  int rc = ops->send_key(ops->ctx, key);
  if (rc == 0 && (key == KEY_PA1 || key == KEY_ENTER || key == KEY_PF2)) m->last_key = key;
  return rc;
}

void buttons(FtHostList* m, const FtHostListOps* ops, int a, int b, int c) {
  m->button_state[0] = a;
  m->button_state[1] = b;
  m->button_state[2] = c;
  ops->buttons(ops->ctx, a, b, c);
}

// Restarts the time-out clock, so the limit applies to each key sent and not to the whole list.
void stamp(FtHostList* m, const FtHostListOps* ops) {
  m->stamp = ops->now_ms(ops->ctx);
  m->waiting = true;
}

void key_and_stamp(FtHostList* m, const FtHostListOps* ops, bool quit) {
  FtListKeys k = ft_list_keys(m->profile, m->tso);
  send(m, ops, quit ? k.quit : k.forward);
  stamp(m, ops);
}

// 0 when a command may be typed, 1 to ask again next turn, 2 when the busy check could not send
// its keys. Without `tso` there is no prompt to wait for.
int await_tso_prompt(FtHostList* m, const FtHostListOps* ops) {
  if (!m->tso) return 0;
  int busy = ft_check_host_busy(m, ops);
  if (busy) return busy;
  if (ops->read_ps(ops->ctx, &m->screen)) return 1;
  const FtScreen& s = m->screen;
  // Cells 241 to 244 are read, hence a size above 244. On an 80-column screen 241 is the second
  // column of the fourth row.
  bool prompt = s.size > 244;
  for (int i = 0; prompt && i < 4; ++i) prompt = m->xlt[s.cells[241 + i]] == "===>"[i];
  bool empty = s.size > 0;
  // The last cell is left out of the test, since wait_list uses it as its mark for a page already
  // taken.
  for (int i = 0; empty && i < s.size - 1; ++i) empty = s.cells[i] == 0;
  if (prompt || empty) {
    m->waiting = false;
    return 0;
  }
  return 1;
}

bool type_command(FtHostList* m, const FtHostListOps* ops, const std::string& command) {
  FtScreen& s = m->screen;
  if (ops->read_status(ops->ctx, &s) || s.inhibited) {
    ops->message(ops->ctx, 60, 0);
    return false;
  }
  if (ops->read_status(ops->ctx, &s) || ops->read_ps(ops->ctx, &s)) return false;
  FtGeometry g = ft_list_geometry(s.size);
  if (s.status[2] != 0xDF) {
    ops->message(ops->ctx, 64, 0);
    return false;
  }
  // The list is expected two rows below the cursor's, wrapping at the bottom: with 24 rows of 80
  // and the cursor at 1763, row 22 gives (22 + 2) % 24 = 0.
  m->page.first_row = (s.cursor / g.cols + 2) % g.rows;
  m->page.command_cursor = s.cursor;
  int attr = ft_find_attribute_before(&s, s.cursor);
  // Bit 0x20 of a 3270 field attribute marks a protected field, which takes no typing.
  if (attr >= 0 && (s.cells[attr] & 0x20)) {
    ops->message(ops->ctx, 61, 0);
    return false;
  }
  // The command must start in the field's first cell, or text before the cursor would be sent with
  // it. The remainder handles an attribute in the last cell, whose field starts at cell 0.
  if (attr < 0 || s.cursor != (attr + 1) % s.size)
    if (send(m, ops, FT_KEY_BACKTAB)) return false;
  // The chain stops at the first failure, so Enter is never sent after an incomplete command.
  if (send(m, ops, FT_KEY_ERASE_EOF) || ops->send_string(ops->ctx, command.c_str()) || send(m, ops, KEY_ENTER))
    return false;
  stamp(m, ops);
  return true;
}

// Empties the lists about to be refilled: a member list leaves the data sets alone, while a new
// data set list drops the members too. With a member command of "LISTDS" and the file A.PDS the
// text typed is "LISTDS A.PDS MEMBERS".
bool start_list(FtHostList* m, const FtHostListOps* ops, bool member) {
  FtListPage fresh;
  m->page = fresh;
  m->polls = 0;
  std::string command;
  if (member) {
    m->members.count = 0;
    command = m->member_command + " " + m->host_file + " MEMBERS";
  } else if (m->tso) {
    m->datasets.count = 0;
    m->members.count = 0;
    command = m->tso_command;
  } else {
    m->cms.count = 0;
    command = m->cms_command;
    if (!m->host_file.empty()) command += " " + m->host_file.substr(0, 119);
  }
  if (!type_command(m, ops, command)) return false;
  m->page.page_seen = false;
  return true;
}

// 0 page taken and more to come, 1 keep waiting, 2 failed, 3 list complete or given up, 4 cancelled.
int wait_list(FtHostList* m, const FtHostListOps* ops, bool member) {
  // The busy codes 1 and 2 mean the same here, keep waiting and failed, so they pass straight
  // through.
  int busy = ft_check_host_busy(m, ops);
  if (busy) return busy;
  FtScreen& s = m->screen;
  if (ops->read_ps(ops->ctx, &s)) return 2;
  int there = m->tso ? ft_tso_page_there(&s, m->xlt, &m->page) : ft_cms_page_there(&s, m->xlt, &m->set, &m->page);
  if (there != 0) {
    // When all pages of a file list are being read, a cancel waits until the next page has come;
    // state 2 then sends the quit key.
    if (m->pending == FT_LIST_PENDING_CANCEL && (member || m->profile->all_pages == 0)) {
      ops->message(ops->ctx, 67, m->profile->timeout);
      m->waiting = false;
      return 4;
    }
    if (member) return 1;
    if (ops->read_status(ops->ctx, &s) || s.inhibited) {
      ops->message(ops->ctx, 60, 0);
      return 1;
    }
    // Counts only turns on which the host accepts input but shows no page: with a limit of 3, the
    // third such turn gives up. A page taken resets the count.
    if (++m->polls >= m->host_list_wait) {
      ops->message(ops->ctx, 89, 0);
      m->polls = 0;
      return 3;
    }
    return 1;
  }
  m->polls = 0;
  m->page.command_cursor = -1;
  m->waiting = false;
  m->page.send_forward = false;
  int r = !m->tso  ? ft_parse_cms_page(&s, m->xlt, &m->set, &m->page, &m->cms)
          : member ? ft_parse_tso_member_page(&s, m->xlt, &m->set, &m->page, &m->members)
                   : ft_parse_tso_catalog_page(&s, m->xlt, &m->set, &m->page, &m->datasets);
  // The parser can ask for the forward key itself; the flag is cleared before parsing so that an
  // old request is not repeated.
  if (m->page.send_forward) {
    key_and_stamp(m, ops, false);
    if (r == 1) buttons(m, ops, 0, 0, 0);
  }
  if (r == 0 && s.size > 0) {
    // The page is taken: the next one shows when the host rewrites this cell as an attribute.
    s.cells[s.size - 1] &= 0x7F;
    ops->write_cell(ops->ctx, s.size - 1, s.cells[s.size - 1]);
  }
  return r;
}

// True when the wait timed out (the step ends there).
bool timed_out(FtHostList* m, const FtHostListOps* ops) {
  int timeout = (int16_t)m->profile->timeout;
  if (timeout <= 0 || !m->waiting) return false;
  // Unsigned subtraction stays right when the millisecond clock wraps. With a limit of 30, a wait
  // begun at 10000 ms goes on at 39999 (29 s) and ends at 40000.
  uint32_t elapsed = (ops->now_ms(ops->ctx) - m->stamp) / 1000;
  if (elapsed < (uint32_t)timeout) {
    if (!m->button_state[2]) buttons(m, ops, 0, 0, 1);
    return false;
  }
  ops->message(ops->ctx, 65, timeout);
  buttons(m, ops, 1, 0, 0);
  m->waiting = false;
  m->state = 1;
  return true;
}

}  // namespace

// 0 means not busy, 1 busy or unreadable, 2 that a key could not be sent.
int ft_check_host_busy(FtHostList* m, const FtHostListOps* ops) {
  if (!m->session_open) return 0;
  FtScreen& s = m->screen;
  if (!m->klippa) return ops->read_status(ops->ctx, &s) || s.inhibited ? 1 : 0;
  if (ops->read_status(ops->ctx, &s)) return 1;
  // One reading without 0xF6 is not enough: the host counts as free only if it is still absent
  // half a second later.
  if (s.status[8] != 0xF6) {
    ops->wait_ms(ops->ctx, 500);
    if (ops->read_status(ops->ctx, &s)) return 1;
    if (s.status[8] != 0xF6) return 0;
  }
  // After the reset the last command key is sent again; the answer stays busy, so the next turn
  // looks at the result.
  if (s.status[10] == 0x31 && s.status[11] == 0x85) {
    if (send(m, ops, FT_KEY_RESET)) return 2;
    if (m->last_key && send(m, ops, m->last_key)) return 2;
  }
  return 1;
}

void ft_host_list_idle(FtHostList* m, const FtHostListOps* ops) {
  if (timed_out(m, ops)) return;
  switch (m->state) {
    case 1:
      if (m->pending == FT_LIST_PENDING_LIST) {
        m->pending = 0;
        if (ops->prepare(ops->ctx)) {
          buttons(m, ops, 1, 0, 0);
          break;
        }
        m->session_open = true;
        buttons(m, ops, 0, 0, 0);
        // The result matters only for sending CLEAR; state 8 repeats the wait in either case.
        if (m->tso && await_tso_prompt(m, ops) != 0) {
          send(m, ops, FT_KEY_CLEAR);
          stamp(m, ops);
        }
        m->state = 8;
      } else if (m->deferred) {
        m->deferred = false;
        ops->post_deferred(ops->ctx);
      } else if (m->member_request) {
        if (ops->prepare(ops->ctx)) {
          // Asked once: a failed preparation would otherwise show its message every idle turn.
          m->member_request = false;
          m->pending = 0;
          buttons(m, ops, 1, 0, 0);
          break;
        }
        m->session_open = true;
        if (await_tso_prompt(m, ops) == 0) {
          m->member_request = false;
          m->state = 9;
        } else if (m->screen.size > 0 && ft_is_attribute(m->screen.cells[m->screen.size - 1])) {
          send(m, ops, FT_KEY_CLEAR);
          stamp(m, ops);
          m->member_request = false;
          m->state = 9;
        }
      }
      break;
    case 8:
    case 9: {
      int r = await_tso_prompt(m, ops);
      if (r == 0) {
        bool member = m->state == 9;
        if (start_list(m, ops, member)) {
          m->state = member ? 10 : 2;
        } else {
          buttons(m, ops, 1, 0, 0);
          m->state = 1;
        }
      } else if (r == 2) {
        buttons(m, ops, 1, 0, 0);
        m->state = 5;
      }
      break;
    }
    case 2: {
      int r = wait_list(m, ops, false);
      if (r == 0) {
        // Page by page, the machine stops here with no key sent; otherwise it sends the forward
        // key and stays in state 2.
        if (m->profile->all_pages == 0) {
          buttons(m, ops, 0, 1, 1);
          m->state = 7;
        } else if (m->pending == FT_LIST_PENDING_CANCEL) {
          m->pending = 0;
          key_and_stamp(m, ops, true);
          buttons(m, ops, 0, 0, 0);
          m->state = 3;
        } else {
          key_and_stamp(m, ops, false);
          buttons(m, ops, 0, 0, 1);
        }
      } else if (r == 2) {
        buttons(m, ops, 1, 0, 0);
        m->state = 5;
      } else if (r == 3) {
        // TSO goes straight back to rest, while CMS is still sent the quit key and waited for in
        // state 3.
        if (m->tso) {
          buttons(m, ops, 1, 0, 0);
          m->state = 1;
        } else {
          key_and_stamp(m, ops, true);
          buttons(m, ops, 0, 0, 0);
          m->state = 3;
        }
      } else if (r == 4) {
        buttons(m, ops, 1, 0, 0);
        m->state = 1;
      }
      break;
    }
    case 7:
      if (m->pending == FT_LIST_PENDING_NEXT || m->pending == FT_LIST_PENDING_CANCEL) {
        bool quit = m->pending == FT_LIST_PENDING_CANCEL;
        m->pending = 0;
        key_and_stamp(m, ops, quit);
        buttons(m, ops, 0, 0, 0);
        m->state = quit ? 3 : 2;
      }
      break;
    case 3: {
      int r = ft_check_host_busy(m, ops);
      if (r == 0) {
        // Stops the clock that the quit key started; left running, it would report a time-out at
        // rest.
        m->waiting = false;
        buttons(m, ops, 1, 0, 0);
        m->state = 1;
      } else if (r == 2) {
        buttons(m, ops, 1, 0, 0);
        m->state = 5;
      }
      break;
    }
    // Members are read to the end without stopping between pages, whatever `all_pages` says.
    case 10: {
      int r = wait_list(m, ops, true);
      if (r == 0) {
        if (m->pending == FT_LIST_PENDING_CANCEL) {
          m->pending = 0;
          key_and_stamp(m, ops, true);
          buttons(m, ops, 0, 0, 0);
          m->state = 3;
        } else {
          key_and_stamp(m, ops, false);
          buttons(m, ops, 0, 0, 1);
        }
      } else if (r == 2) {
        buttons(m, ops, 1, 0, 0);
        m->state = 5;
      } else if (r == 3 || r == 4) {
        buttons(m, ops, 1, 0, 0);
        m->state = 1;
      }
      break;
    }
    case 5:
    default: m->state = 1; break;
  }
}
