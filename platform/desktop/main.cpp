// desktop: starts one desktop and the programs named on the command line in it, and runs until
// the last of them ends.
//   desktop [options] PROGRAM ARGS [; PROGRAM ARGS ...]
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "pchw/pchw.h"
#include "view/view.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Turns the command line into a DesktopConfig and a list of program command lines, then runs one
// desktop session with them. Options are read first, then the environment variables that stand for
// them are checked, then the remaining words are split into programs and their names looked up.
// Only after all that is the desktop opened, so a mistake in the arguments starts nothing.
// Arguments that are refused end with status 2 through fail, while a program that cannot be
// started or that fails gives 1.
void usage(FILE* out) {
  std::fprintf(out,
               "usage: desktop [options] PROGRAM [ARGS] [; PROGRAM [ARGS] ...]\n"
               "Starts a desktop and the programs in it; ends when the last program ends.\n"
               "options:\n"
               "  --windir DIR      Windows directory (WIN.INI, SYSTEM.INI); default $ZUR_WINDIR\n"
               "  --drive L=DIR     map DOS drive L: to DIR (repeatable); default $ZUR_DRIVES\n"
               "  --libdir DIR      the only directory other libraries are loaded from;\n"
               "                    default $ZUR_LIBDIR, else none\n"
               "  --standard        report Standard mode instead of Enhanced mode\n"
               "  --virtual-clock   run on a virtual clock (time jumps to the next timer)\n"
               "  --batch           never ask on the console: message boxes take their default\n"
               "                    (and are shown on standard error)\n"
               "  --screen WxH      the screen's size: 640x480 (the default), 800x600 or 1024x768\n"
               "  --snapshot DIR    write DIR/screen-NNNN.png whenever the screen changed and the\n"
               "                    desktop goes idle\n"
               "  --view            show the screen in a window on the display, with its keyboard\n"
               "                    and mouse; closing the window ends the session\n"
               "  --trace           trace the desktop's decisions on standard error\n"
               "  --list            list the programs it can start, with what each is\n"
               "  --help            this text\n"
               "  --version         the version\n"
               "A ';' on its own (quote it in the shell) separates programs.\n");
}

// What each program is, for --list.
struct ProgramNote {
  const char* name;
  const char* what;
};
// Holds only the notes. The names that --list prints come from desktop_program_names, so a program
// without an entry here is still listed, with an empty note.
const ProgramNote kPrograms[] = {
    {"SPXGATE", "3270 gateway client engine over IPX/SPX (a NetWare SNA gateway)"},
    {"NBGATE", "3270 gateway client engine over NetBIOS"},
    {"DNGATE", "3270 gateway client engine over DECnet (a DEC SNA gateway, deccfg.ini)"},
    {"CDGATE", "3270 gateway client engine on the card's NABIOS interface"},
    {"TERMINAL", "terminal: shows a display session's screen as text and types into it"},
    {"QTRAN", "file transfer front end: profiles (.ft) and the transfers they start"},
    {"QMTSO", "link transfer engine for a TSO host"},
    {"QMCMS", "link transfer engine for a CMS host"},
    {"RECASTX", "configuration converter: configuration texts into the store COM.CFG"},
    {"LAYKO", "keyboard map editor (.kbd and .qbd files)"},
    {"TRANSFER", "stand-in of the outside DQ/CICS transfer program: records what it is given"},
    {"TLVNS", "stand-in of the outside host-product transfer program: records what it is given"},
    {"HELLO", "sample program: a window, a timer and a message between two instances"},
};

const char* program_note(const std::string& name) {
  for (const ProgramNote& p : kPrograms)
    if (name == p.name) return p.what;
  return "";
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined counts as none.
bool is_dir(const std::string& d) {
  struct stat s;
  return stat(d.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Returns the status itself, so that main can report and leave in one statement.
int fail(const std::string& msg) {
  std::fprintf(stderr, "desktop: %s\n", msg.c_str());
  std::fprintf(stderr, "Try 'desktop --help'.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DesktopConfig config;
  // Message boxes may ask on the console only when standard input is a terminal; otherwise they
  // are echoed. --batch can still override both below.
  config.interactive = isatty(0) != 0;
  config.echo_boxes = !config.interactive;
  // Read before the options so that --libdir replaces it. A value that is no directory is passed
  // over here and refused after the loop, which keeps --help usable.
  if (const char* env = std::getenv("ZUR_LIBDIR"); env && *env && is_dir(env)) config.library_dir = env;
  bool trace = false;
  bool view = false;
  int i = 1;
  // Stops at the first word that does not begin with "--", so options after a program's name
  // belong to that program.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
    std::string opt = argv[i];
    // Takes the next word as the option's value and moves i past it, so the loop does not read it
    // as an option. Gives nullptr at the end of the line.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (opt == "--help") {
      usage(stdout);
      return 0;
    } else if (opt == "--version") {
      std::printf("desktop %s\n", ZUR_VERSION);
      return 0;
    } else if (opt == "--list") {
      for (auto& n : desktop_program_names()) std::printf("%-10s %s\n", n.c_str(), program_note(n));
      return 0;
    } else if (opt == "--windir") {
      const char* v = value("--windir");
      if (!v || !*v) return fail("--windir needs a directory");
      if (!is_dir(v)) return fail(std::string("--windir: no such directory: ") + v);
      config.windows_dir = v;
    } else if (opt == "--drive") {
      const char* v = value("--drive");
      // Three characters are the least that can hold a letter, "=" and a directory. The cast is
      // needed because isalpha is undefined for negative char values.
      if (!v || std::strlen(v) < 3 || v[1] != '=' || !std::isalpha((unsigned char)v[0]))
        return fail("--drive needs L=DIR, e.g. --drive C=/srv/dos");
      if (!is_dir(v + 2)) return fail(std::string("--drive: no such directory: ") + (v + 2));
      // For "c=/srv/dos" this adds the pair 'C' and "/srv/dos". Repeated options are appended in
      // order.
      config.drives.emplace_back((char)std::toupper((unsigned char)v[0]), v + 2);
    } else if (opt == "--libdir") {
      const char* v = value("--libdir");
      if (!v || !is_dir(v)) return fail("--libdir needs an existing directory");
      config.library_dir = v;
    } else if (opt == "--standard") {
      config.standard_mode = true;
    } else if (opt == "--virtual-clock") {
      config.virtual_clock = true;
    } else if (opt == "--batch") {
      config.interactive = false;
      config.echo_boxes = true;
    } else if (opt == "--screen") {
      const char* v = value("--screen");
      std::string size = v ? v : "";
      if (size == "640x480" || size == "800x600" || size == "1024x768") {
        // atoi stops at the "x", so "800x600" gives 800 here and, read from just after the "x",
        // 600 for the height.
        config.screen_width = std::atoi(size.c_str());
        config.screen_height = std::atoi(size.c_str() + size.find('x') + 1);
      } else {
        return fail("--screen needs 640x480, 800x600 or 1024x768");
      }
    } else if (opt == "--snapshot") {
      const char* v = value("--snapshot");
      if (!v || !is_dir(v)) return fail("--snapshot needs an existing directory");
      config.snapshot_dir = v;
    } else if (opt == "--view") {
      view = true;
    } else if (opt == "--trace") {
      trace = true;
    } else if (opt == "--") {
      // Steps over the "--" itself, which would otherwise be taken as the first program's name.
      i++;
      break;
    } else {
      return fail("unknown option " + opt);
    }
  }
  // The variables that stand for options are held to what the options must be, and named.
  if (const char* env = std::getenv("ZUR_WINDIR"); config.windows_dir.empty() && env && *env && !is_dir(env))
    return fail(std::string("ZUR_WINDIR: no such directory: ") + env);
  // Checked even when --libdir has given another directory, unlike ZUR_WINDIR, which is checked
  // only when --windir is absent.
  if (const char* env = std::getenv("ZUR_LIBDIR"); env && *env && !is_dir(env))
    return fail(std::string("ZUR_LIBDIR: no such directory: ") + env);
  if (const char* env = std::getenv("ZUR_DRIVES")) {
    std::string spec = env;
    // This loop only checks the entries and adds nothing to config.drives. Entries end at ";" or
    // ",", and empty ones, as in "C=/a;;D=/b", are skipped.
    for (size_t pos = 0; pos < spec.size();) {
      size_t end = spec.find_first_of(";,", pos);
      if (end == std::string::npos) end = spec.size();
      std::string item = spec.substr(pos, end - pos);
      pos = end + 1;
      if (item.empty()) continue;
      // Accepts "C=/tmp", "C:/tmp" and "C:=/tmp": the first two characters are dropped, then a
      // leading "=" if one is left. For "C=" the directory stays empty and the entry is refused.
      std::string dir = item.size() >= 3 ? item.substr(2) : "";
      if (!dir.empty() && dir[0] == '=') dir.erase(0, 1);
      if (!std::isalpha((unsigned char)item[0]) || (item.size() > 1 && item[1] != '=' && item[1] != ':') || dir.empty())
        return fail("ZUR_DRIVES: '" + item + "' is not L=DIR (entries separated by ';', e.g. C=/srv/dos;D=/tmp)");
      if (!is_dir(dir)) return fail("ZUR_DRIVES: " + item.substr(0, 1) + ": no such directory: " + dir);
    }
  }
  // The programs' command lines, split at ";".
  std::vector<std::string> lines(1);
  for (; i < argc; i++) {
    std::string a = argv[i];
    // A ";" may also hang on a word's end: the words "HELLO", "a;", "HELLO", "b" give the lines
    // "HELLO a" and "HELLO b". A lone ";" is left to the next test.
    bool ends = a.size() > 1 && a.back() == ';';
    if (ends) a.pop_back();
    if (a == ";") {
      lines.emplace_back();
      continue;
    }
    // Words are joined by single spaces, so an argument that itself contains a space can no longer
    // be told from two.
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += a;
    if (ends) lines.emplace_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return fail("no program given");
  for (auto& l : lines) {
    // Empty lines at the end were dropped above, so a trailing ";" is allowed. One at the start or
    // between two programs is an error.
    if (l.empty()) return fail("empty program between ';'");
    // Without a space find gives npos, and substr then takes the whole line.
    std::string word = l.substr(0, l.find(' '));
    if (!desktop_is_program(word.c_str())) {
      std::string known;
      for (auto& n : desktop_program_names()) known += " " + n;
      return fail("unknown program " + word + " (known:" + known + ")");
    }
  }
  // From here on the desktop is open, so each later way out has to close it.
  if (!desktop_open(config)) return fail("the desktop could not be started");
  desktop_set_trace(trace);
  // The PC's keyboard as Windows finds it at start, with the keyboard driver SYSTEM.INI names.
  pchw_reset();
  std::string why;
  // A keyboard driver that does not load is only reported, and the session goes on.
  if (!desktop_load_keyboard_driver(&why)) std::fprintf(stderr, "desktop: %s\n", why.c_str());
  if (view && !view_attach(view_module_beside_program(), &why)) {
    desktop_close();
    return fail("--view: " + why);
  }
  for (auto& l : lines) {
    UINT r = WinExec(l.c_str(), SW_SHOWNORMAL);
    // WinExec reports errors as values below 32. One failure ends the whole session, including
    // programs started earlier in this loop.
    if (r < 32) {
      std::fprintf(stderr, "desktop: %s could not be started (%u)\n", l.c_str(), r);
      view_detach();
      desktop_close();
      return 1;
    }
  }
  desktop_run_to_end();
  // Also called when --view was not given, and before the desktop closes.
  view_detach();
  desktop_close();
  // The session's status is its programs': any that failed makes it fail, and says so.
  std::vector<std::string> failures = desktop_failures();
  // The failures are fetched after desktop_close, once the programs have ended, and one is enough
  // for status 1.
  for (const std::string& f : failures) std::fprintf(stderr, "desktop: %s\n", f.c_str());
  return failures.empty() ? 0 : 1;
}
