// Command text and job files of the link transfer engines.
#include "xfer/link/cmdline.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads a link transfer's command text into a LinkCmd and its FTB, and rewrites a job profile as a
// text of the same form. linkcmd_init has to run first, because -1 in a field is how the later
// steps know that nothing was given. linkcmd_parse takes switches, files and host options in that
// order, picks a row of the type tables, and lets that row fill what is still -1. A refusal ends
// the parse: fail stores the message number and its argument, and the number travels up as the
// return value.
const TsoTypeRow kTsoTypes[15] = {
    {"ASM", 80, 3120, 73, 8, false, false, false, 1},
    {"CLIST", 255, 3120, 1, 8, false, false, false, 3},
    {"CNTL", 80, 3120, 73, 8, false, false, false, 1},
    {"COBOL", 80, 3120, 1, 6, false, false, false, 1},
    {"DATA", 80, 3120, 73, 8, false, false, false, 1},
    {"FORTE", 80, 400, 73, 8, false, false, false, 1},
    {"FORTG", 80, 400, 73, 8, false, false, false, 1},
    {"FORTGI", 80, 3120, 73, 8, false, false, false, 1},
    {"FORTH", 80, 3120, 73, 8, false, false, false, 1},
    {"GOFORT", 255, 3120, 1, 8, false, false, false, 3},
    {"PLI", 104, 3120, 1, 8, false, false, false, 3},
    {"PLIF", 80, 400, 73, 8, false, false, false, 1},
    {"TEXT", 255, 3120, 1, 8, false, true, true, 3},
    {"PCBIN", 255, 3120, 0, 0, true, false, true, 3},
    {"VSBASIC", 255, 3120, 1, 5, false, false, false, 3},
};

// A job profile stores its type as an index into this table or kTsoTypes (FTP_ROW), so inserting
// or reordering rows changes what existing profiles mean. The row counts 17 and 15 are also
// written out in the lookup loops and in linkcmd_job_text.
const CmsTypeRow kCmsTypes[17] = {
    {"ASSEMBLE", 80, 73, 8, false, false, true, false, false, 0},
    {"COBOL", 80, 73, 8, false, false, true, false, false, 0},
    {"TESTCOB", 80, 73, 8, false, false, true, false, false, 0},
    {"DATA", 80, 0, 0, false, false, true, false, false, 0},
    {"PCBIN", 512, 0, 0, true, false, false, false, true, 2},
    {"FORTRAN", 80, 73, 8, false, false, true, false, false, 0},
    {"TESTFORT", 80, 73, 8, false, false, true, false, false, 0},
    {"FREEFORT", 81, 0, 0, false, false, true, false, false, 2},
    {"PLIOPT", 80, 73, 8, false, false, true, false, false, 0},
    {"PLI", 80, 73, 8, false, false, true, false, false, 0},
    {"TEXT", 80, 0, 0, true, false, false, false, true, 0},
    {"SCRIPT", 132, 0, 0, false, true, true, false, true, 2},
    {"EXEC", 130, 0, 0, false, false, true, false, false, 2},
    {"LISTING", 121, 0, 0, false, false, true, true, true, 2},
    {"PASCAL", 72, 0, 0, false, false, false, false, true, 2},
    {"VSBASIC", 80, 0, 0, false, false, true, false, false, 0},
    {"VSBDATA", 132, 0, 0, false, false, false, false, false, 2},
};

// Indexed by host language number. linkcmd_table_name falls back to entry 7, "us", for a number
// outside 0 to 25.
const char* const kHostLanguageCodes[26] = {
    "gr", "be", "nb", "cb", "cf", "da", "uk", "us", "fi", "fr", "fr", "gr", "it",
    "po", "no", "ns", "sp", "ss", "sw", "sf", "sg", "sf", "sg", "us", "ne", "ss",
};

namespace {

// linkcmd_job_text leaves out /mp=, /ms= and /md= when the profile holds 2, 2 and 8, relying on
// these defaults to put them back. Change both places together.
const int kTsoUnitPrimary = 2, kTsoUnitSecondary = 2, kTsoDirBlocks = 8;

// Cuts the text at size - 1 characters and still ends it with NUL. Callers compare lengths
// beforehand where a cut value must be refused instead.
void copy(char* dst, const std::string& src, size_t size) {
  std::snprintf(dst, size, "%s", src.c_str());
}

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can be.
std::string upper(std::string s) {
  for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
  return s;
}

// Splits at blanks and tabs with no quoting, so a path containing a blank becomes two words. Runs
// of separators give no empty words, which lets callers read the first character of a word
// unchecked.
std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text;; p++) {
    // The closing NUL counts as a separator too, so the last word is stored before the loop ends.
    if (*p == ' ' || *p == '\t' || *p == 0) {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return out;
}

bool is_switch(const std::string& w) { return !w.empty() && (w[0] == '/' || w[0] == '-'); }

// A decimal number; false when the text is not one (or is out of range).
bool number(const std::string& s, long* out, long lo = 0, long hi = 2147483647L) {
  // Ten characters at most, sign included, keep the sum far inside long long, so the range test
  // below sees the true value.
  if (s.empty() || s.size() > 10) return false;
  size_t i = 0;
  bool neg = s[0] == '-';
  if (neg) i = 1;
  // A lone "-" has no digits and is refused.
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); i++) {
    if (!std::isdigit((unsigned char)s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = (long)v;
  return true;
}

// Returns the message number so that a check can refuse and leave in one statement. Zero means
// success throughout, so msg must not be 0.
int fail(LinkCmd* c, int msg, const std::string& arg = "") {
  c->msg = msg;
  copy(c->msg_arg, arg, sizeof c->msg_arg);
  return msg;
}

// One switch word (possibly several letter switches); `i` is the word's index and may advance
// over the words of "/H=".
int one_switch(LinkCmd* c, const std::vector<std::string>& w, size_t* i, bool job_switches) {
  const std::string& word = w[*i];
  size_t p = 0;
  // One word may chain switches: "/s/d/b" goes round three times, and each round must start at a
  // "/" or "-".
  while (p < word.size()) {
    if (word[p] != '/' && word[p] != '-') return fail(c, 19, word);
    if (p + 1 >= word.size()) return fail(c, 19, word);
    char letter = (char)std::toupper((unsigned char)word[p + 1]);
    std::string rest = word.substr(p + 2);
    // The value is everything after "=" to the end of the word, so a switch with a value must be
    // the last in its word: "/z=80/d" is refused because "80/d" is not a number.
    bool has_value = !rest.empty() && rest[0] == '=';
    std::string value = has_value ? rest.substr(1) : "";
    // Before a job word only /E, /O, /R and /S are accepted.
    if (job_switches && !std::strchr("EORS", letter)) return fail(c, 19, word);
    // Moves past the sign, the letter and len further characters. The continue after it belongs to
    // the while loop, not to the switch.
    auto next_after = [&](size_t len) { p += 2 + len; };
    long n = 0;
    switch (letter) {
      case 'S': c->direction = FTB_SEND; next_after(0); continue;
      case 'R': c->direction = FTB_RECEIVE; next_after(0); continue;
      case 'A': c->binary = 0; next_after(0); continue;
      case 'B': c->binary = 1; next_after(0); continue;
      case 'D': c->replace = true; next_after(0); continue;
      case 'E': c->queue = true; next_after(0); continue;
      case '#': c->notice = true; next_after(0); continue;
      case 'Q': c->quiet = true; next_after(0); continue;
      case 'V': c->verbose = true; next_after(0); continue;
      case 'N': c->nonum = true; next_after(0); continue;
      case 'K':
      case 'U':
      case 'C':
        // /C exists for CMS only. Like /K and /U it needs an explicit + or -, which keeps "off"
        // (0) apart from "not given" (-1).
        if (letter == 'C' && !c->cms) return fail(c, 19, word);
        if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return fail(c, 19, word);
        (letter == 'K' ? c->blocked : letter == 'U' ? c->u_flag : c->c_flag) = rest[0] == '+';
        next_after(1);
        continue;
      // Three forms share the letter: "/t+" and "/t-" set tabs, a bare "/t" turns the timeout off,
      // and "/t4" sets it in steps of 30 seconds. The low four bits of a digit character are its
      // value, so '4' gives 4 * 30 = 120.
      case 'T':
        if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
          c->tabs = rest[0] == '+';
          next_after(1);
        } else if (rest.empty()) {
          c->timeout = 0;
          next_after(0);
        } else {
          c->timeout = (long)((unsigned char)rest[0] & 15) * 30;
          next_after(1);
        }
        continue;
      default: break;
    }
    // Switches with a value take the rest of the word.
    if (!has_value && letter != 'M') return fail(c, 19, word);
    switch (letter) {
      case '%':
        if (!number(value, &n, 0)) return fail(c, 19, word);
        c->filesize = n;
        c->filesize_set = true;
        break;
      case 'F': {
        char v = value.size() == 1 ? (char)std::toupper((unsigned char)value[0]) : 0;
        if (v != 'V' && v != 'F') return fail(c, 19, word);
        c->recfm_letter = v;
        break;
      }
      // The host program text may contain blanks, so it runs over the following words up to one
      // whose second character is H. With "/h=MYPROG FAST /h /s" the text is "MYPROG FAST".
      case 'H': {
        std::string text = value;
        size_t j = *i + 1;
        for (; j < w.size(); j++) {
          if (w[j].size() >= 2 && std::toupper((unsigned char)w[j][1]) == 'H') break;
          text += (text.empty() ? "" : " ") + w[j];
        }
        *i = j < w.size() ? j : w.size() - 1;
        // The first /H= wins; a later one is still read to its end, but its text is dropped.
        if (!c->hcmd_set) {
          if (text.size() >= sizeof c->hcmd) return fail(c, 19, word);
          copy(c->hcmd, text, sizeof c->hcmd);
          c->hcmd_set = true;
        }
        return 0;
      }
      case 'I':
      case 'L':
        if (!number(value, &n, 0, 32760)) return fail(c, 19, word);
        (letter == 'I' ? c->seq_i : c->seq_l) = n;
        break;
      case 'Y':
        if (!number(value, &n, 0, 65535)) return fail(c, 19, word);
        c->timeout = n;
        break;
      case 'Z':
        // This range is wider than what a data set may have. The tighter limits, 32760 for TSO and
        // 32748 for CMS, are applied in the defaults step, which has its own messages.
        if (!number(value, &n, 0, 65535)) return fail(c, 19, word);
        c->lrecl = n;
        break;
      case 'O':
        // -1 and 0 are accepted but count as no window, so owin_set stays false. Giving the switch
        // at all marks the run unattended, which makes cms_defaults refuse instead of asking a
        // question.
        if (!number(value, &n, -1, 65535)) return fail(c, 19, word);
        c->owin = n;
        c->owin_set = n != -1 && n != 0;
        c->unattended = true;
        break;
      // Replaces the short title that linkcmd_parse stored before reading the switches. A title
      // that is too long is cut, not refused.
      case 'P': copy(c->description, upper(value), sizeof c->description); break;
      case 'X':
        // Only the range is checked here. The number has no field in LinkCmd and stays in the text
        // that program_command carries.
        if (!number(value, &n, 0)) return fail(c, 19, word);
        break;
      case 'M': {
        // The allocation switches are for TSO only: a second letter, "=", then the value.
        if (c->cms || rest.size() < 2 || rest[1] != '=') return fail(c, 19, word);
        char m = (char)std::toupper((unsigned char)rest[0]);
        value = rest.substr(2);
        std::string v = upper(value);
        switch (m) {
          case 'B': if (!number(v, &n, 0, 65535)) return fail(c, 19, word); c->blksize = n; break;
          case 'P': if (!number(v, &n, 0, 65535)) return fail(c, 19, word); c->primary = n; break;
          case 'S': if (!number(v, &n, 0, 65535)) return fail(c, 19, word); c->secondary = n; break;
          case 'D': if (!number(v, &n, 0, 65535)) return fail(c, 19, word); c->dirblocks = n; break;
          case 'U':
            if (v == "T") c->unit = 0;
            else if (v == "A" || v == "B") c->unit = 1;
            else if (v == "C") c->unit = 2;
            else return fail(c, 19, word);
            break;
          case 'V':
            if (v.size() > 6) return fail(c, 19, word);
            copy(c->volume, v, sizeof c->volume);
            c->volume_set = true;
            break;
          case 'X':
            if (v.size() > 8) return fail(c, 19, word);
            copy(c->prefix, v, sizeof c->prefix);
            c->prefix_set = true;
            break;
          case 'I':
            if (v != "S" && v != "O") return fail(c, 19, word);
            c->disposition = v[0];
            break;
          default: return fail(c, 19, word);
        }
        break;
      }
      default: return fail(c, 19, word);
    }
    // A switch with a value has used up the word, so there is nothing left to loop over.
    return 0;
  }
  return 0;
}

bool contains(const std::string& w, const char* s) { return w.find(s) != std::string::npos; }

// Searches for the keywords anywhere in the word, so a joined form such as "BINARY,TABS" counts as
// keywords and is not taken for a type name.
bool keyword_word(const std::string& w) {
  static const char* const kWords[] = {"NONUM", "DELETE", "BINARY", "TABS", "ASIS", "CAPS"};
  for (const char* k : kWords)
    if (contains(w, k)) return true;
  return false;
}

// Reads the words after the host file. X(...) and T(...) are acted on here and kept out of the
// field; other words are added to it as typed and also scanned for settings the PC side needs.
// Settings found here override those from switches, since the switches were read earlier.
int host_options(LinkCmd* c, const std::vector<std::string>& opts, std::string* field, std::string* type_word) {
  for (size_t k = 0; k < opts.size(); k++) {
    std::string w = upper(opts[k]);
    if (w.rfind("X(", 0) == 0 || w.rfind("T(", 0) == 0) {
      size_t close = w.find(')');
      // A missing ")" is tolerated: the name or number then runs to the end of the word.
      std::string inner = w.substr(2, close == std::string::npos ? std::string::npos : close - 2);
      if (w[0] == 'X') {
        if (inner.empty() || inner.size() > 8) return fail(c, 79, w);
        copy(c->xtable, inner, sizeof c->xtable);
        c->xtable_set = true;
      } else {
        long n;
        if (!number(inner, &n, 0, 2000)) return fail(c, 19, w);
        // Counted in units of 30 seconds, so T(4) gives 120, the same as "/t4".
        c->timeout = n * 30;
      }
      continue;
    }
    *field += " " + opts[k];
    // These tests are independent, so one word can set several options. CAPS is tested after ASIS
    // and wins when a word holds both.
    if (contains(w, "NONUM")) c->nonum = true;
    if (contains(w, "DELETE")) c->replace = true;
    if (contains(w, "BINARY")) c->binary = 1;
    if (contains(w, "TABS")) c->tabs = 1;
    if (contains(w, "ASIS")) c->asis = 1;
    if (contains(w, "CAPS")) c->asis = 0;
    // A code page outside this list leaves pc_cp at 0, and linkcmd_table_name then uses its
    // caller's code page. The word stays in the host file field either way.
    static const int kPc[] = {437, 850, 860, 863, 865};
    for (int cp : kPc)
      if (contains(w, ("P(" + std::to_string(cp) + ")").c_str())) c->pc_cp = cp;
    static const int kHost[] = {37, 273, 277, 278, 280, 284, 285, 297, 500};
    for (int cp : kHost) {
      char a[16], b[16];
      // Code page 37 is accepted as both H(037) and H(37); for the three-digit numbers the two
      // forms are the same.
      std::snprintf(a, sizeof a, "H(%03d)", cp);
      std::snprintf(b, sizeof b, "H(%d)", cp);
      if (contains(w, a) || contains(w, b)) c->host_cp = cp;
    }
    // k counts X(...) and T(...) words as well, so a type name placed after one of them is not
    // recognised. linkcmd_job_text therefore writes the type name before its P(, H( and X( words.
    if (k == 0 && !keyword_word(w) && w.find('(') == std::string::npos) {
      // The first option word names the type; "A,B" names two.
      if (w.find(',') != std::string::npos) return fail(c, 10, w);
      *type_word = w;
    }
  }
  return 0;
}

// Without a type word, the type is the last qualifier of the data set name.
// "'USER.SRC.COBOL(PROG)'" loses the opening quote, is cut at "(" and yields COBOL; a name without
// dots is used whole. The match is exact, which works because both sources are already
// upper-cased.
int tso_type(LinkCmd* c, const std::string& type_word) {
  std::string t = type_word;
  if (t.empty()) {
    std::string n = c->dsname;
    if (!n.empty() && n[0] == '\'') n = n.substr(1);
    size_t cut = n.find_first_of("'(");
    if (cut != std::string::npos) n = n.substr(0, cut);
    if (!n.empty() && n.back() == '.') return fail(c, 25, c->dsname);
    size_t dot = n.rfind('.');
    t = dot == std::string::npos ? n : n.substr(dot + 1);
  }
  for (int i = 0; i < 15; i++)
    if (t == kTsoTypes[i].name) return c->row = i, 0;
  return fail(c, 18, t);
}

// The characters of the whole file id are checked even when a type word overrides the file type.
// The blanks that join the three parts are in the permitted set for that reason.
int cms_type(LinkCmd* c, const std::string& type_word) {
  std::string id = std::string(c->cms_name) + " " + c->cms_type + " " + c->cms_mode;
  for (char ch : id)
    if (!std::isalnum((unsigned char)ch) && !std::strchr("$#@: -_", ch)) return fail(c, 52, id);
  std::string t = type_word.empty() ? std::string(c->cms_type) : type_word;
  if (t.empty()) return fail(c, 9, id);
  for (int i = 0; i < 17; i++)
    if (t == kCmsTypes[i].name) return c->row = i, 0;
  return fail(c, 18, t);
}

// The codes are 0 F, 1 FB, 2 V, 3 VB, so blocking and the letter can be changed separately.
// Starting from VB (3), /k- gives 2 and /f=f then gives 0. A setting that was not given leaves its
// half of the row's format alone.
void apply_recfm(LinkCmd* c, int row_recfm) {
  int r = row_recfm;
  if (c->blocked == 1) r = r == 0 ? 1 : r == 2 ? 3 : r;
  if (c->blocked == 0) r = r == 1 ? 0 : r == 3 ? 2 : r;
  if (c->recfm_letter == 'V') r = r == 0 ? 2 : r == 1 ? 3 : r;
  if (c->recfm_letter == 'F') r = r == 2 ? 0 : r == 3 ? 1 : r;
  c->recfm = r;
}

// Fills what is still -1 from the row, then checks. An explicit 0 is not replaced, so "/z=0"
// reaches the range test and is refused with 32.
int tso_defaults(LinkCmd* c) {
  const TsoTypeRow& row = kTsoTypes[c->row];
  if (c->binary < 0) c->binary = row.binary;
  if (c->lrecl < 0) c->lrecl = row.lrecl;
  if (c->lrecl < 1 || c->lrecl > 32760) return fail(c, 32);
  if (c->blksize < 0) c->blksize = row.blksize;
  if (c->blksize < 1 || c->blksize > 32760) return fail(c, 20);
  if (c->primary < 0) c->primary = kTsoUnitPrimary;
  if (c->primary <= 0) return fail(c, 30);
  if (c->secondary < 0) c->secondary = kTsoUnitSecondary;
  if (c->secondary <= 0) return fail(c, 34);
  if (c->dirblocks < 0) c->dirblocks = kTsoDirBlocks;
  // A member can only live in a data set with a directory, so zero directory blocks is refused
  // here.
  if (c->member && c->dirblocks == 0) return fail(c, 23);
  if (c->unit < 0) c->unit = 0;
  // Must come before the block size tests, which depend on the final format. Variable formats need
  // four bytes beyond the record: with lrecl 255 the smallest block is 259, while fixed formats
  // accept a block equal to the record.
  apply_recfm(c, row.recfm);
  if (c->recfm >= 2 && c->blksize < c->lrecl + 4) return fail(c, 31);
  if (c->recfm < 2 && c->blksize < c->lrecl) return fail(c, 33);
  if (c->u_flag < 0) c->u_flag = 0;
  if (c->tabs < 0) c->tabs = row.tabs;
  if (c->asis < 0) c->asis = row.asis;
  // Has to precede the two row defaults: they replace only negative values, so these zeros
  // survive. It also overrides an explicit /i= or /l=.
  if (c->nonum) c->seq_i = c->seq_l = 0;
  if (c->seq_i < 0) c->seq_i = row.seq_i;
  if (c->seq_l < 0) c->seq_l = row.seq_l;
  // The sequence field must end inside the record. Column 73 with length 8 ends at column 80, so
  // 73 + 8 = 81 just passes for lrecl 80, and lrecl 72 is refused.
  if (c->lrecl + 1 < c->seq_i + c->seq_l) return fail(c, 11);
  return 0;
}

// The CMS counterpart of tso_defaults. It has no block size or space values, and it can stop to
// ask the user a question.
int cms_defaults(LinkCmd* c) {
  const CmsTypeRow& row = kCmsTypes[c->row];
  if (c->binary < 0) c->binary = row.binary;
  if (c->lrecl < 0) c->lrecl = row.lrecl;
  if (c->lrecl < 1 || c->lrecl > 32748) return fail(c, 14);
  if (c->nonum) c->seq_i = c->seq_l = 0;
  if (c->seq_i < 0) c->seq_i = row.seq_i;
  if (c->seq_l < 0) c->seq_l = row.seq_l;
  if (c->lrecl + 1 < c->seq_i + c->seq_l) return fail(c, 11);
  if (c->tabs < 0) c->tabs = row.tabs;
  apply_recfm(c, row.recfm);
  if (c->u_flag < 0) c->u_flag = row.u;
  if (c->c_flag < 0) c->c_flag = row.c;
  if (c->asis < 0) c->asis = row.asis;
  // A binary transfer must not touch sequence columns or change case. "/b" on a COBOL file meets
  // this test because the row brings columns 73 and 8; PCBIN does not, since its row has no
  // sequence field and keeps case.
  if (c->binary && (c->seq_i || c->seq_l || !c->asis)) {
    if (c->unattended || c->quiet) return fail(c, 85);
    // 6 and 7 are the Windows values IDYES and IDNO. Without a callback the answer is no, which
    // ends in message 2; yes drops the sequence field and keeps the case.
    int answer = c->ask ? c->ask(c->ask_ctx, 1) : 7;
    if (answer != 6) {
      c->msg = 0;
      return fail(c, 2);
    }
    c->seq_i = c->seq_l = 0;
    c->asis = 1;
  }
  return 0;
}

// "L:name": the session letter prefix.
std::string take_session(LinkCmd* c, const std::string& w) {
  // "B:USER.DATA" selects session B and returns "USER.DATA". A bare "B:" returns an empty name,
  // which the callers refuse. Without a prefix the session stays as linkcmd_init set it.
  if (w.size() >= 2 && w[1] == ':' && std::isalpha((unsigned char)w[0])) {
    c->session = (char)std::toupper((unsigned char)w[0]);
    return w.substr(2);
  }
  return w;
}

}  // namespace

// Clears the whole record, the ask callback included, so a caller must set ask and ask_ctx
// afterwards. The -1 fields are those whose 0 is a real setting.
void linkcmd_init(LinkCmd* c, bool cms) {
  std::memset(c, 0, sizeof *c);
  c->cms = cms;
  c->binary = c->blocked = c->tabs = c->u_flag = c->c_flag = c->asis = c->unit = -1;
  c->seq_i = c->seq_l = c->lrecl = c->blksize = c->primary = c->secondary = c->dirblocks = -1;
  // linkcmd_job_text writes no /y= for a timeout of 60 and counts on this default.
  c->timeout = 60;
  c->session = 'A';
  c->row = -1;
}

int linkcmd_parse_job_switches(LinkCmd* c, const char* text) {
  std::vector<std::string> w = words_of(text);
  // Stops at the first word that is not a switch, which leaves the job word to the caller.
  for (size_t i = 0; i < w.size() && is_switch(w[i]); i++)
    if (int m = one_switch(c, w, &i, true)) return m;
  return 0;
}

int linkcmd_parse(LinkCmd* c, const char* text, const char* short_title) {
  const char* program = c->cms ? "QMCMS" : "QMTSO";
  // 310 characters plus the six of "QMTSO " or "QMCMS " stay below the 320 bytes of
  // program_command.
  if (std::strlen(text) > LINK_TEXT_MAX) return fail(c, 76);
  copy(c->description, short_title ? short_title : "", sizeof c->description);
  std::vector<std::string> w = words_of(text);
  size_t i = 0;
  for (; i < w.size() && is_switch(w[i]); i++)
    if (int m = one_switch(c, w, &i, false)) return m;
  // The direction has no default: the text must hold /S or /R.
  if (!c->direction) return fail(c, 16);
  if (!c->hcmd_set) {
    // An environment variable named after the program can replace the host command; an empty one
    // counts as not set.
    const char* env = std::getenv(program);
    copy(c->hcmd, env && *env ? env : program, sizeof c->hcmd);
  }
  std::string hc = c->hcmd;
  // Rebuilds the switches for the host program in a fixed order, so "/s /d" becomes "QMTSO /D /S".
  // This happens before the option words are read, so a DELETE or NONUM given there reaches the
  // host through the host file field and not as a switch.
  struct Given {
    bool on;
    const char* text;
  } given[] = {{c->notice, " /#"}, {c->binary == 1, " /B"}, {c->replace, " /D"}, {c->queue, " /E"},
               {c->nonum, " /N"}, {c->quiet, " /Q"}, {c->direction == FTB_RECEIVE, " /R"},
               {c->direction == FTB_SEND, " /S"}};
  for (const Given& g : given)
    if (g.on) hc += g.text;
  if (hc.size() >= sizeof c->ftb.host_command) return fail(c, 76);

  if (i >= w.size()) return fail(c, 13);
  std::string pc = w[i++];
  if (pc.size() >= sizeof c->pc_file) return fail(c, 53, pc);
  copy(c->pc_file, pc, sizeof c->pc_file);

  // Keeps the host file as typed, session letter and case included, for the FTB; the upper-cased
  // parts go to LinkCmd.
  std::string typed;
  if (!c->cms) {
    if (i >= w.size()) return fail(c, 29);
    typed = w[i];
    std::string name = upper(take_session(c, w[i++]));
    if (name.empty()) return fail(c, 29);
    if (name[0] == '\'') {
      if (name.size() < 2 || name.find('\'', 1) == std::string::npos) return fail(c, 24, name);
    }
    if (name.size() >= sizeof c->dsname) return fail(c, 22, name);
    size_t open = name.find('(');
    // Needs a ")" after the "(" to count as a member; tso_defaults then insists on directory
    // blocks.
    c->member = open != std::string::npos && name.find(')', open) != std::string::npos;
    copy(c->dsname, name, sizeof c->dsname);
  } else {
    if (i >= w.size()) return fail(c, 12);
    typed = w[i];
    std::string name = upper(take_session(c, w[i++]));
    if (name.empty() || name.size() > 8) return fail(c, name.empty() ? 12 : 52, name);
    if (i >= w.size()) return fail(c, 64);
    typed += " " + w[i];
    std::string type = upper(w[i++]);
    if (type.size() > 8) return fail(c, 52, type);
    std::string mode = "A1";
    // The third word is a file mode only if it is one letter, or a letter and a digit, such as "B"
    // or "B1". A longer word is the first option, and the mode becomes A1.
    if (i < w.size() && w[i].size() <= 2 && std::isalpha((unsigned char)w[i][0]) &&
        (w[i].size() == 1 || std::isdigit((unsigned char)w[i][1]))) {
      typed += " " + w[i];
      mode = upper(w[i++]);
    }
    copy(c->cms_name, name, sizeof c->cms_name);
    copy(c->cms_type, type, sizeof c->cms_type);
    copy(c->cms_mode, mode, sizeof c->cms_mode);
  }
  std::vector<std::string> opts(w.begin() + (long)i, w.end());
  std::string field = typed, type_word;
  // The order is fixed: the options may name the type, the type picks the row, and the defaults
  // read that row.
  if (int m = host_options(c, opts, &field, &type_word)) return m;
  if (int m = c->cms ? cms_type(c, type_word) : tso_type(c, type_word)) return m;
  if (int m = c->cms ? cms_defaults(c) : tso_defaults(c)) return m;
  // X( names a translate table and H( picks one by code page, so the two together contradict each
  // other.
  if (c->xtable_set && c->host_cp) return fail(c, 80);

  FTB& f = c->ftb;
  // Starts from zeros, so the queue link and log_state are 0. The block's pc_file stays empty
  // here; the name as typed is in the LinkCmd.
  std::memset(&f, 0, sizeof f);
  f.session[0] = c->session;
  copy(f.description, c->description, sizeof f.description);
  copy(f.host_command, hc, sizeof f.host_command);
  copy(f.host_file, field, sizeof f.host_file);
  f.direction = c->direction;
  std::string prog = std::string(program) + " " + text;
  if (prog.size() >= sizeof f.program_command) return fail(c, 76);
  copy(f.program_command, prog, sizeof f.program_command);
  return 0;
}

// A quoted name is already complete, so the prefix goes only before unquoted ones: with prefix
// USER, "A.DATA" becomes "USER.A.DATA", while "'SYS.A.DATA'" becomes "SYS.A.DATA".
void linkcmd_dataset(const LinkCmd* c, char* out, int size) {
  std::string n = c->dsname;
  if (!n.empty() && n[0] == '\'') {
    size_t close = n.find('\'', 1);
    n = n.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (c->prefix[0]) {
    n = std::string(c->prefix) + "." + n;
  }
  copy(out, n, (size_t)size);
}

void linkcmd_table_name(const LinkCmd* c, int lang, bool code_page_mode, WORD lang_cp, int pc_cp, char* out,
                        int size) {
  int pc = c->pc_cp ? c->pc_cp : pc_cp;
  // An H( option comes first, then an X( name, then the language's code page in code page mode,
  // and last the language letters. Host 37 with PC 850 gives "xltb037_850"; X(ABC) with PC 437
  // gives "noABC_437".
  if (c->host_cp || (!c->xtable_set && code_page_mode)) {
    int host = c->host_cp ? c->host_cp : lang_cp;
    std::snprintf(out, (size_t)size, "xltb%03d_%d", host, pc);
  } else {
    const char* name = c->xtable_set ? c->xtable : kHostLanguageCodes[lang >= 0 && lang < 26 ? lang : 7];
    std::snprintf(out, (size_t)size, "no%s_%d", name, pc);
  }
}

// ---- job files ----------------------------------------------------------------------------------
namespace {

// Reads a little-endian signed word byte by byte, so odd offsets are fine. Stored values above
// 32767 come out negative, which is why several uses below turn them into 0.
int pw(const unsigned char* p, int off) { return (short)(p[off] | (p[off + 1] << 8)); }

// A text field of the profile, cut at its size when its NUL is missing.
std::string ptext(const unsigned char* p, int off, int size) {
  const char* s = reinterpret_cast<const char*>(p + off);
  return std::string(s, strnlen(s, (size_t)size));
}

// Control characters are refused along with blanks and tabs. An empty field passes, since it adds
// nothing to the text.
bool one_word(const std::string& s) {
  for (char ch : s)
    if (ch == ' ' || ch == '\t' || (unsigned char)ch < 0x20) return false;
  return true;
}

int word_count(const std::string& s) { return (int)words_of(s.c_str()).size(); }

}  // namespace

// Only the first two commas separate; further ones stay in the host file part. A missing part
// comes back as an empty string, which makes linkcmd_job_text use the profile's own file.
void linkcmd_job_word(const char* word, char* name, int name_size, char* pc, int pc_size, char* host,
                      int host_size) {
  std::string w = word;
  size_t c1 = w.find(',');
  size_t c2 = c1 == std::string::npos ? std::string::npos : w.find(',', c1 + 1);
  copy(name, w.substr(0, c1), (size_t)name_size);
  copy(pc, c1 == std::string::npos ? "" : w.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
       (size_t)pc_size);
  copy(host, c2 == std::string::npos ? "" : w.substr(c2 + 1), (size_t)host_size);
}

int linkcmd_job_text(LinkCmd* c, const unsigned char* p, int size, const char* job_name, const char* pc_file,
                     const char* host_file, const char* lang_table, char* out, int out_size) {
  // The size is tested first because the reads below use fixed offsets up to the end of the 912
  // bytes.
  if (size < FTPROF_SIZE || std::memcmp(p, "qtran", 5) != 0) return fail(c, 72);
  if (pw(p, FTP_VERSION) != 14) return fail(c, 84);
  if (pw(p, FTP_METHOD) != FTP_LINK_METHOD) return fail(c, 58);
  int host = pw(p, FTP_HOST);
  // Tells whether the profile was made for this engine's host. If not, its row and the settings
  // tied to it are left out, and linkcmd_parse finds the type from the host file name.
  bool own = c->cms ? host == FTP_HOST_CMS : host == FTP_HOST_TSO;
  int row = pw(p, FTP_ROW);
  if (own && (row < 0 || row >= (c->cms ? 17 : 15))) return fail(c, 72, "type row");
  char session = (char)std::toupper(p[FTP_SESSION]);
  if (session < 'A' || session > 'Z') return fail(c, 78);
  bool text = pw(p, FTP_TEXT) != 0;

  // Fields that become single words of the command text must be single words: a blank in
  // them would add switches the user never gave.
  struct Field {
    int off, size;
    const char* name;
  } singles[] = {{FTP_VOLUME, 7, "volume"}, {FTP_MX, 16, "prefix"}, {FTP_PC_DIR, 80, "PC directory"},
                 {FTP_PC_FILE, 13, "PC file"}, {FTP_CMS_MODE, 3, "CMS mode"}};
  for (const Field& f : singles)
    if (!one_word(ptext(p, f.off, f.size))) return fail(c, 72, f.name);

  // From here the text grows in the order linkcmd_parse reads it: switches, PC file, host file,
  // type name, options.
  std::string s = pw(p, FTP_DIRECTION) ? "/r " : "/s ";
  if (c->queue) s += "/e ";
  if (c->owin_set || c->unattended) s += "/o=" + std::to_string(c->owin) + " ";
  if (pw(p, FTP_Q)) s += "/q ";
  if (pw(p, FTP_HASH)) s += "/# ";
  std::string prog = ptext(p, host == FTP_HOST_CMS ? FTP_CMS_PROGRAM : FTP_TSO_PROGRAM, 65);
  if (!prog.empty()) {
    if (prog.find('/') != std::string::npos) return fail(c, 72, "host program");
    // The closing " /h " is needed because the program text may contain blanks; without it the
    // switches that follow would be read as part of it.
    s += "/h=" + prog + " /h ";
  }
  int timeout = pw(p, FTP_TIMEOUT), x = pw(p, FTP_X);
  if (timeout != 60) s += "/y=" + std::to_string(timeout < 0 ? 0 : timeout) + " ";
  if (x != 50) s += "/x=" + std::to_string(x < 0 ? 0 : x) + " ";
  s += "/p=" + upper(job_name) + " ";
  std::string type_name;
  if (own) {
    bool row_binary = c->cms ? kCmsTypes[row].binary : kTsoTypes[row].binary;
    int row_i = c->cms ? kCmsTypes[row].seq_i : kTsoTypes[row].seq_i;
    int row_l = c->cms ? kCmsTypes[row].seq_l : kTsoTypes[row].seq_l;
    bool row_tabs = c->cms ? kCmsTypes[row].tabs : kTsoTypes[row].tabs;
    bool row_u = c->cms ? kCmsTypes[row].u : false;
    bool row_asis = c->cms ? kCmsTypes[row].asis : kTsoTypes[row].asis;
    int row_recfm = c->cms ? kCmsTypes[row].recfm : kTsoTypes[row].recfm;
    int row_lrecl = c->cms ? kCmsTypes[row].lrecl : kTsoTypes[row].lrecl;
    type_name = c->cms ? kCmsTypes[row].name : kTsoTypes[row].name;
    // Writes a switch only where the profile differs from the row, as linkcmd_parse fills in the
    // row's value again once it sees the type name.
    auto flag = [&](const char* sw, bool prof, bool rowv) {
      if (prof != rowv) s += std::string(sw) + (prof ? "+ " : "- ");
    };
    if (text) {
      int pi = pw(p, FTP_SEQ_COL), pl = pw(p, FTP_SEQ_LEN);
      // A row with a sequence field and a profile without one is written as /n, which clears both
      // column and length.
      if (row_i && pi == 0) s += "/n ";
      else {
        if (pi != row_i) s += "/i=" + std::to_string(pi < 0 ? 0 : pi) + " ";
        if (pl != row_l) s += "/l=" + std::to_string(pl < 0 ? 0 : pl) + " ";
      }
      flag("/t", pw(p, FTP_TABS) != 0, row_tabs);
      flag("/u", pw(p, FTP_U) != 0, row_u);
      if (c->cms) flag("/c", pw(p, FTP_C) != 0, kCmsTypes[row].c);
    }
    int lrecl = pw(p, FTP_LRECL);
    if (lrecl != row_lrecl) s += "/z=" + std::to_string(lrecl < 0 ? 0 : lrecl) + " ";
    if (!c->cms) {
      const TsoTypeRow& r = kTsoTypes[row];
      auto num = [&](const char* sw, int v, int rv) {
        if (v != rv) s += std::string(sw) + std::to_string(v < 0 ? 0 : v) + " ";
      };
      num("/mb=", pw(p, FTP_BLKSIZE), r.blksize);
      num("/mp=", pw(p, FTP_PRIMARY), 2);
      num("/ms=", pw(p, FTP_SECONDARY), 2);
      num("/md=", pw(p, FTP_DIRBLOCKS), 8);
      std::string vol = ptext(p, FTP_VOLUME, 7);
      if (!vol.empty()) s += "/mv=" + vol + " ";
      int unit = pw(p, FTP_UNIT);
      // Other unit values write nothing, and tso_defaults then chooses tracks.
      if (unit == 213) s += "/mu=a ";
      else if (unit == 215) s += "/mu=c ";
      std::string mx = ptext(p, FTP_MX, 16);
      if (!mx.empty()) s += "/mx=" + mx + " ";
      s += pw(p, FTP_MI) == 207 ? "/mi=s " : "/mi=o ";
    }
    if (row_binary && text) s += "/a ";
    // /n here and ASIS further down clear the sequence field and keep the case, so cms_defaults
    // has no conflict to ask about.
    if (!row_binary && !text) s += "/b /n ";
    int recfm = pw(p, FTP_RECFM);
    bool row_v = row_recfm >= 2;
    if (recfm == 202 && !row_v) s += "/f=v ";
    if (recfm == 201 && row_v) s += "/f=f ";
    if (!c->cms) {
      // Formats 1 and 3 are the blocked ones. /k is written only when it would change the row's
      // blocking.
      bool row_blocked = row_recfm == 1 || row_recfm == 3;
      int keep = pw(p, FTP_KEEP);
      if (keep == 208 && row_blocked) s += "/k- ";
      if (keep == 207 && !row_blocked) s += "/k+ ";
    }
    if (text) {
      bool asis = pw(p, FTP_KEEP_CASE) != 0;
      // Case has no switch of its own, so it travels as an option word after the type, as in
      // "COBOL ASIS".
      if (asis != row_asis) type_name += asis ? " ASIS" : " CAPS";
    } else if (!row_binary) {
      type_name += " ASIS";
    }
  }
  if (pw(p, FTP_D)) s += "/d ";
  // A PC file from the job word replaces the profile's directory and name together.
  if (pc_file && *pc_file) {
    s += std::string(pc_file) + " ";
  } else {
    std::string d = ptext(p, FTP_PC_DIR, 80), f = ptext(p, FTP_PC_FILE, 13);
    // The profile names a file in its directory; a name with a path of its own would leave it.
    if (f.empty() || f.find_first_of("\\/:") != std::string::npos || f.find("..") != std::string::npos ||
        f.find_first_of("*?") != std::string::npos)
      return fail(c, 13, f);
    if (!d.empty() && d.back() != '\\') d += '\\';
    s += d + f + " ";
  }
  std::string hf = host_file ? host_file : "";
  if (hf.empty()) {
    hf = ptext(p, FTP_HOST_FILE, 57);
    if (hf.empty()) return fail(c, 64);
    hf = std::string(1, session) + ":" + hf;
  } else if (!(hf.size() >= 2 && hf[1] == ':')) {
    // Adds the profile's session only when the given name has no "X:" prefix, so a letter typed in
    // the job word wins.
    hf = std::string(1, session) + ":" + hf;
  }
  if (host == FTP_HOST_CMS) {
    // A CMS file needs a name and a type. With just these two the profile's mode is added; a third
    // word is kept as given.
    int n = word_count(hf);
    if (n < 2) return fail(c, 64);
    if (n < 3) hf += " " + ptext(p, FTP_CMS_MODE, 3);
  }
  s += hf + " ";
  if (own) s += type_name;
  if (text) {
    s += " P(" + std::to_string(pw(p, FTP_PC_CP)) + ") ";
    // Writes X( or H( but never both, since linkcmd_parse refuses the pair with 80.
    if (!pw(p, FTP_CP_MODE)) {
      if (lang_table && *lang_table) s += "X(" + std::string(lang_table) + ") ";
    } else if (pw(p, FTP_HOST_CP)) {
      s += "H(" + std::to_string(pw(p, FTP_HOST_CP)) + ") ";
    }
  }
  // The text must leave room for its NUL; one that does not fit is refused, not cut.
  if ((int)s.size() >= out_size) return fail(c, 76);
  copy(out, s, (size_t)out_size);
  return 0;
}
