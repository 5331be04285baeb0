// Starting a transfer program with its command text in a command block.
#include "xfer/front/launch.h"

#include "xfer/common/replace.h"
#include "xfer/front/qtran.h"
#include "zurutils/zurutils.h"

// Launching runs from a profile to a program: the command text is built, placed in a global memory
// block, and the block's handle passed on the command line as /gm=. The document functions keep
// two records, work and saved, and compare them to decide whether to ask before changes are
// dropped. New and open both go through that question first and stop on IDCANCEL. With path C:\QT,
// program PROG and handle 1234 the line is "C:\QT\PROG /gm=1234 "; an empty path leaves the bare
// program name.
std::string ft_start_command_line(std::string_view default_path, std::string_view program, unsigned handle) {
  std::string line(default_path);
  if (!line.empty() && line.back() != '\\') line += '\\';
  line += program;
  line += " /gm=";
  line += std::to_string(handle);
  line += ' ';
  return line;
}

FtStartResult ft_start_program(std::string_view default_path, std::string_view program, std::string_view text,
                               bool (*before_exec)(void* context), void* context) {
  FtStartResult r{FTSTART_OK, 0, ""};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, FT_CMDBLOCK_SIZE);
  if (!block) {
    r.status = FTSTART_NO_MEMORY;
    return r;
  }
  // The block must exist before the command line can be built, since its handle is part of the
  // line and affects the length checked next.
  r.command_line = ft_start_command_line(default_path, program, (unsigned)block);
  // The text must fit the block together with the command line, and the block with its NUL.
  if (text.size() + r.command_line.size() > FT_CMDBLOCK_SIZE || text.size() >= FT_CMDBLOCK_SIZE) {
    GlobalFree(block);
    r.status = FTSTART_TOO_LONG;
    return r;
  }
  char* p = static_cast<char*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    r.status = FTSTART_NO_MEMORY;
    return r;
  }
  ft_copy_to_cmdblock(text, p, FT_CMDBLOCK_SIZE);
  GlobalUnlock(block);
  // The callback runs last before the start, with the block already filled and unlocked. Returning
  // false gives up the launch as FTSTART_STOPPED; a null callback is skipped.
  if (before_exec && !before_exec(context)) {
    GlobalFree(block);
    r.status = FTSTART_STOPPED;
    return r;
  }
  r.exec_result = WinExec(r.command_line.c_str(), SW_SHOWMINNOACTIVE);
  GlobalFree(block);
  // WinExec reports success with values above 31; smaller ones are error codes, which
  // ft_exec_failure_text maps to a message number.
  if (r.exec_result < 32) r.status = FTSTART_EXEC;
  return r;
}

int ft_exec_failure_text(UINT result) {
  // 0 and 8 mean out of memory; 2 and 3 below mean file or path not found.
  if (result == 0 || result == 8) return 37;
  if (result == 2 || result == 3) return 19;
  return 26;
}

std::string ft_default_path() {
  char app[64] = "";
  GETYKDAPPNAME(app);
  // Holds 60 characters and the NUL; a longer path is cut. An absent entry gives an empty path.
  char path[61] = "";
  GetProfileString(app, "defaultpath", "", path, sizeof path);
  return path;
}

// A file that cannot be opened or read gives the same result as one that is no profile, and
// neither record is touched. At most FTPROF_SIZE bytes are read, so anything beyond them is
// ignored; a shorter file is left for ftprof_load to refuse.
FtLoad ft_read_profile_file(LPCSTR path, FTPROF* work, FTPROF* saved) {
  HFILE f = _lopen(path, READ);
  if (f == HFILE_ERROR) return FTLOAD_NOT_PROFILE;
  uint8_t data[FTPROF_SIZE];
  UINT n = _lread(f, data, sizeof data);
  _lclose(f);
  if (n == (UINT)HFILE_ERROR) return FTLOAD_NOT_PROFILE;
  return ftprof_load(data, n, work, saved);
}

bool ft_write_profile_file(LPCSTR path, const FTPROF* p) {
  uint8_t data[FTPROF_SIZE];
  ftprof_write(p, data);
  return xf_replace_file(path, data, sizeof data);
}

FtLaunchResult ft_launch_transfer(const FTPROF* p, const FtCmdInput* in, std::string_view default_path,
                                  bool (*before_exec)(void* context), void* context) {
  // The start status begins as FTSTART_STOPPED, so a return before the launch cannot look like a
  // started program.
  FtLaunchResult r{FTCMD_OK, nullptr, {FTSTART_STOPPED, 0, ""}};
  const char* program = ft_program_for(p);
  if (!*program) {
    r.command = FTCMD_BAD_FIELD;
    r.field = "method";
    return r;
  }
  // Works on a copy, so clearing expected_size for FT_CICS_DQ leaves the caller's input alone.
  FtCmdInput args = *in;
  if (p->method == FT_CICS_DQ) args.expected_size = 0;
  FtCmd cmd;
  ft_build_command(p, &args, &cmd);
  r.command = cmd.status;
  r.field = cmd.field;
  if (cmd.status != FTCMD_OK) {
    // A text that outgrew the buffer could never fit a command block either.
    if (cmd.status == FTCMD_TOO_LONG) r.start.status = FTSTART_TOO_LONG;
    return r;
  }
  r.start = ft_start_program(default_path, program, cmd.text, before_exec, context);
  return r;
}

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "xfer/queue/qtranr.h"

namespace {

// The message text serves as the format, with arg as its one string argument; results over 599
// characters are cut.
void doc_box(HWND owner, int id, const std::string& arg, UINT flags) {
  char text[600];
  std::snprintf(text, sizeof text, qtranr_text(id), arg.c_str());
  MessageBox(owner, text, "qtran", flags);
}

// Callers set errno to 0 first, otherwise an old error could be shown as the reason. The saved
// copy and the names change only after a successful write, so a failed save leaves the document
// still counted as modified.
bool write_checked(FtDocument* d, HWND owner, const std::string& path) {
  if (!ft_write_profile_file(path.c_str(), &d->work)) {
    // The host's reason for the failure, or a plain word when there is none.
    const char* why = errno ? std::strerror(errno) : "write error";
    doc_box(owner, 96, why, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    return false;
  }
  d->saved = d->work;
  d->name = path;
  d->last_name = path;
  return true;
}

}  // namespace

// Without a name nothing is written and no message appears; needs_name lets the caller tell this
// from a failed write.
bool ft_doc_save(FtDocument* d, HWND owner, bool* needs_name) {
  if (needs_name) *needs_name = d->name.empty();
  if (d->name.empty()) return false;
  errno = 0;
  return write_checked(d, owner, d->name);
}

bool ft_doc_save_as(FtDocument* d, HWND owner, const std::string& path) {
  errno = 0;
  return write_checked(d, owner, path);
}

// Returns IDNO when prompting is off, 0 when nothing changed, otherwise the user's answer. Callers
// stop only on IDCANCEL.
int ft_doc_query_save(FtDocument* d, HWND owner) {
  if (!d->prompt_to_save) return IDNO;
  // The comparison also trims one trailing backslash from the PC directory in both records, so
  // asking can alter work.
  if (!ftprof_modified(&d->work, &d->saved)) return 0;
  char text[600];
  std::snprintf(text, sizeof text, qtranr_text(36), d->name.empty() ? qtranr_text(20482) : d->name.c_str());
  int answer = MessageBox(owner, text, "qtran", MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
  if (answer == IDYES) {
    // A save that does not happen must not let the caller go on and drop the changes.
    bool needs_name = false;
    bool ok = ft_doc_save(d, owner, &needs_name);
    if (needs_name) {
      std::string path;
      // A null choose_name, a cancelled choice and a failed write all leave ok false, which turns
      // the Yes into IDCANCEL.
      ok = d->choose_name && d->choose_name(d, &path) && ft_doc_save_as(d, owner, path);
    }
    if (!ok) return IDCANCEL;
  }
  return answer;
}

bool ft_doc_new(FtDocument* d, HWND owner, const FtEnv* env) {
  if (ft_doc_query_save(d, owner) == IDCANCEL) return false;
  d->name.clear();
  d->last_name.clear();
  ftprof_reset(&d->work, env);
  // Copied after the reset, so a new document starts out unmodified.
  d->saved = d->work;
  return true;
}

bool ft_doc_open(FtDocument* d, HWND owner, const std::string& path) {
  if (ft_doc_query_save(d, owner) == IDCANCEL) return false;
  FtLoad r = ft_read_profile_file(path.c_str(), &d->work, &d->saved);
  if (r != FTLOAD_OK) {
    doc_box(owner, r, path, MB_OK | MB_ICONEXCLAMATION);
    // The name is cleared so that a later plain save asks for one instead of writing to the
    // earlier file; last_name is kept.
    d->name.clear();
    return false;
  }
  d->name = path;
  d->last_name = path;
  return true;
}

void ft_read_list_settings(FtHostList* m) {
  char ini[260] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  const char* sec = "File Transfer";
  auto text = [&](const char* key, const char* def) {
    char buf[30] = "";  // 29 characters and the NUL
    GetPrivateProfileString(sec, key, def, buf, sizeof buf, ini);
    return std::string(buf);
  };
  // Values are narrowed to signed 16 bits, so 65535 is read as -1. Ranges are not checked here;
  // the page functions check or clamp the rows and columns.
  auto num = [&](const char* key, int def) { return (int)(int16_t)GetPrivateProfileInt(sec, key, def, ini); };
  m->cms_command = text("CMSFileListCmd", "FILELIST");
  m->set.cms_ident = text("CMSFirstPageIdent", "FILELIST");
  m->set.cms_ident_row = num("CMSIdentStartRow", 1);
  m->set.cms_ident_col = num("CMSIdentStartCol", 11);
  m->set.cms_first_row = num("CMSFirstRow", 0);
  m->set.cms_last_row = num("CMSLastRow", 0);
  m->set.cms_def_range = num("CMSDefPageRange", 1);
  m->tso_command = text("TSOFileListCmd", "LISTCAT");
  m->member_command = text("TSOMemberCmd", "LISTDS");
  m->set.tso_first_row = num("TSOFirstRow", 0);
  m->set.tso_def_first_row = num("TSODefFirstRow", 1);
  char app[64] = "";
  GETYKDAPPNAME(app);
  // This value comes from the application's section of WIN.INI, unlike the settings above. Zero
  // and negative waits become 2500, and so does 40000, which narrows to -25536.
  int wait = (int)(int16_t)GetProfileInt(app, "HostListWait", 2500);
  m->host_list_wait = wait > 0 ? wait : 2500;
}
