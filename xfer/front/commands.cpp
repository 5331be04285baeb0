// The command texts of the four transfer methods, built from the profile into a bounded buffer.
// Every value taken from a field is checked first so that it stays inside its own piece: a
// blank, a word that starts a switch or a parenthesis inside a bracketed value would otherwise
// give the started program options the user never chose.
#include <cstring>
#include <string>

#include "xfer/front/qtran.h"

namespace {

// Turns a profile and the input of one run into the option text for one of four transfer programs,
// and has helpers that name the program and fit the text into a fixed block. ft_build_command
// picks a builder by method; a builder resets the FtCmd, checks fields, appends pieces through Out
// and ends with finish. The status in FtCmd is the shared error state: the first failure sticks,
// later pieces are dropped and the text comes back empty, so builders carry on after a bad field.
// Many options appear only where the profile differs from a default or from its file type row.
struct Out {
  FtCmd* cmd;
  size_t len = 0;
  // Appends a piece whole or not at all. The test is >= so that one position stays free for the
  // terminator: with a limit of 10, nine characters fit and a tenth sets FTCMD_TOO_LONG. The text
  // is terminated again after each piece.
  void add(std::string_view s) {
    if (cmd->status != FTCMD_OK) return;
    if (len + s.size() >= FT_CMD_BUFFER) {
      cmd->status = FTCMD_TOO_LONG;
      return;
    }
    std::memcpy(cmd->text + len, s.data(), s.size());
    len += s.size();
    cmd->text[len] = 0;
  }
  void num(long v) { add(std::to_string(v)); }
  bool ends_with(char ch) const { return len > 0 && cmd->text[len - 1] == ch; }
  // Records the label of the first failing field only, so the order of the checks decides what is
  // reported. The pointer itself is kept, so it must outlive the command; the callers pass string
  // literals.
  void bad(const char* field) {
    if (cmd->status == FTCMD_OK) {
      cmd->status = FTCMD_BAD_FIELD;
      cmd->field = field;
    }
  }
};

// Must run before the first add or bad, because both look at the status that is set here.
void start(FtCmd* c) {
  c->text[0] = 0;
  c->status = FTCMD_OK;
  c->field = nullptr;
}
// Drops a half-built text after a failure, so that a caller who overlooks the status finds an
// empty string and not a truncated command.
void finish(Out& o) {
  if (o.cmd->status != FTCMD_OK) o.cmd->text[0] = 0;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and accented
// letters would count as control characters. A tab is below 0x20 and is refused as well.
bool has_control(std::string_view s) {
  for (char ch : s)
    if ((unsigned char)ch < 0x20) return true;
  return false;
}
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool switch_start(char ch) { return ch == '/' || ch == '-'; }

// One word that cannot be taken for a switch.
bool plain_word(std::string_view s) {
  if (has_control(s)) return false;
  for (char ch : s)
    if (is_blank(ch)) return false;
  // Only the first character can start a switch, so "A-B" passes and "-B" does not. Empty text
  // passes too; a caller that needs a value has to test for that itself.
  return s.empty() || !switch_start(s[0]);
}
// A value glued to a switch ("/h=name"): no blank may end it early.
bool glued_value(std::string_view s) {
  // A leading '/' or '-' is allowed here because the value stands directly behind the '=' of its
  // switch and cannot begin a word.
  if (has_control(s)) return false;
  for (char ch : s)
    if (is_blank(ch)) return false;
  return true;
}
// Blank-separated words none of which starts a switch.
bool plain_words(std::string_view s) {
  // word_start is true at the beginning and after each blank. "MY FILE-1" passes, while "MY -FILE"
  // fails at the '-' because a blank came just before it.
  if (has_control(s)) return false;
  bool word_start = true;
  for (char ch : s) {
    if (word_start && switch_start(ch)) return false;
    word_start = is_blank(ch);
  }
  return true;
}
// A value inside "KEY(...)".
bool bracket_value(std::string_view s) {
  // A ')' in the value would close the keyword early and turn the rest into further options. Empty
  // text passes.
  return glued_value(s) && s.find_first_of("()") == std::string_view::npos;
}
// A TSO data set name, optionally with one member in parentheses at its end.
bool dataset_name(std::string_view s) {
  // "MY.PDS(MEM)" has its '(' at 6 and its ')' at 10, the last of 11 characters, and passes.
  // "A(B)C" fails because text follows the ')', "(MEM)" because no name comes before the '(', and
  // "A(B" because find returns npos. An empty name passes.
  if (!plain_word(s)) return false;
  size_t open = s.find('(');
  if (open == std::string_view::npos) return s.find(')') == std::string_view::npos;
  size_t close = s.find(')', open);
  return close == s.size() - 1 && s.find('(', open + 1) == std::string_view::npos && open > 0;
}
// Looks only for a '(' with a ')' somewhere after it; the stricter form is checked by
// dataset_name, which the IND$FILE builder runs on the same TSO name first.
bool is_member_name(std::string_view s) {
  size_t open = s.find('(');
  return open != std::string_view::npos && s.find(')', open) != std::string_view::npos;
}

// Counts on the step from blank to non-blank, so repeated or leading blanks add nothing: "
// PROFILE   EXEC" gives 2. The builders use this to see whether a CMS name already carries its
// file mode.
int word_count(std::string_view s) {
  int n = 0;
  bool in = false;
  for (char ch : s) {
    if (is_blank(ch)) in = false;
    else if (!in) in = true, ++n;
  }
  return n;
}

bool session_ok(char s) { return s >= 'A' && s <= 'Z'; }
std::string session_text(const FTPROF* p) { return std::string(1, p->session); }
// Profile words are stored unsigned, but the command shows them signed: 0xFFFF is written as -1,
// not 65535.
long sw(uint16_t v) { return (int16_t)v; }

// Writes the translation options. Mode 0 names a translate table in X(...) and ignores host_cp;
// any other mode gives the host code page in H(...), unless it is 0. pc_part is false for the
// TLVNS builder, which has already written P(...) itself.
void code_page_pieces(Out& o, const FTPROF* p, const FtCmdInput* in, bool pc_part) {
  if (pc_part) {
    o.add("P(");
    o.num(sw(p->pc_cp));
    o.add(") ");
  }
  if (p->cp_mode == 0) {
    if (!in->lang_table.empty()) {
      if (!bracket_value(in->lang_table)) return o.bad("translate table");
      o.add("X(");
      o.add(in->lang_table);
      o.add(") ");
    }
  } else if (p->host_cp != 0) {
    o.add("H(");
    o.num(sw(p->host_cp));
    o.add(") ");
  }
}

// The values 60 and 50 are those ftprof_reset stores, so an untouched profile writes neither
// switch. Changing one of these numbers means changing it in both places.
void common_paths(Out& o, const FTPROF* p, const FtCmdInput* in) {
  if (p->timeout != 60) o.add("/y="), o.num(sw(p->timeout)), o.add(" ");
  if (p->x != 50) o.add("/x="), o.num(sw(p->x)), o.add(" ");
  if (!in->profile_path.empty()) {
    if (!glued_value(in->profile_path)) return o.bad("profile path");
    o.add("/p="), o.add(in->profile_path), o.add(" ");
  }
}

// The PC directory, a '\' when needed and the file name, then a blank.
void pc_file_piece(Out& o, const FTPROF* p) {
  std::string_view dir = ftext(p->pc_dir), file = ftext(p->pc_file);
  // The directory opens the word on the command line, so it must not look like a switch. With an
  // empty directory the file name is held to the same rule; otherwise it is glued behind the
  // directory and may start with '-'.
  if (!plain_word(dir) || (dir.empty() && !plain_word(file))) return o.bad("PC directory");
  if (!glued_value(file) || file.empty()) return o.bad("PC file");
  o.add(dir);
  // ftprof_modified removes a trailing '\' from the stored directory, so both forms arrive here:
  // "C:\DATA" gets one added, "C:\DATA\" does not, and both give "C:\DATA\X.TXT". The test reads
  // the end of the whole command text, not of dir alone.
  if (!o.ends_with('\\')) o.add("\\");
  o.add(file);
  o.add(" ");
}

void tf(Out& o, const char* sw_name, bool value) {
  o.add(sw_name);
  o.add(value ? "+ " : "- ");
}

}  // namespace

// Builds the text for QMCMS or QMTSO. The file type row supplies the baseline, and most switches
// below are written only where the profile departs from it. For a type COBOL row on CMS with lrecl
// 80, a profile value of 132 gives "/z=132 " and a value of 80 gives nothing.
void ft_build_link_command(const FTPROF* p, const FtCmdInput* in, FtCmd* cmd) {
  start(cmd);
  Out o{cmd};
  bool cms = p->host == FT_CMS;
  // An unknown host or row number gives a row with valid false and zero values. The code below can
  // still read it, since the bad status keeps those pieces out of the text.
  FtRow row = ft_row(p->host, p->type_row);
  if (p->host != FT_CMS && p->host != FT_TSO) o.bad("host");
  if (!row.valid) o.bad("file type");
  if (!session_ok(p->session)) o.bad("session");
  std::string_view host_file = ftext(p->host_file);
  // CMS names are several words ("PROFILE EXEC A1"), TSO names a single one with an optional
  // member, hence the two checks.
  if (cms ? !plain_words(host_file) : !dataset_name(host_file)) o.bad("host file");
  if (cms && !plain_word(ftext(p->cms_mode))) o.bad("CMS file mode");

  o.add(p->direction == 0 ? "/s " : "/r ");
  o.add("/e ");
  o.add("/o=-1 ");
  if (p->q) o.add("/q ");
  if (p->hash) o.add("/# ");
  if (in->expected_size) o.add("/%="), o.add(std::to_string(in->expected_size)), o.add(" ");
  std::string_view prog = cms ? ftext(p->cms_program) : ftext(p->tso_program);
  if (!prog.empty()) {
    if (!glued_value(prog)) o.bad("host program");
    o.add("/h="), o.add(prog), o.add(cms ? " /h " : "  /h ");
  }
  common_paths(o, p, in);
  bool text = p->text != 0;
  if (text) {
    // Sequence columns that the row has and the profile has switched off need "/n " besides the
    // changed value: row 73 with profile 0 gives "/n /i=0 ".
    if (row.seq_col != 0 && p->seq_col == 0) o.add("/n ");
    if (p->seq_col != row.seq_col) o.add("/i="), o.num(sw(p->seq_col)), o.add(" ");
    if (p->seq_len != row.seq_len) o.add("/l="), o.num(sw(p->seq_len)), o.add(" ");
    // The profile word is reduced to true or false before the comparison, so any nonzero value
    // counts as on.
    if ((p->tabs != 0) != row.tabs) tf(o, "/t", p->tabs);
    if ((p->u != 0) != row.u) tf(o, "/u", p->u);
    if (cms && (p->c != 0) != row.c) tf(o, "/c", p->c);
  }
  if (p->lrecl != row.lrecl) o.add("/z="), o.num(sw(p->lrecl)), o.add(" ");
  if (!cms) {
    if (p->blksize != row.blksize) o.add("/mb="), o.num(sw(p->blksize)), o.add(" ");
    if (p->primary != row.primary) o.add("/mp="), o.num(sw(p->primary)), o.add(" ");
    if (p->secondary != row.secondary) o.add("/ms="), o.num(sw(p->secondary)), o.add(" ");
    if (p->dirblocks != row.dirblocks) o.add("/md="), o.num(sw(p->dirblocks)), o.add(" ");
    std::string_view volume = ftext(p->volume);
    // Compared with the row first, so a volume equal to the row's, even an empty one, is left out.
    // Clearing a volume that the row does have is refused, as "/mv=" would then have no value.
    if (volume != row.volume) {
      if (!glued_value(volume) || volume.empty()) o.bad("volume");
      o.add("/mv="), o.add(volume), o.add(" ");
    }
    // The row numbers its units 0 tracks, 1 average block and 2 cylinders, the order
    // ftprof_select_file_type uses for its units table. The profile uses the FT_UNIT_ constants,
    // so the two cannot be compared directly.
    if (p->space_unit == FT_UNIT_TRACKS && row.space_unit != 0) o.add("/mu=t ");
    if (p->space_unit == FT_UNIT_AVBLOCK && row.space_unit != 1) o.add("/mu=a ");
    if (p->space_unit == FT_UNIT_CYL && row.space_unit != 2) o.add("/mu=c ");
    std::string_view mx = ftext(p->mx);
    if (!mx.empty()) {
      if (!glued_value(mx)) o.bad("prefix");
      o.add("/mx="), o.add(mx), o.add(" ");
    }
    o.add(p->mi == FT_MI_SHARED ? "/mi=s " : "/mi=o ");
  }
  // Only a disagreement between row and profile is written. A text row sent as binary also needs
  // "/n "; where both agree, neither line adds anything.
  if (row.binary && text) o.add("/a ");
  if (!row.binary && !text) o.add("/b /n ");
  if (cms) {
    // CMS rows hold 0 for fixed and 2 for variable records, so each line asks for the opposite
    // format when the profile does not match the row.
    if (row.recfm == 0 && p->recfm != FT_RECFM_F) o.add("/f=v ");
    if (row.recfm == 2 && p->recfm != FT_RECFM_V) o.add("/f=f ");
  } else {
    // In TSO rows the low bit of recfm means blocked and the rest picks the format: 0 and 1 are
    // fixed, 2 and 3 variable. A row value of 3 with an unblocked fixed profile gives "/f=f /k- ".
    bool row_f = row.recfm == 0 || row.recfm == 1, blocked = row.recfm & 1;
    if (row_f && p->recfm != FT_RECFM_F) o.add("/f=v ");
    if (!row_f && p->recfm != FT_RECFM_V) o.add("/f=f ");
    if (blocked && p->keep != FT_KEEP_BLOCKED) o.add("/k- ");
    if (!blocked && p->keep != FT_KEEP_UNBLOCKED) o.add("/k+ ");
  }
  if (p->d) o.add("/d ");
  pc_file_piece(o, p);
  o.add(session_text(p)), o.add(":"), o.add(host_file);
  // A CMS name of one or two words is completed with the profile's mode: "PROFILE EXEC" becomes
  // "PROFILE EXEC A1". With three words the name already has one.
  if (cms && word_count(host_file) < 3) o.add(" "), o.add(ftext(p->cms_mode));
  o.add(" "), o.add(row.type);
  if (text) {
    // The row's mixed flag is the type's normal case handling, so ASIS or CAPS is written only to
    // override it.
    if (!row.mixed && p->keep_case) o.add(" ASIS");
    if (row.mixed && !p->keep_case) o.add(" CAPS");
    o.add(" ");
    code_page_pieces(o, p, in, true);
  } else if (!row.binary) {
    o.add(" ASIS");
  }
  finish(o);
}

// Builds the text for SEND or RECEIVE. The order is fixed: switches, the PC file, the session and
// host file, then the host options. On CMS and CICS those options follow a single "(", so the test
// that opens it has to foresee the pieces that come later.
void ft_build_indfile_command(const FTPROF* p, const FtCmdInput* in, FtCmd* cmd) {
  start(cmd);
  Out o{cmd};
  bool send = p->direction == 0;
  std::string_view host_file = ftext(p->host_file), extra = ftext(p->extra), comment = ftext(p->cics_comment);
  if (!session_ok(p->session)) o.bad("session");
  // Outside TSO a parenthesis in the name is refused, because a "(" after the name starts the
  // option list.
  bool host_ok = p->host == FT_TSO ? dataset_name(host_file)
                                   : plain_words(host_file) && host_file.find_first_of("()") == std::string_view::npos;
  if (p->host == FT_CICS && word_count(host_file) > 1) host_ok = false;
  if (!host_ok) o.bad("host file");
  // The extra options are free text that may hold blanks and parentheses, so only control
  // characters are refused.
  if (has_control(extra)) o.bad("options");
  if (has_control(comment)) o.bad("comment");

  o.add("/e "), o.add("/o=-1 ");
  if (p->q) o.add("/q ");
  if (in->expected_size) o.add("/%="), o.add(std::to_string(in->expected_size)), o.add(" ");
  std::string_view prog = ftext(p->indfile_program);
  if (!prog.empty()) {
    if (!glued_value(prog)) o.bad("host program");
    o.add("/h="), o.add(prog), o.add(" /h ");
  }
  if (p->w) o.add("/w ");
  if (p->v) o.add("/v ");
  if (p->hash) o.add("/# ");
  common_paths(o, p, in);
  pc_file_piece(o, p);
  o.add(session_text(p)), o.add(":"), o.add(host_file), o.add(" ");
  if (p->packet) o.add("PKTSIZE("), o.num(p->packet), o.add(") ");
  bool any_flag = p->append || p->text || p->crlf;
  if (p->host == FT_CMS) {
    bool recfm = p->recfm == FT_RECFM_F || p->recfm == FT_RECFM_V;
    if (send) {
      // With append set, any_flag is already true, so the bracket opens although the record format
      // pieces below are skipped for an existing file.
      if (any_flag || recfm || p->lrecl || !extra.empty()) o.add("(");
      if (!p->append) {
        if (p->lrecl) o.add("LRECL "), o.num(sw(p->lrecl)), o.add(" ");
        if (p->recfm == FT_RECFM_F) o.add("RECFM F ");
        if (p->recfm == FT_RECFM_V) o.add("RECFM V ");
      }
    } else if (any_flag || !extra.empty()) {
      o.add("(");
    }
  } else if (p->host == FT_TSO) {
    // Allocation values go out only when a whole data set is sent. They are left out for a member
    // such as "MY.PDS(MEM)", when appending and when receiving.
    if (send && !is_member_name(host_file) && !p->append) {
      if (p->lrecl) o.add("LRECL("), o.num(sw(p->lrecl)), o.add(") ");
      if (p->blksize) o.add("BLKSIZE("), o.num(sw(p->blksize)), o.add(") ");
      if (p->recfm == FT_RECFM_F) o.add("RECFM(F) ");
      if (p->recfm == FT_RECFM_V) o.add("RECFM(V) ");
      if (p->recfm == FT_RECFM_U) o.add("RECFM(U) ");
      // The secondary amount and the unit mean something only with a primary amount. Primary 5 and
      // secondary 2 in tracks give "SPACE(5,2) TRACKS ".
      if (p->primary) {
        o.add("SPACE("), o.num(sw(p->primary));
        if (p->secondary) o.add(","), o.num(sw(p->secondary));
        o.add(") ");
        if (p->space_unit == FT_UNIT_AVBLOCK) o.add("AVBLOCK("), o.num(sw(p->avblock)), o.add(") ");
        if (p->space_unit == FT_UNIT_TRACKS) o.add("TRACKS ");
        if (p->space_unit == FT_UNIT_CYL) o.add("CYL ");
      }
    }
  } else {
    if (p->cics_file != FT_CICS_FILE_NONE || p->cics_type != FT_CICS_TYPE_NONE ||
        p->cics_ends != FT_CICS_ENDS_NONE || !extra.empty() || !comment.empty())
      o.add("(");
    static const char* const files[] = {"FILE=TS ", "FILE=HTF ", "FILE=RDR ", "FILE=LST ", "FILE=PUN "};
    // The range test guards the table index and relies on the five FT_CICS_FILE_ values being
    // consecutive, in the order of the table.
    if (p->cics_file >= FT_CICS_FILE_TS && p->cics_file <= FT_CICS_FILE_PUN) o.add(files[p->cics_file - FT_CICS_FILE_TS]);
    if (p->cics_type == FT_CICS_TYPE_BINARY) o.add("BINARY ");
    if (p->cics_type == FT_CICS_TYPE_ASCII) o.add("ASCII ");
    if (p->cics_ends == FT_CICS_ENDS_CRLF) o.add("CRLF ");
    if (p->cics_ends == FT_CICS_ENDS_NOCRLF) o.add("NOCRLF ");
  }
  if (p->text) o.add("ASCII "), code_page_pieces(o, p, in, true);
  if (p->crlf) o.add("CRLF ");
  if (p->append && p->host != FT_CICS) o.add("APPEND ");
  // A user may type the options with their own "(". On CMS and CICS the bracket has been written
  // above for any non-empty extra, so the typed one is dropped: "(QUIET" adds "QUIET".
  o.add(!extra.empty() && extra[0] == '(' ? extra.substr(1) : extra);
  if (p->host == FT_CICS && !comment.empty()) {
    // The ")" ends the option list so that the comment stands behind it. With comments_to_options
    // set the list stays open and the comment joins the options.
    if (!in->comments_to_options) o.add(")");
    o.add(comment);
  }
  finish(o);
}

// Builds the keyword form used by TLVNS, where values stand in parentheses instead of behind
// switches. Several keywords depend on send_type, which also decides what takes the place of the
// host file.
void ft_build_tlvns_command(const FTPROF* p, const FtCmdInput* in, FtCmd* cmd) {
  start(cmd);
  Out o{cmd};
  bool send = p->direction == 0, cms = p->host == FT_CMS, tso = p->host == FT_TSO;
  std::string_view host_file = ftext(p->host_file);
  if (!session_ok(p->session)) o.bad("session");
  if (tso ? !dataset_name(host_file)
          : !plain_words(host_file) || host_file.find_first_of("()") != std::string_view::npos)
    o.bad("host file");
  // Each value that goes inside "KEY(...)", checked before anything is written.
  struct Checked {
    std::string_view value;
    const char* name;
  } values[] = {{in->pc_name, "PC file"},     {ftext(p->hp_program), "host program"}, {ftext(p->user), "user"},
                {ftext(p->node1), "node"},    {ftext(p->node2), "node"},  {ftext(p->cls), "class"},
                {ftext(p->tso_ext), "EXT"},   {ftext(p->tso_fcb), "FCB"}, {ftext(p->cms_dis), "DIS"},
                {ftext(p->cms_form), "FORM"}, {ftext(p->unit), "unit"},   {ftext(p->expiry), "expiry date"},
                {ftext(p->volume), "volume"}, {in->password, "password"}, {in->profile_path, "profile path"},
                {ftext(p->pc_dir), "PC directory"}, {ftext(p->pc_file), "PC file"}};
  // The whole set is checked, even values that this host or direction will not use, so a bad CMS
  // form name also stops a TSO transfer. A new "KEY(...)" value taken from text must be added to
  // the table above. Only the label is reported, never the value, which matters for the password.
  for (const Checked& c : values)
    if (!bracket_value(c.value)) o.bad(c.name);
  if (cms && !plain_word(ftext(p->cms_mode))) o.bad("CMS file mode");

  o.add("/i=U ");
  if (p->q) o.add("/q ");
  if (p->w) o.add("/w ");
  if (p->v) o.add("/v ");
  if (p->hash) o.add("/# ");
  if (in->expected_size) o.add("/%="), o.add(std::to_string(in->expected_size)), o.add(" ");
  // On TSO these two send types go to a fixed destination, whose keyword replaces the data set
  // name.
  if (tso && p->send_type == 1) o.add("SYSOUT");
  else if (tso && p->send_type == 2) o.add("INTRDR");
  else o.add(host_file);
  if (cms && word_count(host_file) == 2) o.add(" "), o.add(ftext(p->cms_mode));
  o.add(" ");
  if (cms && p->send_type == 1 && host_file.empty()) o.add(" ");
  else o.add(send ? "FR " : "TO ");
  o.add("PC(");
  if (!in->pc_name.empty()) o.add(in->pc_name);
  else o.add(ftext(p->pc_dir)), o.add(ftext(p->pc_file));
  o.add(") ");
  o.add("HOS("), o.add(ftext(p->hp_program)), o.add(") ");
  o.add("SE("), o.add(session_text(p)), o.add(") ");
  std::string_view user = ftext(p->user), node1 = ftext(p->node1), node2 = ftext(p->node2);
  if (cms && p->send_type == 1) o.add("PRI ");
  if (cms && p->send_type == 2) o.add("PU("), o.add(user), o.add(") ");
  // The same fields serve different keywords: node1 is RI on TSO but LO on CMS, and node2 is RN on
  // TSO but RI on CMS. On CMS, FOR(user) takes the place of both nodes.
  if (p->send_type == 1 || p->send_type == 2) {
    if (tso) {
      if (!node1.empty()) o.add("RI("), o.add(node1), o.add(") ");
      if (!node2.empty()) o.add("RN("), o.add(node2), o.add(") ");
    } else if (cms) {
      if (p->to_user) o.add("TO("), o.add(user), o.add(") ");
      if (p->for_user) {
        o.add("FOR("), o.add(user), o.add(") ");
      } else {
        if (!node1.empty()) o.add("LO("), o.add(node1), o.add(") ");
        if (!node2.empty()) o.add("RI("), o.add(node2), o.add(") ");
      }
    }
  }
  // A binary transfer skips the whole text group: renumbering, case, tabs, carriage control and
  // code pages.
  if (p->bi) {
    o.add("BI ");
  } else {
    if (p->renumber) {
      o.add(send ? "REN" : "UNN");
      // Without a length the keyword stands alone; column 73 and length 8 give "REN(73,8) " when
      // sending.
      if (p->seq_len) o.add("("), o.num(sw(p->seq_col)), o.add(","), o.num(sw(p->seq_len)), o.add(")");
      o.add(" ");
    }
    if (!p->keep_case) o.add("CA ");
    // 5 is the width ftprof_reset stores, so only another width is written.
    if (send && p->tabs && p->tab_width != 5) o.add("TA("), o.num(sw(p->tab_width)), o.add(") ");
    if (!send && !p->u) o.add("NOT ");
    static const char* const cc[] = {"CC ", "NOCC ", "CR ", "NOCR "};
    if (cms && p->carriage >= 1 && p->carriage <= 4) o.add(cc[p->carriage - 1]);
    // A PC code page of 0 also suppresses the host side, since translation needs both ends.
    if (p->pc_cp != 0) {
      o.add("P("), o.num(sw(p->pc_cp)), o.add(") ");
      code_page_pieces(o, p, in, false);
    }
  }
  if (p->send_type != 2 && p->replace == 1) o.add("NOM ");
  if (p->send_type != 2 && p->replace == 2) o.add("AP ");
  // The profile holds bytes and PK takes units of 1024; the division drops a remainder, so 2048
  // gives "PK(2) " and 3000 does too.
  if (p->packet) o.add("PK("), o.num(p->packet / 1024), o.add(") ");
  o.add(p->ac ? "AC " : "NOA ");
  o.add(p->compress ? "COMP " : "NOCOMP ");
  if (cms && p->terminal) o.add("TER("), o.num(sw(p->terminal)), o.add(") ");
  if (p->send_type == 1) {
    std::string_view cls = ftext(p->cls);
    // Class A and a single copy count as the normal case and are left out; 0 copies is treated
    // like 1.
    if (!cls.empty() && cls[0] != 'A') o.add("CL("), o.add(cls), o.add(") ");
    if (p->copies != 0 && p->copies != 1) o.add("COP("), o.num(sw(p->copies)), o.add(") ");
    if (tso) {
      if (!ftext(p->tso_ext).empty()) o.add("EXT("), o.add(ftext(p->tso_ext)), o.add(") ");
      if (!ftext(p->tso_fcb).empty()) o.add("FCB("), o.add(ftext(p->tso_fcb)), o.add(") ");
      if (p->tso_formn) o.add("FORMN("), o.num(sw(p->tso_formn)), o.add(") ");
    } else if (cms) {
      if (p->cms_pt) o.add("PT("), o.num(sw(p->cms_pt)), o.add(") ");
      if (!ftext(p->cms_dis).empty()) o.add("DIS("), o.add(ftext(p->cms_dis)), o.add(") ");
      if (!ftext(p->cms_form).empty()) o.add("FORM("), o.add(ftext(p->cms_form)), o.add(") ");
      if (p->cms_con) o.add("CON ");
      if (p->cms_ho) o.add("HO ");
    }
  }
  if (cms) {
    // The pair 1,0 is left out like an unset range; 1,50 gives "RA(1,50) ".
    if (p->ra1 != 0 && !(p->ra1 == 1 && p->ra2 == 0))
      o.add("RA("), o.num(sw(p->ra1)), o.add(","), o.num(sw(p->ra2)), o.add(") ");
    if (send) {
      if (p->cms_recfm == FT_CMS_RECFM_F) o.add("REC(F) ");
      if (p->cms_recfm == FT_CMS_RECFM_V) o.add("REC(V) ");
      if (p->lrecl) o.add("LR("), o.num(sw(p->lrecl)), o.add(") ");
    }
  }
  if (tso) {
    if (!in->password.empty()) o.add("PA("), o.add(in->password), o.add(") ");
    if (!ftext(p->volume).empty()) o.add("VO("), o.add(ftext(p->volume)), o.add(") ");
    static const char* const disp[] = {"SH ", "NE ", "OL ", "MO "};
    if (p->disposition >= FT_DISP_SH && p->disposition <= FT_DISP_MO) o.add(disp[p->disposition - FT_DISP_SH]);
    // Space, unit, expiry and record format describe a data set about to be created, so they go
    // out only when sending with disposition NE.
    if (send && p->disposition == FT_DISP_NE) {
      if (p->space) o.add("SPACE("), o.add(std::to_string(p->space)), o.add(") ");
      if (p->space2) o.add("SPACE2("), o.add(std::to_string(p->space2)), o.add(") ");
      if (p->dirblocks) o.add("DIR("), o.num(sw(p->dirblocks)), o.add(") ");
      if (p->space_kind == 1 && p->block_length) o.add("BLKS("), o.add(std::to_string(p->block_length)), o.add(") ");
      if (p->space_kind == 2) o.add("TRKS ");
      if (p->space_kind == 3) o.add("CYLS ");
      std::string_view unit = ftext(p->unit);
      if (!unit.empty() && unit != "SYSALLDA") o.add("UNI("), o.add(unit), o.add(") ");
      if (!ftext(p->expiry).empty()) o.add("EXP("), o.add(ftext(p->expiry)), o.add(") ");
      if (p->retention) o.add("RET("), o.num(sw(p->retention)), o.add(") ");
      if (p->release) o.add("REL ");
      static const char* const rec[] = {"F", "FB", "FBA", "FBM", "U", "V", "VB", "VBA", "VBM"};
      // tso_recfm counts from 1 and 0 means not given, hence the shift by one: 3 picks "FBA". The
      // limit 9 is the length of the table.
      if (p->tso_recfm >= 1 && p->tso_recfm <= 9) o.add("REC("), o.add(rec[p->tso_recfm - 1]), o.add(") ");
      if (p->lrecl) o.add("LR("), o.num(sw(p->lrecl)), o.add(") ");
      if (p->blksize) o.add("BLKS("), o.num(sw(p->blksize)), o.add(") ");
    }
  }
  o.add("QU ");
  if (p->timeout != 60) o.add("TI("), o.num(sw(p->timeout)), o.add(") ");
  if (!in->profile_path.empty()) o.add("PRO("), o.add(in->profile_path), o.add(") ");
  finish(o);
}

// Builds the text for TRANSFER, which gets only the session letter and a colon, without a PC or
// host file name.
void ft_build_transfer_command(const FTPROF* p, const FtCmdInput* in, FtCmd* cmd) {
  start(cmd);
  Out o{cmd};
  if (!session_ok(p->session)) o.bad("session");
  o.add("/e "), o.add("/o=-1 ");
  if (p->w) o.add("/w ");
  if (p->v) o.add("/v ");
  if (p->hash) o.add("/# ");
  if (p->timeout != 60) o.add("/y="), o.num(sw(p->timeout)), o.add(" ");
  if (!in->profile_path.empty()) {
    if (!glued_value(in->profile_path)) o.bad("profile path");
    o.add("/p="), o.add(in->profile_path), o.add(" ");
  }
  o.add(session_text(p)), o.add(":"), o.add(" ");
  finish(o);
}

void ft_build_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out) {
  switch (p->method) {
    case FT_INDFILE: return ft_build_indfile_command(p, in, out);
    case FT_LINK: return ft_build_link_command(p, in, out);
    case FT_TLVNS: return ft_build_tlvns_command(p, in, out);
    case FT_CICS_DQ: return ft_build_transfer_command(p, in, out);
    // The builders call start themselves; this branch must do so too, or the caller would read old
    // text from the buffer.
    default:
      start(out);
      out->status = FTCMD_BAD_FIELD;
      out->field = "method";
  }
}

// The names end in a blank so that the options can follow directly. An empty result means there is
// no program for the method, or for the host with the link method.
const char* ft_program_for(const FTPROF* p) {
  switch (p->method) {
    case FT_INDFILE: return p->direction == 0 ? "SEND " : "RECEIVE ";
    case FT_LINK: return p->host == FT_CMS ? "QMCMS " : p->host == FT_TSO ? "QMTSO " : "";
    case FT_TLVNS: return "TLVNS ";
    case FT_CICS_DQ: return "TRANSFER ";
    default: return "";
  }
}

// Works out the room left beside the rest of the started line. A path of 6 characters, the name
// "SEND ", " /gm=" and handle 1234 take 6 + 5 + 5 + 4 + 1 = 21 bytes, and the text must fit into
// what remains of FT_CMDBLOCK_SIZE.
bool ft_fits_cmdblock(std::string_view program_path, std::string_view program_name, unsigned handle,
                      std::string_view text) {
  size_t line = program_path.size() + program_name.size() + std::strlen(" /gm=") +
                std::to_string(handle).size() + 1;
  return text.size() + line <= FT_CMDBLOCK_SIZE;
}

bool ft_copy_to_cmdblock(std::string_view text, char* block, size_t block_size) {
  // The extra byte is for the terminator. On failure the block is left untouched.
  if (block == nullptr || text.size() + 1 > block_size) return false;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = 0;
  return true;
}
