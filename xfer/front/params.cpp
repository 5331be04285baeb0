// The parameter dialogs: one table of field rows per template family and one dialog procedure
// that fills the controls from a working copy of the profile, checks every row on OK and stores
// them all only when each is valid. What a family does beyond its rows (enabling, cross-field
// checks, values changed at opening) sits in its hooks.
#include "xfer/front/params.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "xfer/front/qtran.h"
#include "xfer/queue/qtranr.h"
#include "zurutils/zurutils.h"

// ---- field checks ----------------------------------------------------------------------------------

namespace {

// 0 valid, 1 not digits, 2 out of range.
int number_check(std::string_view text, long min, long max, long* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Trailing blanks are already gone here, so an empty or blank text counts as 0, which is valid
  // wherever min is 0 or less.
  long v = 0;
  for (char ch : text) {
    if (!std::isdigit((unsigned char)ch)) return 1;
    // Digits stop adding up once v has passed 999999, so a long string cannot overflow:
    // "12345678901" ends as 1234567. The loop still runs on to find a non-digit, and the result
    // stays above the ranges used in the rows.
    if (v <= 999999) v = v * 10 + (ch - '0');
  }
  // The value is handed out even when it is out of range. A text with a non-digit returned earlier
  // and leaves *value as it was.
  if (value) *value = v;
  return v < min || v > max ? 2 : 0;
}

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Lenient counterpart of number_check: it stops at the first character that is not a digit and has
// no failure result. "12ab" gives 12, while "", "*" and " 5" give 0.
long leading_number(std::string_view s) {
  long v = 0;
  for (char ch : s) {
    if (!std::isdigit((unsigned char)ch)) break;
    if (v <= 999999) v = v * 10 + (ch - '0');
  }
  return v;
}

}  // namespace

// Both kinds of failure become false here. *value may have been written even then, so callers
// should use it after true.
bool ft_number_field(std::string_view text, long min, long max, long* value) {
  return number_check(text, min, max, value) == 0;
}

// Accepts two forms: month/day/year when there is a slash, otherwise year and day of the year run
// together. "2/29/96" passes because 96 is a leap year, "2/29/97" does not. An empty text means no
// expiry date and is valid.
bool ft_valid_expiry_date(std::string_view text) {
  if (text.empty()) return true;
  size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    std::string_view rest = text.substr(slash + 1);
    size_t slash2 = rest.find('/');
    long month = leading_number(text.substr(0, slash));
    long day = leading_number(rest.substr(0, slash2));
    // Without a second slash the year becomes 0, which the year test below refuses.
    long year = slash2 == std::string_view::npos ? 0 : leading_number(rest.substr(slash2 + 1));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || year <= 90) return false;
    // The month was tested first because it indexes days. February gets its extra day here.
    int last = days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    return day >= 1 && day <= last;
  }
  long v = leading_number(text);
  // The last three digits are the day of the year: 96366 splits into year 96 and day 366, valid
  // because 96 is a leap year, while 97366 is refused.
  long year = v / 1000, day = v % 1000;
  return year > 90 && day >= 1 && day <= (leap(year) ? 366 : 365);
}

// ---- rows and families ------------------------------------------------------------------------------

namespace {

// The kind selects the branch in fill_row, check_row and store_row; a new kind needs a case in the
// first and last, and in check_row if its input can be wrong.
enum Kind { CHECK, RADIO, NUM, TEXT, COMBO, PACKET, PASSWORD };
enum : unsigned {
  EMPTY0 = 1,     // 0 shows as an empty field
  SHOW1 = 2,      // 0 shows as "1"
  TRIM = 4,       // trailing blanks are cut before the check
  LONGERR = 8,    // a text longer than it may be stored is invalid, not cut
  SENDONLY = 16,  // checked and stored only when sending
  FIRST3 = 32,    // only the first three characters are read
};

// Ties one control, or one radio group, to one profile field. The field is reached through a
// function taking the profile, so the table holds no address and works on whatever copy is passed.
struct Row {
  Kind kind;
  int id, last;                  // RADIO: the group's first and last ids
  void* (*at)(FTPROF*);
  unsigned size;                 // 2 a word, 4 a double word, else the text field's size
  int limit;                     // characters the edit takes
  long min, max;                 // NUM: range; TEXT: max = characters stored (0: the field's)
  int text;                      // QTRANR text of an invalid field
  unsigned flags;
  const int* items;              // COMBO: QTRANR texts of the entries, ended by 0
};

// FW and FT each expand to two initialisers, the accessor and the size, so at and size must stay
// neighbours in Row. FW is for numbers and gives the field's address; FT is for character arrays,
// whose size includes the terminator.
#define FW(f) [](FTPROF* p) -> void* { return &p->f; }, sizeof(FTPROF::f)
#define FT(f) [](FTPROF* p) -> void* { return p->f; }, sizeof(FTPROF::f)
#define CHK(id, f) {CHECK, id, id, FW(f), 0, 0, 0, 0, 0, nullptr}
#define RAD(a, b, f) {RADIO, a, b, FW(f), 0, 0, 0, 0, 0, nullptr}
// The upper bound has to fit the field: set_number narrows to 16 bits when the field is two bytes
// wide.
#define NUMF(id, f, lim, lo, hi, t, fl) {NUM, id, id, FW(f), lim, lo, hi, t, fl, nullptr}
#define TXT(id, f, lim, keep, t, fl) {TEXT, id, id, FT(f), lim, 0, keep, t, fl, nullptr}
// The profile holds the zero-based position of the entry, so reordering a texts array changes the
// meaning of stored values.
#define CMB(id, f, texts, fl) {COMBO, id, id, FW(f), 0, 0, 0, 0, fl, texts}
// The zero range is not used; packet_limit works out the upper bound when the dialog runs.
#define PKT {PACKET, 316, 316, FW(packet), 2, 0, 0, 39, 0, nullptr}

struct Dlg;
// A family's hooks run around the generic row handling: open before the rows are filled, shown
// after them, update last and again after commands, check after the row checks, store after the
// rows are stored. A null hook is skipped.
struct Family {
  const Row* rows;
  size_t count;
  int help[3];    // by host
  int caption;    // QTRANR text, 0 none
  bool code_pages;
  void (*open)(Dlg* d);                  // changes made to the profile itself at opening
  void (*shown)(Dlg* d);                 // what the controls show beyond the rows
  void (*update)(Dlg* d);                // enabling, after the opening and after every command
  bool (*command)(Dlg* d, int id);       // clicks a family handles itself; true when handled
  bool (*check)(Dlg* d);                 // checks beyond the rows; shows its own boxes
  void (*store)(Dlg* d);                 // stores beyond the rows
};

// State of one open dialog, created at WM_INITDIALOG and deleted at WM_NCDESTROY. Rows and hooks
// read and write work; the caller's profile receives it in accept, so Cancel simply drops it.
struct Dlg {
  const Family* fam;
  FtParamEnv* env;
  FTPROF work;
  HWND hwnd;
  bool sending;
  std::string packet_shown;  // the packet field's text at opening
};

HWND item(Dlg* d, int id) { return GetDlgItem(d->hwnd, id); }
// Templates sharing a family need not carry the same controls, so a missing control is a normal
// case.
bool has(Dlg* d, int id) { return item(d, id) != 0; }
bool checked(Dlg* d, int id) { return has(d, id) && IsDlgButtonChecked(d->hwnd, id) != 0; }
// Missing controls are ignored, which lets enable_range run over ids with gaps.
void enable(Dlg* d, int id, bool on) {
  if (HWND h = item(d, id)) EnableWindow(h, on);
}
void enable_range(Dlg* d, int first, int last, bool on) {
  for (int id = first; id <= last; ++id) enable(d, id, on);
}
std::string text_of(Dlg* d, int id) {
  // The buffer starts empty, so a control that is not there reads as an empty text. Longer texts
  // are cut at 299 characters.
  char buf[300] = "";
  GetDlgItemText(d->hwnd, id, buf, sizeof buf);
  return buf;
}
void set_text(Dlg* d, int id, const std::string& s) { SetDlgItemText(d->hwnd, id, s.c_str()); }
// Used for enabling and cross-field tests, where half-typed text should count as a number or 0
// without raising a box.
long number_of(Dlg* d, int id) { return leading_number(text_of(d, id)); }

void box(Dlg* d, int text, long arg = 0) {
  char out[300];
  // The resource text serves as the format string, and arg is a long, so a text that prints it
  // must use a matching conversion. Texts without a conversion ignore it.
  std::snprintf(out, sizeof out, qtranr_text(text), arg);
  MessageBox(d->hwnd, out, "qtran", MB_OK);
}

// The field is read at its own width: four bytes for a double word, two otherwise. Reading at the
// wrong width would take in the neighbouring field.
uint32_t get_number(const Row& r, FTPROF* p) {
  void* at = r.at(p);
  if (r.size == 4) return *static_cast<uint32_t*>(at);
  return *static_cast<uint16_t*>(at);
}
void set_number(const Row& r, FTPROF* p, uint32_t v) {
  void* at = r.at(p);
  if (r.size == 4) *static_cast<uint32_t*>(at) = v;
  else *static_cast<uint16_t*>(at) = (uint16_t)v;
}

std::string shown_number(uint32_t v, unsigned flags) {
  // EMPTY0 wins if a row had both flags; numbers other than 0 are shown as they are.
  if (v == 0 && (flags & EMPTY0)) return "";
  if (v == 0 && (flags & SHOW1)) return "1";
  return std::to_string(v);
}

int packet_limit(Dlg* d) {
  // The profile keeps the size in bytes in a 16-bit word: 63 KB is the most it holds.
  int figure = d->env->buffer_kb > 0 ? d->env->buffer_kb : 2048;
  // 63 * 1024 is 64512 and fits in 16 bits, whereas 64 * 1024 is 65536 and would be stored as 0. A
  // buffer of 32 KB gives 32, one of 128 KB gives 63, and no figure at all also gives 63.
  return figure < 63 ? figure : 63;
}

// A profile without a packet size shows the session's figure, which may be more than the profile
// can hold; left as shown, the profile keeps no packet size.
bool packet_untouched(Dlg* d) { return d->work.packet == 0 && text_of(d, 316) == d->packet_shown; }

// Moves one field from the working copy to its control and sets the typing limit. A radio group
// goes on without its first button, as other buttons of the group may exist.
void fill_row(Dlg* d, const Row& r) {
  HWND h = item(d, r.id);
  if (!h && r.kind != RADIO) return;
  FTPROF* p = &d->work;
  switch (r.kind) {
    case CHECK:
      CheckDlgButton(d->hwnd, r.id, get_number(r, p) ? 1 : 0);
      break;
    case RADIO: {
      uint32_t v = get_number(r, p);
      // The field stores the id of the chosen button itself. A value outside the group leaves the
      // buttons as the template has them.
      if ((int)v >= r.id && (int)v <= r.last) CheckRadioButton(d->hwnd, r.id, r.last, (int)v);
      break;
    }
    case NUM:
      SendMessage(h, EM_LIMITTEXT, (WPARAM)r.limit, 0);
      set_text(d, r.id, shown_number(get_number(r, p), r.flags));
      break;
    case TEXT: {
      SendMessage(h, EM_LIMITTEXT, (WPARAM)r.limit, 0);
      const char* f = static_cast<const char*>(r.at(p));
      // strnlen keeps the read inside the field even when it is full and has no terminator.
      set_text(d, r.id, std::string(f, strnlen(f, r.size)));
      break;
    }
    case COMBO: {
      SendMessage(h, CB_RESETCONTENT, 0, 0);
      for (const int* t = r.items; *t; ++t) SendMessage(h, CB_ADDSTRING, 0, (LPARAM)qtranr_text(*t));
      // A position beyond the list leaves nothing selected, and store_row then keeps the old
      // number.
      SendMessage(h, CB_SETCURSEL, (WPARAM)get_number(r, p), 0);
      break;
    }
    case PACKET: {
      SendMessage(h, EM_LIMITTEXT, 2, 0);
      // The profile counts bytes and the field shows KB: 32768 appears as "32". With no size
      // stored, the session's buffer figure is shown instead.
      uint32_t v = p->packet ? p->packet / 1024 : (uint32_t)d->env->buffer_kb;
      // Remembered exactly as shown, because packet_untouched compares texts to tell whether the
      // user changed the field.
      d->packet_shown = std::to_string(v);
      set_text(d, r.id, d->packet_shown);
      break;
    }
    case PASSWORD:
      SendMessage(h, EM_LIMITTEXT, (WPARAM)r.limit, 0);
      // The password row has no accessor, so its cases must go to the environment and not call
      // r.at.
      set_text(d, r.id, d->env->tso_password ? *d->env->tso_password : "");
      break;
  }
}

// Asked before both the check and the store, so a row that is skipped is neither complained about
// nor overwritten; the field keeps the value it had.
bool row_applies(Dlg* d, const Row& r) {
  if ((r.flags & SENDONLY) && !d->sending) return false;
  // A control the template does not carry leaves its field as it is.
  if (r.kind == RADIO) {
    // One button of the group is enough, since a template may carry just part of it.
    for (int id = r.id; id <= r.last; ++id)
      if (has(d, id)) return true;
    return false;
  }
  return has(d, r.id);
}

// Tests one control and shows the message itself when it is wrong. Nothing is stored here; the
// sole change is that a field with non-digits is emptied.
bool check_row(Dlg* d, const Row& r) {
  switch (r.kind) {
    case NUM: {
      std::string t = text_of(d, r.id);
      // store_row makes the same cut, so the number checked is the number stored.
      if (r.flags & FIRST3) t = t.substr(0, 3);
      int c = number_check(t, r.min, r.max, nullptr);
      // Non-digits are wiped, while a number out of range stays for the user to correct.
      if (c == 1) set_text(d, r.id, "");
      if (c) box(d, r.text);
      return c == 0;
    }
    case TEXT: {
      std::string t = text_of(d, r.id);
      if (r.flags & TRIM)
        while (!t.empty() && t.back() == ' ') t.pop_back();
      // Without a limit of its own the row may fill the field less one character for the
      // terminator.
      size_t keep = r.max ? (size_t)r.max : r.size - 1;
      // The edit may take more than is stored: mx accepts 16 characters but keeps 8, so nine
      // characters bring up text 16. Without LONGERR the excess is cut in store_row.
      if ((r.flags & LONGERR) && t.size() > keep) return box(d, r.text), false;
      return true;
    }
    case PACKET: {
      // The untouched figure must skip the range test: a session buffer of 128 KB is shown as
      // "128", which would fail against the limit of 63.
      if (packet_untouched(d)) return true;
      long v = 0;
      int c = number_check(text_of(d, r.id), 1, packet_limit(d), &v);
      if (c) box(d, 39, packet_limit(d));
      return c == 0;
    }
    default:
      // Check boxes, radio groups, combos and the password accept whatever state they are in.
      return true;
  }
}

// Runs after every check has passed, so it does not report failures. Values go to the working
// copy, except the password, which goes straight to the environment's string.
void store_row(Dlg* d, const Row& r) {
  FTPROF* p = &d->work;
  switch (r.kind) {
    case CHECK:
      set_number(r, p, checked(d, r.id) ? 1 : 0);
      break;
    case RADIO:
      // If no button of the group is on, the field is left alone.
      for (int id = r.id; id <= r.last; ++id)
        if (checked(d, id)) set_number(r, p, (uint32_t)id);
      break;
    case NUM: {
      std::string t = text_of(d, r.id);
      if (r.flags & FIRST3) t = t.substr(0, 3);
      // Stays 0 when the field is empty, which is how an empty number is stored.
      long v = 0;
      number_check(t, r.min, r.max, &v);
      set_number(r, p, (uint32_t)v);
      break;
    }
    case TEXT: {
      std::string t = text_of(d, r.id);
      if (r.flags & TRIM)
        while (!t.empty() && t.back() == ' ') t.pop_back();
      size_t keep = r.max ? (size_t)r.max : r.size - 1;
      // Rows without LONGERR lose the excess without a message: cms_mode in the kHdatxcms rows
      // takes 8 characters and keeps 2, so "A1234" becomes "A1".
      if (t.size() > keep) t.resize(keep);
      ftset_n(static_cast<char*>(r.at(p)), r.size, t);
      break;
    }
    case COMBO: {
      LRESULT sel = SendDlgItemMessage(d->hwnd, r.id, CB_GETCURSEL, 0, 0);
      // A negative answer means nothing is selected, and the old number stays.
      if (sel >= 0) set_number(r, p, (uint32_t)sel);
      break;
    }
    case PACKET:
      // Back from KB to bytes: "32" becomes 32768. An untouched field leaves packet at 0, so later
      // openings show the session's figure again.
      if (!packet_untouched(d)) p->packet = (uint16_t)(leading_number(text_of(d, r.id)) * 1024);
      break;
    case PASSWORD:
      if (d->env->tso_password) *d->env->tso_password = text_of(d, r.id);
      break;
  }
}

// ---- host language and code page controls ---------------------------------------------------------------

WORD rec_word(const BYTE* rec, int i) { return (WORD)(rec[2 * i] | rec[2 * i + 1] << 8); }

// Rebuilds the host language list for the current cp_mode. The mode picks which record word says
// the language is offered and which one names its string, so the list must be refilled when the
// mode changes.
void fill_languages(Dlg* d) {
  HINSTANCE lib = LoadLibrary("ZURUTILR.DLL");
  // Under the 16-bit Windows convention a result below 32 is an error code, not a handle. The list
  // is then left as it was.
  if ((uintptr_t)lib < 32) return box(d, 69);
  HWND combo = item(d, 214);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  bool mode = d->work.cp_mode != 0;
  for (WORD i = 0; i < 26; ++i) {
    BYTE rec[ZUR_LANGREC_SIZE] = {};
    if (!GETHOSTLANGTABLE(i, rec)) continue;
    WORD offered = rec_word(rec, mode ? 2 : 1), string = rec_word(rec, mode ? 7 : 6);
    if (!offered) continue;
    char name[20] = "";
    GETHOSTLANGSTRING(string, name, sizeof name);
    std::string entry = std::string(name) + " -- " + std::to_string(rec_word(rec, 0));
    LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)entry.c_str());
    // Skipped records make the position in the list differ from the record number: if record 0 is
    // not offered, record 1 sits at position 0. The record number is therefore kept as item data,
    // and code_page_command reads it back from there.
    SendMessage(combo, CB_SETITEMDATA, (WPARAM)at, i);
    if (i == d->work.language) SendMessage(combo, CB_SETCURSEL, (WPARAM)at, 0);
  }
  FreeLibrary(lib);
}

// Lists the PC code pages for the language and mode in the working copy, so both must be set
// before the call. If pc_cp is not among them nothing is selected and pc_cp keeps its value.
void fill_code_pages(Dlg* d) {
  HWND combo = item(d, 209);
  if (!combo) return;
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  // ft_code_pages_for fills this array, so it must not give more than five pages.
  uint16_t pages[5];
  int n = ft_code_pages_for(d->work.language, d->work.cp_mode != 0, pages);
  for (int i = 0; i < n; ++i) {
    SendMessage(combo, CB_ADDSTRING, 0, (LPARAM)std::to_string(pages[i]).c_str());
    if (pages[i] == d->work.pc_cp) SendMessage(combo, CB_SETCURSEL, (WPARAM)i, 0);
  }
}

void open_code_pages(Dlg* d) {
  CheckDlgButton(d->hwnd, 213, d->work.cp_mode ? 1 : 0);
  fill_languages(d);
  fill_code_pages(d);
}

// Choices go into the working copy as they are made, not on OK, because one list depends on the
// other; Cancel still discards them with the copy. True keeps the command from the family's own
// handler and the radio handling.
bool code_page_command(Dlg* d, int id, int code) {
  if (id == 213) {
    // The mode has to be stored first, as both fill functions read it from the working copy.
    d->work.cp_mode = checked(d, 213) ? 1 : 0;
    fill_languages(d);
    fill_code_pages(d);
    return true;
  }
  if (id == 214 && code == CBN_SELCHANGE) {
    LRESULT sel = SendDlgItemMessage(d->hwnd, 214, CB_GETCURSEL, 0, 0);
    if (sel < 0) return true;
    WORD lang = (WORD)SendDlgItemMessage(d->hwnd, 214, CB_GETITEMDATA, (WPARAM)sel, 0);
    BYTE rec[ZUR_LANGREC_SIZE] = {};
    d->work.language = lang;
    // Word 0 is the host code page, the same number the list shows after the name. If the record
    // cannot be read the language still changes, but host_cp stays.
    if (GETHOSTLANGTABLE(lang, rec)) d->work.host_cp = rec_word(rec, 0);
    fill_code_pages(d);
    return true;
  }
  if (id == 209 && code == CBN_SELCHANGE) {
    LRESULT sel = SendDlgItemMessage(d->hwnd, 209, CB_GETCURSEL, 0, 0);
    char buf[16] = "";
    // The page is read back from the entry's text, so the entries must remain plain decimal
    // numbers.
    if (sel >= 0 && SendDlgItemMessage(d->hwnd, 209, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)buf) > 0)
      d->work.pc_cp = (uint16_t)leading_number(buf);
    return true;
  }
  return false;
}

// ---- the families --------------------------------------------------------------------------------------

const Row kSysset[] = {
    TXT(200, indfile_program, 64, 64, 0, TRIM), NUMF(201, timeout, 5, 0, 32767, 13, 0),
    NUMF(202, x, 3, 0, 999, 14, FIRST3), CHK(203, q), CHK(204, v), CHK(211, announce), CHK(212, hash),
};
const Row kSeticms[] = {
    TXT(200, cms_program, 64, 64, 0, TRIM), NUMF(201, timeout, 5, 0, 32767, 13, 0),
    NUMF(202, x, 3, 0, 999, 14, FIRST3), CHK(203, q), CHK(211, announce), CHK(212, hash),
};
// mx is typed into an edit longer than its stored length, so an overlong entry is reported instead
// of being cut. mi holds 207 or 208, the id of the chosen button.
const Row kSetitso[] = {
    TXT(200, tso_program, 64, 64, 0, TRIM), NUMF(201, timeout, 5, 0, 32767, 13, 0),
    NUMF(202, x, 3, 0, 999, 14, FIRST3), CHK(203, q), CHK(211, announce), CHK(212, hash),
    TXT(206, mx, 16, 8, 16, TRIM | LONGERR), RAD(207, 208, mi),
};
const Row kSysftq[] = {
    TXT(200, hp_program, 64, 64, 0, TRIM), NUMF(201, timeout, 5, 0, 32767, 13, 0),
    NUMF(202, x, 3, 0, 999, 14, FIRST3), CHK(203, q), CHK(204, v), CHK(211, announce), CHK(212, hash),
};
const Row kSystr[] = {NUMF(201, timeout, 5, 0, 32767, 13, 0), CHK(203, q), CHK(211, announce), CHK(212, hash)};

const Row kOpts[] = {CHK(200, append), CHK(202, text), CHK(205, crlf), PKT, TXT(218, extra, 80, 79, 0, 0)};
const Row kOptcics[] = {
    RAD(201, 203, cics_type), RAD(204, 206, cics_ends), RAD(101, 107, cics_file), PKT,
    TXT(218, extra, 80, 79, 0, 0), TXT(207, cics_comment, 40, 39, 0, 0),
};
// The text and binary buttons, 202 and 203, have no row: the hooks for this family fill, switch
// and store them.
const Row kOptlink[] = {
    NUMF(209, seq_col, 5, 0, 32767, 1, 0), NUMF(211, seq_len, 5, 0, 32767, 2, 0), CHK(212, tabs), CHK(213, u),
    CHK(214, keep_case), CHK(215, c), CHK(216, d),
};

const Row kHdatacms[] = {RAD(200, 202, recfm), NUMF(204, lrecl, 5, 0, 32767, 3, EMPTY0)};
const Row kHdatatso[] = {
    RAD(200, 203, recfm), NUMF(204, lrecl, 5, 0, 32767, 3, EMPTY0), NUMF(205, blksize, 5, 0, 32767, 5, EMPTY0),
    RAD(212, 215, space_unit), NUMF(209, primary, 5, 0, 32767, 6, EMPTY0),
    NUMF(211, secondary, 5, 0, 32767, 7, EMPTY0), NUMF(216, avblock, 5, 0, 32767, 8, EMPTY0),
};
const Row kHdaticms[] = {
    RAD(201, 202, recfm), NUMF(204, lrecl, 5, 0, 32767, 3, EMPTY0), TXT(206, cms_mode, 2, 2, 4, LONGERR),
};
const Row kHdatitso[] = {
    RAD(201, 202, recfm), RAD(207, 208, keep), RAD(213, 215, space_unit), NUMF(204, lrecl, 5, 0, 32767, 3, EMPTY0),
    NUMF(205, blksize, 5, 0, 32767, 5, EMPTY0), TXT(218, volume, 6, 6, 9, TRIM | LONGERR),
    NUMF(219, dirblocks, 5, 0, 32767, 10, EMPTY0), NUMF(209, primary, 5, 0, 32767, 11, EMPTY0),
    NUMF(211, secondary, 5, 0, 32767, 12, EMPTY0),
};
// The record range in controls 351 and 352 has no rows, because "*" is allowed there; the family's
// shown, check and store hooks handle it.
const Row kHdatxcms[] = {
    TXT(358, cms_mode, 8, 2, 0, 0), RAD(354, 356, cms_recfm),
    {NUM, 360, 360, FW(lrecl), 5, 0, 65535, 44, EMPTY0 | SENDONLY, nullptr},
};
// Position 1 is the entry that update_hdatxtso takes as the one needing a block length.
const int kSpaceKinds[] = {120, 121, 122, 123, 0};
const int kTsoRecfms[] = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 0};
// The expiry row just limits and stores the text; whether it is a real date is decided in
// check_hdatxtso. Most rows apply to sending alone and keep their fields when receiving.
const Row kHdatxtso[] = {
    {PASSWORD, 362, 362, nullptr, 0, 8, 0, 0, 0, 0, nullptr},  // kept in memory, never in the profile
    TXT(364, volume, 6, 6, 0, TRIM), RAD(383, 386, disposition),
    NUMF(368, space, 5, 0, 99999, 50, EMPTY0 | SENDONLY), NUMF(370, space2, 5, 0, 99999, 51, EMPTY0 | SENDONLY),
    NUMF(366, dirblocks, 3, 0, 1000, 49, EMPTY0 | SENDONLY),
    NUMF(374, block_length, 5, 0, 99999, 52, EMPTY0 | SENDONLY),
    {TEXT, 378, 378, FT(expiry), 8, 0, 8, 53, SENDONLY, nullptr},
    NUMF(380, retention, 4, 0, 9999, 54, EMPTY0 | SENDONLY), NUMF(360, lrecl, 5, 0, 65535, 55, EMPTY0 | SENDONLY),
    NUMF(390, blksize, 4, 0, 9999, 56, EMPTY0 | SENDONLY), CMB(372, space_kind, kSpaceKinds, SENDONLY),
    {TEXT, 376, 376, FT(unit), 8, 0, 8, 0, SENDONLY, nullptr}, CHK(382, release),
    CMB(388, tso_recfm, kTsoRecfms, SENDONLY),
};

// update_opthp treats position 1 as binary.
const int kModes[] = {100, 101, 0};
const int kCarriage[] = {110, 111, 112, 113, 114, 0};
const int kReplace[] = {115, 116, 117, 0};
// One table serves the eight CMS and TSO option templates. Rows whose controls a template lacks
// are passed over, so both hosts' fields can stand side by side.
const Row kOpthp[] = {
    CMB(301, bi, kModes, 0), CHK(302, renumber), NUMF(304, seq_col, 5, 0, 32767, 92, EMPTY0),
    NUMF(306, seq_len, 5, 0, 32767, 93, EMPTY0), CHK(308, tabs), NUMF(309, tab_width, 3, 0, 255, 38, EMPTY0 | SENDONLY),
    CHK(310, u), CHK(307, keep_case), CMB(312, carriage, kCarriage, 0), CMB(314, replace, kReplace, 0), PKT,
    CHK(318, ac), CHK(321, compress), CHK(319, terminal_given), NUMF(320, terminal, 3, 0, 999, 40, EMPTY0),
    CHK(331, to_user), CHK(332, for_user), TXT(333, user, 8, 8, 0, 0), TXT(335, node1, 8, 8, 0, 0),
    TXT(337, node2, 8, 8, 0, 0), TXT(345, tso_ext, 8, 8, 0, 0), TXT(346, tso_fcb, 4, 4, 0, 0),
    NUMF(347, tso_formn, 4, 0, 9999, 48, EMPTY0), NUMF(340, cms_pt, 2, 0, 99, 43, 0), TXT(341, cms_dis, 8, 8, 0, 0),
    TXT(342, cms_form, 8, 8, 0, 0), CHK(343, cms_con), CHK(344, cms_ho), TXT(338, cls, 1, 1, 0, 0),
    NUMF(339, copies, 3, 0, 999, 42, SHOW1),
};

// SYSFTQ names the host-product program at once when it has none, Cancel or not.
void open_sysftq(Dlg* d) {
  if (ftext(d->env->profile->hp_program).empty()) {
    ftset(d->env->profile->hp_program, "TLVNS");
    // The working copy needs the name too: it is what the field shows, and accept would otherwise
    // copy the empty name back over the profile.
    ftset(d->work.hp_program, "TLVNS");
  }
}
// Runs after the rows are stored and before the copy reaches the profile, so OK in these dialogs
// clears the table file.
void store_link_settings(Dlg* d) { ftset(d->work.table_file, ""); }

// The link method's host data want a record format and space unit of their own.
void open_hdaticms(Dlg* d) {
  // Written to both the profile and the copy, so the default survives Cancel and the radio group
  // shows it when the rows are filled afterwards.
  if (d->env->profile->recfm == FT_RECFM_NONE) d->env->profile->recfm = d->work.recfm = FT_RECFM_F;
}
void open_hdatitso(Dlg* d) {
  open_hdaticms(d);
  if (d->env->profile->space_unit == FT_UNIT_NONE) d->env->profile->space_unit = d->work.space_unit = FT_UNIT_CYL;
}

void update_hdatatso(Dlg* d) {
  // With an empty or zero primary amount the secondary amount and the unit buttons are greyed.
  // Controls 216 and 217 lie outside this range and follow the chosen unit instead.
  enable_range(d, 210, 215, number_of(d, 209) != 0);
  bool avblock = checked(d, FT_UNIT_AVBLOCK);
  enable(d, 216, avblock);
  enable(d, 217, avblock);
}

// The link options: text and binary are a pair, one of them on.
void open_optlink(Dlg* d) {
  CheckDlgButton(d->hwnd, 202, d->work.text ? 1 : 0);
  CheckDlgButton(d->hwnd, 203, d->work.text ? 0 : 1);
}
// Sets both buttons at every click, so exactly one is on. Returning false for other ids lets the
// general handling go on.
bool command_optlink(Dlg* d, int id) {
  if (id != 202 && id != 203) return false;
  CheckDlgButton(d->hwnd, 202, id == 202);
  CheckDlgButton(d->hwnd, 203, id == 203);
  return true;
}
// The range ends at 215, so check box 216 stays usable for binary transfers.
void update_optlink(Dlg* d) { enable_range(d, 208, 215, checked(d, 202)); }
void store_optlink(Dlg* d) { d->work.text = checked(d, 202) ? 1 : 0; }

// The record range of the host-product CMS host data: "*" as the second number is 0.
void open_hdatxcms(Dlg* d) {
  const FTPROF& p = d->work;
  // A range from record 1 with no end is the whole file and shows as two empty fields. For 5 and 0
  // the fields read "5" and "*"; for 1 and 20 they read "1" and "20".
  if (p.ra1 == 1 && p.ra2 == 0) {
    set_text(d, 351, "");
    set_text(d, 352, "");
  } else {
    set_text(d, 351, shown_number(p.ra1, EMPTY0));
    set_text(d, 352, p.ra1 > 1 && p.ra2 == 0 ? "*" : shown_number(p.ra2, EMPTY0));
  }
  SendDlgItemMessage(d->hwnd, 351, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessage(d->hwnd, 352, EM_LIMITTEXT, 5, 0);
}
bool range_values(Dlg* d, long* first, long* second, int* failure) {
  *failure = 0;
  // Trailing blanks are cut so that "* " is still recognised as "*".
  std::string b = text_of(d, 352);
  while (!b.empty() && b.back() == ' ') b.pop_back();
  // The first failure found decides the message, so one box appears. With "10" and "5" the order
  // test gives 47; with "10" and an empty second field the end is 0, just like "*".
  if (number_check(text_of(d, 351), 0, 32767, first)) *failure = 45;
  else if (b == "*") *second = 0;
  else if (number_check(b, 0, 32767, second)) *failure = 46;
  else if (*second != 0 && *second < *first) *failure = 47;
  return *failure == 0;
}
bool check_hdatxcms(Dlg* d) {
  long a = 0, b = 0;
  int failure = 0;
  if (!range_values(d, &a, &b, &failure)) return box(d, failure), false;
  return true;
}
void store_hdatxcms(Dlg* d) {
  long a = 0, b = 0;
  int failure = 0;
  // Reads the controls a second time. The check hook has already passed, so both values are at
  // most 32767 and fit their fields.
  range_values(d, &a, &b, &failure);
  d->work.ra1 = (uint16_t)a;
  d->work.ra2 = (uint16_t)b;
}

// The host-product TSO host data: receiving shows a new or modified data set as shared.
void open_hdatxtso(Dlg* d) {
  if (!d->sending && (d->work.disposition == FT_DISP_NE || d->work.disposition == FT_DISP_MO))
    CheckRadioButton(d->hwnd, 383, 386, FT_DISP_SH);
}
bool check_hdatxtso(Dlg* d) {
  // When receiving, the expiry row is not stored, so its text is not judged either.
  if (!d->sending || !has(d, 378)) return true;
  if (!ft_valid_expiry_date(text_of(d, 378))) return box(d, 53), false;
  return true;
}
void update_hdatxtso(Dlg* d) {
  // When receiving, the controls keep the state given by the template.
  if (!d->sending) return;
  bool fresh = checked(d, FT_DISP_NE);
  bool fresh_file = fresh && d->work.send_type == 0;
  enable_range(d, 365, 374, fresh_file);
  enable_range(d, 375, 380, fresh_file);
  enable(d, 382, fresh_file);
  enable(d, 359, fresh);
  enable(d, 360, fresh);
  enable_range(d, 387, 390, fresh);
  // Must come after the ranges above, which include 373 and 374 and would switch them on whatever
  // the space kind.
  bool blocks = fresh_file && SendDlgItemMessage(d->hwnd, 372, CB_GETCURSEL, 0, 0) == 1;
  enable(d, 373, blocks);
  enable(d, 374, blocks);
}

// The host-product options.
void open_opthp(Dlg* d) {
  // The width is set before the rows are filled, so the field shows 5, and it stays in the profile
  // even after Cancel.
  if (d->sending && d->work.tabs && d->work.tab_width == 0) d->env->profile->tab_width = d->work.tab_width = 5;
}
bool command_opthp(Dlg* d, int id) {
  // Switching tabs on supplies a width of 5 unless a number other than 0 is already there.
  if (id == 308 && checked(d, 308) && number_of(d, 309) == 0) set_text(d, 309, "5");
  // The two boxes exclude each other, but both may be off. Setting a box from code sends no click,
  // so this does not call itself again.
  if ((id == 331 || id == 332) && checked(d, id)) CheckDlgButton(d->hwnd, id == 331 ? 332 : 331, 0);
  return false;
}
void update_opthp(Dlg* d) {
  bool binary = SendDlgItemMessage(d->hwnd, 301, CB_GETCURSEL, 0, 0) == 1;
  bool cms = d->work.host == FT_CMS;
  enable_range(d, 302, 307, !binary);
  // Narrows the range just enabled: the column fields also need box 302. The order matters, since
  // the wider call covers the same ids.
  if (!binary) enable_range(d, 303, 306, checked(d, 302));
  if (d->sending) {
    enable(d, 308, !binary);
    enable(d, 309, !binary && checked(d, 308));
  } else {
    enable(d, 310, false);
    if (cms) enable_range(d, 311, 312, false);
  }
  if (cms && d->sending) enable_range(d, 311, 312, !binary);
  enable(d, 320, checked(d, 319));
  if (d->work.send_type == 1 || d->work.send_type == 2) {
    bool for_user = checked(d, 332);
    enable_range(d, 334, 337, !for_user);
  }
}
bool check_opthp(Dlg* d) {
  // The tests do not stop at the first failure, so both boxes can appear in one go. The terminal
  // row alone accepts 0; a number is needed once box 319 is on.
  bool ok = true;
  if (has(d, 319) && checked(d, 319) && number_of(d, 320) == 0) box(d, 40), ok = false;
  if (has(d, 333)) {
    // Send type 2 needs a user name in any case, type 1 only when one of the two user boxes is on.
    bool user_needed = d->work.send_type == 2 || (d->work.send_type == 1 && (checked(d, 331) || checked(d, 332)));
    std::string user = text_of(d, 333);
    while (!user.empty() && user.back() == ' ') user.pop_back();
    if (user_needed && user.empty()) box(d, 41), ok = false;
  }
  return ok;
}

// Expands to the rows pointer and the count, the first two members of Family. It needs the array
// itself, since a pointer would give a wrong count.
#define ROWS(a) a, sizeof a / sizeof a[0]
const Family kFamSysset = {ROWS(kSysset), {4100, 4200, 4300}, 20497, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamSeticms = {ROWS(kSeticms), {4400, 4400, 4400}, 20497, true, nullptr, nullptr, nullptr, nullptr, nullptr,
                            store_link_settings};
const Family kFamSetitso = {ROWS(kSetitso), {4500, 4500, 4500}, 20497, true, nullptr, nullptr, nullptr, nullptr, nullptr,
                            store_link_settings};
const Family kFamSysftq = {ROWS(kSysftq), {4150, 4250, 4250}, 0, true, open_sysftq, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamSystr = {ROWS(kSystr), {4550, 4550, 4550}, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamOpts = {ROWS(kOpts), {3100, 3200, 3300}, 20498, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamOptcics = {ROWS(kOptcics), {3300, 3300, 3300}, 20498, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamOptlink = {ROWS(kOptlink), {3400, 3500, 3500}, 20498, false, open_optlink, nullptr, update_optlink,
                            command_optlink, nullptr, store_optlink};
const Family kFamOpthp = {ROWS(kOpthp), {3450, 3550, 3550}, 0, false, open_opthp, nullptr, update_opthp, command_opthp,
                          check_opthp, nullptr};
const Family kFamHdatacms = {ROWS(kHdatacms), {3600, 3600, 3600}, 20499, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Family kFamHdatatso = {ROWS(kHdatatso), {3700, 3700, 3700}, 20499, false, nullptr, nullptr, update_hdatatso, nullptr,
                             nullptr, nullptr};
const Family kFamHdaticms = {ROWS(kHdaticms), {3900, 3900, 3900}, 20499, false, open_hdaticms, nullptr, nullptr, nullptr,
                             nullptr, nullptr};
const Family kFamHdatitso = {ROWS(kHdatitso), {4000, 4000, 4000}, 20499, false, open_hdatitso, nullptr, nullptr, nullptr,
                             nullptr, nullptr};
const Family kFamHdatxcms = {ROWS(kHdatxcms), {3650, 3650, 3650}, 0, false, nullptr, open_hdatxcms, nullptr, nullptr,
                             check_hdatxcms, store_hdatxcms};
const Family kFamHdatxtso = {ROWS(kHdatxtso), {4050, 4050, 4050}, 0, false, nullptr, open_hdatxtso, update_hdatxtso, nullptr,
                             check_hdatxtso, nullptr};

struct TemplateFamily {
  const char* name;
  const Family* fam;
};
// The names must match those ft_param_template returns, letter for letter; without an entry here
// the dialog does not open.
const TemplateFamily kTemplates[] = {
    {"SYSSET", &kFamSysset},         {"SETICMS", &kFamSeticms},       {"SETITSO", &kFamSetitso},
    {"SYSFTQ", &kFamSysftq},         {"SYSTR", &kFamSystr},           {"OPTS", &kFamOpts},
    {"OPTCICS", &kFamOptcics},       {"OPTCICS_RCV", &kFamOptcics},   {"OPTICMS", &kFamOptlink},
    {"OPTITSO", &kFamOptlink},       {"OPTXCMS_RCV", &kFamOpthp},     {"OPTXCMS_SND", &kFamOpthp},
    {"OPTXCMS_PR", &kFamOpthp},      {"OPTXCMS_PU", &kFamOpthp},      {"OPTXTSO_RCV", &kFamOpthp},
    {"OPTXTSO_SND", &kFamOpthp},     {"OPTXTSO_PR", &kFamOpthp},      {"OPTXTSO_PU", &kFamOpthp},
    {"HDATACMS", &kFamHdatacms},     {"HDATATSO", &kFamHdatatso},     {"HDATICMS", &kFamHdaticms},
    {"HDATITSO", &kFamHdatitso},     {"HDATXCMS_SND", &kFamHdatxcms}, {"HDATXCMS_RCV", &kFamHdatxcms},
    {"HDATXTSO_SND", &kFamHdatxtso}, {"HDATXTSO_RCV", &kFamHdatxtso},
};

const Family* family_of(const char* name) {
  for (const TemplateFamily& t : kTemplates)
    if (std::strcmp(t.name, name) == 0) return t.fam;
  return nullptr;
}

// Carries the two pointers into WM_INITDIALOG through the creation parameter. It lives on the
// caller's stack, which is enough because the dialog is modal.
struct OpenRequest {
  const Family* fam;
  FtParamEnv* env;
};

void set_caption(Dlg* d) {
  const FTPROF& p = d->work;
  std::string t = std::string(qtranr_text(d->fam->caption)) + " - " + ft_method_name(p.method) + " / " +
                  ft_host_name(p.host) + " / " + qtranr_text(20500 + (p.direction ? 1 : 0));
  SetWindowText(d->hwnd, t.c_str());
}

// Works in two passes so that one bad field keeps all of them from being stored. The first pass
// does not stop at a failure, so the user sees a message for each bad row.
bool accept(Dlg* d) {
  bool ok = true;
  for (size_t i = 0; i < d->fam->count; ++i) {
    const Row& r = d->fam->rows[i];
    if (row_applies(d, r) && !check_row(d, r)) ok = false;
  }
  if (d->fam->check && !d->fam->check(d)) ok = false;
  if (!ok) return false;
  for (size_t i = 0; i < d->fam->count; ++i) {
    const Row& r = d->fam->rows[i];
    if (row_applies(d, r)) store_row(d, r);
  }
  // Coming after the rows, the hook has the last word on the values before they are copied to the
  // profile.
  if (d->fam->store) d->fam->store(d);
  *d->env->profile = d->work;
  // Called once the profile holds the new values, so the callback can read them.
  if (d->env->changed) d->env->changed(d->env->ctx);
  return true;
}

int help_context(Dlg* d) {
  // help has three entries, so a host beyond FT_CICS takes the first one instead of reading past
  // the end.
  int host = d->work.host <= FT_CICS ? d->work.host : 0;
  return d->fam->help[host];
}

BOOL param_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer; messages that arrive earlier leave through
  // the null test below.
  Dlg* d = reinterpret_cast<Dlg*>(GetWindowPtr(hwnd, DWL_USER));
  if (msg == WM_INITDIALOG) {
    auto* req = reinterpret_cast<OpenRequest*>(lp);
    d = new Dlg{req->fam, req->env, *req->env->profile, hwnd, req->env->profile->direction == 0, ""};
    // Stored before the controls are filled, because setting an edit's text sends a notification
    // back to this procedure, which needs the pointer.
    SetWindowPtr(hwnd, DWL_USER, (LPARAM)d);
    if (d->fam->open) d->fam->open(d);
    for (size_t i = 0; i < d->fam->count; ++i) fill_row(d, d->fam->rows[i]);
    if (d->fam->shown) d->fam->shown(d);
    if (d->fam->code_pages) open_code_pages(d);
    if (d->fam->caption) set_caption(d);
    if (d->fam->update) d->fam->update(d);
    CENTERPOPUP(hwnd, d->env->main);
    return TRUE;
  }
  if (!d) return FALSE;
  if (msg == WM_NCDESTROY) {
    // Cleared before the delete, so a later message finds null and not a freed object.
    SetWindowPtr(hwnd, DWL_USER, 0);
    delete d;
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  // 16-bit packing of WM_COMMAND: the control id is in wp and the notification code in the high
  // word of lp.
  int id = (int)wp, code = HIWORD(lp);
  switch (id) {
    case IDOK:
      // When a check fails the dialog stays open with what the user typed.
      if (accept(d)) {
        WinHelp(hwnd, "qtran.hlp", HELP_QUIT, 0);
        EndDialog(hwnd, IDOK);
      }
      return TRUE;
    case IDCANCEL:
      WinHelp(hwnd, "qtran.hlp", HELP_QUIT, 0);
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    case 257:
      WinHelp(hwnd, "qtran.hlp", HELP_CONTEXT, (DWORD)help_context(d));
      return TRUE;
  }
  // The code page controls come first, then the family's handler; the radio handling takes what
  // neither has claimed.
  bool handled = d->fam->code_pages && code_page_command(d, id, code);
  if (!handled && d->fam->command) handled = d->fam->command(d, id);
  if (!handled && code == BN_CLICKED) {
    for (size_t i = 0; i < d->fam->count; ++i) {
      const Row& r = d->fam->rows[i];
      if (r.kind == RADIO && id >= r.id && id <= r.last) CheckRadioButton(hwnd, r.id, r.last, id);
    }
  }
  // Runs after edits and selections as well as clicks, so enabling follows the typing.
  if (d->fam->update) d->fam->update(d);
  return TRUE;
}

}  // namespace

// Chooses the template from method, host, direction and command. Null means there is no dialog for
// the combination, and ft_run_param_dialog then returns 0.
const char* ft_param_template(const FTPROF* p, int command) {
  bool send = p->direction == 0;
  bool cms = p->host == FT_CMS, tso = p->host == FT_TSO, cics = p->host == FT_CICS;
  switch (p->method) {
    case FT_INDFILE:
      if (command == FT_CMD_OPTIONS) return cics ? (send ? "OPTCICS" : "OPTCICS_RCV") : "OPTS";
      if (command == FT_CMD_HOST_DATA) return cms ? "HDATACMS" : tso ? "HDATATSO" : nullptr;
      if (command == FT_CMD_SETTINGS) return "SYSSET";
      return nullptr;
    case FT_LINK:
      if (!cms && !tso) return nullptr;
      if (command == FT_CMD_OPTIONS) return cms ? "OPTICMS" : "OPTITSO";
      if (command == FT_CMD_HOST_DATA) return cms ? "HDATICMS" : "HDATITSO";
      if (command == FT_CMD_SETTINGS) return cms ? "SETICMS" : "SETITSO";
      return nullptr;
    case FT_TLVNS: {
      if (!cms && !tso) return command == FT_CMD_SETTINGS ? "SYSFTQ" : nullptr;
      if (command == FT_CMD_OPTIONS) {
        static const char* const cms_names[] = {"OPTXCMS_SND", "OPTXCMS_PR", "OPTXCMS_PU"};
        static const char* const tso_names[] = {"OPTXTSO_SND", "OPTXTSO_PR", "OPTXTSO_PU"};
        if (!send) return cms ? "OPTXCMS_RCV" : "OPTXTSO_RCV";
        // Guards the index into the three-entry name arrays above.
        if (p->send_type > 2) return nullptr;
        return cms ? cms_names[p->send_type] : tso_names[p->send_type];
      }
      if (command == FT_CMD_HOST_DATA)
        return cms ? (send ? "HDATXCMS_SND" : "HDATXCMS_RCV") : (send ? "HDATXTSO_SND" : "HDATXTSO_RCV");
      if (command == FT_CMD_SETTINGS) return "SYSFTQ";
      return nullptr;
    }
    case FT_CICS_DQ:
      return command == FT_CMD_SETTINGS ? "SYSTR" : nullptr;
  }
  return nullptr;
}

// Returns 0 when there is no dialog for the command, -1 when it could not be opened, otherwise
// IDOK or IDCANCEL. With IDOK the profile and the password in env have already been updated.
int ft_run_param_dialog(HINSTANCE res, HWND owner, int command, FtParamEnv* env) {
  const char* name = ft_param_template(env->profile, command);
  if (!name) return 0;
  const Family* fam = family_of(name);
  if (!fam) return 0;
  OpenRequest req{fam, env};
  int r = DialogBoxParam(res, name, owner, param_proc, (LPARAM)&req);
  return r < 0 ? -1 : r;
}
