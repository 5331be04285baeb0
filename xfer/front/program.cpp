// QTRAN, the front end program: one instance, its main window, the command line, the profile
// named on it or the default one, the QTRAN_ACTIVE exchange and the message loop.
#include <cstdio>
#include <cstring>
#include <string>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/launch.h"
#include "xfer/front/qtran.h"
#include "xfer/queue/qtranr.h"
#include "zurutils/zurutils.h"

namespace {

struct FrontEnd {
  HINSTANCE hinst = 0;
  HWND main = 0;
  UINT wm_active = 0, wm_complete = 0;
  FTPROF work{}, saved{};
  std::string profile_name;  // "" for a new or default profile
  char pending_session = 0;
  int national_mode = 0;
};
FrontEnd* g_fe = nullptr;

const char* const kClass = "qtran";

void box(HWND owner, const std::string& text, UINT flags) { MessageBox(owner, text.c_str(), "qtran", flags); }

std::string format(int id, const char* arg) {
  char out[512];
  std::snprintf(out, sizeof out, qtranr_text(id), arg);
  return out;
}

void update_title(FrontEnd* fe) {
  char caption[64] = "";
  GETYKDCAPTION(caption, sizeof caption);
  FTPROF w = fe->work, s = fe->saved;
  std::string title = ft_main_title(std::string(caption) + " - ", IsIconic(fe->main), fe->profile_name,
                                    qtranr_text(20482), ftprof_modified(&w, &s), fe->work.session, fe->work.method,
                                    fe->work.host, fe->national_mode);
  SetWindowText(fe->main, title.c_str());
}

// 1 loaded, 0 go on without it, -1 end the program.
int open_profile_arg(FrontEnd* fe, const std::string& arg) {
  std::string name = ft_profile_arg_name(arg);
  char path[260] = "";
  if (!GETFILEPATH(name.c_str(), "", path, sizeof path, 0)) {
    return box(fe->main, format(18, name.c_str()), MB_OKCANCEL | MB_ICONEXCLAMATION), 0;
  }
  FtLoad r = ft_read_profile_file(path, &fe->work, &fe->saved);
  if (r != FTLOAD_OK) {
    box(fe->main, format(r, path), MB_OK | MB_ICONSTOP);
    return -1;
  }
  fe->profile_name = path;
  return 1;
}

LRESULT wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  FrontEnd* fe = g_fe;
  if (fe && fe->wm_active && msg == fe->wm_active) {
    if (wp == 256) {
      PostMessage((HWND)LOWORD(lp), fe->wm_active, 257, (LPARAM)fe->main);
      return 0;
    }
    if (wp == 259) {
      char letter = (char)HIWORD(lp);
      if (letter >= 'A' && letter <= 'Z') fe->pending_session = letter;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  switch (msg) {
    case WM_SETFOCUS:
      if (wp && fe) SendMessage((HWND)wp, fe->wm_active, 258, (LPARAM)hwnd);
      if (fe && fe->pending_session) {
        fe->work.session = fe->pending_session;
        fe->pending_session = 0;
        update_title(fe);
      }
      return 0;
    case WM_SIZE:
      if (fe && fe->main) update_title(fe);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

const char* no_env(const char*) { return nullptr; }

// The installed keyboard driver's code page; 437 while no driver is loaded.
WORD keyboard_code_page() {
  HMODULE kbd = GetModuleHandle("KEYBOARD");
  if (!kbd) return 437;
  FARPROC proc = GetProcAddress((HINSTANCE)kbd, "GETKBCODEPAGE");
  if (!proc) proc = GetProcAddress((HINSTANCE)kbd, "GetKBCodePage");
  return proc ? reinterpret_cast<WORD (*)()>(proc)() : 437;
}

int qtran_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show) {
  if (prev) {
    if (HWND other = FindWindow(kClass, nullptr)) ShowWindow(other, SW_SHOWNORMAL);
    return 0;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = kClass;
  if (!RegisterClass(&wc)) return 0;
  FrontEnd fe;
  fe.hinst = hinst;
  FtCommandLine args = ft_parse_command_line(cmdline ? cmdline : "");
  fe.main = CreateWindow(kClass, "", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 3, 20, 576, 384, 0, 0, hinst, nullptr);
  if (!fe.main) return 0;
  g_fe = &fe;
  fe.wm_active = RegisterWindowMessage("QTRAN_ACTIVE");
  fe.wm_complete = RegisterWindowMessage("QTRAN_COMPLETE");
  if (args.bad) {
    box(fe.main, format(95, cmdline), MB_OK | MB_ICONINFORMATION);
    DestroyWindow(fe.main);
    g_fe = nullptr;
    return 0;
  }
  WORD language = 0, cp_mode = 0;
  GETHOSTLANGINDEX(&language, &cp_mode);
  WORD index = GETHOSTLANGUAGEINDEX();
  fe.national_mode = (index == 5 || index == 8 || index == 14 || index == 18) ? 2 : index == 6 ? 1 : 0;
  BYTE lang[ZUR_LANGREC_SIZE] = {};
  GETHOSTLANGTABLE(language, lang);
  char cwd[200] = "";
  if (!dos_getcwd(0, cwd, sizeof cwd)) cwd[0] = 0;
  std::string dir = std::string(1, (char)('A' + dos_get_drive())) + ":\\" + cwd;
  FtEnv env{};
  env.session = 'A';
  env.current_dir = dir;
  env.keyboard_code_page = keyboard_code_page();
  env.host_code_page = (uint16_t)(lang[0] | lang[1] << 8);
  env.language = language;
  env.code_page_mode = cp_mode;
  env.national_dollar = fe.national_mode;
  env.getenv = no_env;
  fe.work.quit_key = 3;
  fe.work.forward_key = 8;
  ftprof_reset(&fe.work, &env);
  fe.saved = fe.work;
  for (int i = 0; i < args.profile_count; ++i) {
    int r = open_profile_arg(&fe, args.profiles[i]);
    if (r < 0) {
      DestroyWindow(fe.main);
      g_fe = nullptr;
      return 0;
    }
  }
  if (args.direction >= 0) fe.work.direction = (uint16_t)args.direction;
  update_title(&fe);
  ShowWindow(fe.main, show);
  MSG m;
  int code = 0;
  for (;;) {
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        code = (int)m.wParam;
        break;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
  g_fe = nullptr;
  return code;
}

DESKTOP_PROGRAM("QTRAN", qtran_main);

}  // namespace
