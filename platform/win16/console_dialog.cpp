// Modal dialogs on the console, for a desktop with no view that may ask (as message boxes do):
// the caption and the static texts, then each edit field in tab order (a password field not
// echoed), each check box and each group of radio buttons, and last the buttons by their labels.
// The answers are given to the dialog as the user would give them (typed, clicked) and the
// chosen button pressed; a dialog still open afterwards is offered again.
//
// The console is read at interrupt time by a watcher that claims the console's descriptor while
// a question is open, so a terminal reading the same descriptor does not take the answer. The
// answers are applied on the dialog's own task.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "win16/desktop_internal.h"

namespace dsk {

namespace {

enum class Ask { Edit, Check, Radio, Buttons };

struct Question {
  Ask kind;
  std::string label;
  HWND h = 0;                 // Edit, Check
  std::vector<HWND> choices;  // Radio, Buttons
  bool secret = false;
};

struct Answer {
  Question q;
  std::string line;
};

struct ConsoleDialog {
  HWND dlg = 0;
  int fd = -1;
  bool asking = false;
  int watch = 0;
  std::vector<Question> questions;
  std::vector<Answer> answers;
  std::string typed;
  bool tty_changed = false;
  termios saved{};
};
std::map<HWND, ConsoleDialog*> g_open;

std::string plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') out += '&';
      continue;
    }
    out += text[i];
  }
  while (!out.empty() && (out.back() == ':' || out.back() == ' ')) out.pop_back();
  return out;
}

int kind_of(const Window* c) { return c->cls == "button" ? (int)(c->style & 0xF) : -1; }

std::vector<Question> questions_of(Window* d) {
  std::vector<Question> qs;
  std::string label;
  Question buttons{Ask::Buttons, "", 0, {}, false};
  Question* radio = nullptr;
  for (HWND k : d->children) {
    Window* c = window(k);
    if (!c || !c->visible) continue;
    int kind = kind_of(c);
    bool group = (c->style & WS_GROUP) != 0;
    if (kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON) radio = nullptr;
    if (c->cls == "static") {
      label = plain(c->text);
      continue;
    }
    if (!c->enabled && c->cls != "button") continue;
    if (c->cls == "edit" && !(c->style & ES_READONLY)) {
      qs.push_back(Question{Ask::Edit, label.empty() ? "Text" : label, k, {}, (c->style & ES_PASSWORD) != 0});
    } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE) {
      if (c->enabled) qs.push_back(Question{Ask::Check, plain(c->text), k, {}, false});
    } else if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
      if (!radio || group) {
        qs.push_back(Question{Ask::Radio, label, 0, {}, false});
        radio = &qs.back();
      }
      radio->choices.push_back(k);
    } else if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW) {
      buttons.choices.push_back(k);
    }
    label.clear();
  }
  if (!buttons.choices.empty()) qs.push_back(buttons);
  return qs;
}

void say(const std::string& s) {
  std::fputs(s.c_str(), stderr);
  std::fflush(stderr);
}

// The default button; one greyed now may be enabled by the answers before it is pressed.
HWND default_of(const Question& q) {
  for (HWND h : q.choices)
    if (Window* c = window(h); c && kind_of(c) == BS_DEFPUSHBUTTON) return h;
  return 0;
}

void echo(ConsoleDialog* cd, bool on) {
  if (!isatty(cd->fd)) return;
  termios t;
  if (tcgetattr(cd->fd, &t) != 0) return;
  if (!cd->tty_changed) {
    cd->saved = t;
    cd->tty_changed = true;
  }
  // Lines, whatever a terminal program made of the tty; echo only where it is not a secret.
  t.c_lflag |= ICANON;
  t.c_iflag |= ICRNL;
  if (on) t.c_lflag |= ECHO;
  else t.c_lflag &= ~(tcflag_t)ECHO;
  tcsetattr(cd->fd, TCSANOW, &t);
}

void restore_tty(ConsoleDialog* cd) {
  if (cd->tty_changed) tcsetattr(cd->fd, TCSANOW, &cd->saved);
  cd->tty_changed = false;
}

void prompt(ConsoleDialog* cd) {
  const Question& q = cd->questions[cd->answers.size()];
  switch (q.kind) {
    case Ask::Edit: {
      Window* c = window(q.h);
      std::string now = c && !q.secret ? c->text : "";
      echo(cd, !q.secret);
      say("  " + q.label + (now.empty() ? "" : " [" + now + "]") + ": ");
      break;
    }
    case Ask::Check: {
      Window* c = window(q.h);
      echo(cd, true);
      say("  " + q.label + (c && c->check ? " [x]" : " [ ]") + " (y/n): ");
      break;
    }
    case Ask::Radio: {
      echo(cd, true);
      say("  " + (q.label.empty() ? std::string("Choose") : q.label) + ":\n");
      for (size_t i = 0; i < q.choices.size(); i++) {
        Window* c = window(q.choices[i]);
        if (!c) continue;
        say("    " + std::to_string(i + 1) + ") " + plain(c->text) + (c->check ? "  [chosen]" : "") + "\n");
      }
      say("  > ");
      break;
    }
    case Ask::Buttons: {
      echo(cd, true);
      HWND def = default_of(q);
      std::string line = " ";
      for (HWND h : q.choices) {
        Window* c = window(h);
        if (!c) continue;
        line += " [" + plain(c->text) + "]";
        if (h == def) line += "(default)";
      }
      say(line + "\n  > ");
      break;
    }
  }
}

// The first question's text: the caption and what the statics say.
void introduce(ConsoleDialog* cd) {
  Window* d = window(cd->dlg);
  if (!d) return;
  say("\n[" + d->text + "]\n");
  auto& kids = d->children;
  for (size_t i = 0; i < kids.size(); i++) {
    Window* c = window(kids[i]);
    if (!c || !c->visible || c->cls != "static" || c->text.empty()) continue;
    // A static that labels the next field is said with its question.
    Window* next = i + 1 < kids.size() ? window(kids[i + 1]) : nullptr;
    if (next && next->cls != "static" && next->cls != "button") continue;
    say("  " + plain(c->text) + "\n");
  }
}

bool choice_matches(Window* c, const std::string& answer) {
  std::string label = plain(c->text), a = answer;
  for (char& ch : label) ch = (char)std::tolower((unsigned char)ch);
  for (char& ch : a) ch = (char)std::tolower((unsigned char)ch);
  return !a.empty() && label.compare(0, a.size(), a) == 0;
}

// Whether a line answers the question; false asks again.
bool acceptable(const Question& q, const std::string& line) {
  switch (q.kind) {
    case Ask::Edit: return true;
    case Ask::Check: {
      std::string l = line;
      return l.empty() || std::strchr("yYnNxX", l[0]) != nullptr;
    }
    case Ask::Radio: {
      if (line.empty()) return true;
      int n = std::atoi(line.c_str());
      if (n >= 1 && (size_t)n <= q.choices.size()) return true;
      for (HWND h : q.choices)
        if (Window* c = window(h); c && choice_matches(c, line)) return true;
      return false;
    }
    case Ask::Buttons: {
      if (line.empty()) return default_of(q) != 0;
      for (HWND h : q.choices)
        if (Window* c = window(h); c && choice_matches(c, line)) return true;
      return false;
    }
  }
  return false;
}

void stop_asking(ConsoleDialog* cd) {
  State& s = st();
  if (cd->watch) {
    std::unique_lock lk(s.m);
    s.watchers.erase(std::remove_if(s.watchers.begin(), s.watchers.end(),
                                    [&](const Watcher& w) { return w.id == cd->watch; }),
                     s.watchers.end());
    if (s.console_claim == cd->watch) s.console_claim = 0;
  }
  cd->watch = 0;
  restore_tty(cd);
}

void type_text(HWND h, const std::string& text) {
  SendMessage(h, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
  if (text.empty()) SendMessage(h, WM_CHAR, '\b', 1);
  for (char c : text)
    if (IsWindow(h)) SendMessage(h, WM_CHAR, (WPARAM)(unsigned char)c, 1);
}

// On the dialog's task: the answers given as the user would, the button pressed.
void apply(HWND dlg) {
  auto it = g_open.find(dlg);
  if (it == g_open.end()) return;
  ConsoleDialog* cd = it->second;
  std::vector<Answer> answers = std::move(cd->answers);
  cd->answers.clear();
  for (const Answer& a : answers) {
    if (!IsWindow(dlg)) return;
    const Question& q = a.q;
    switch (q.kind) {
      case Ask::Edit:
        if (!a.line.empty() || q.secret) type_text(q.h, a.line);
        break;
      case Ask::Check: {
        Window* c = window(q.h);
        if (!c || a.line.empty()) break;
        bool want = std::strchr("yYxX", a.line[0]) != nullptr;
        if ((c->check != 0) != want) button_click(q.h);
        break;
      }
      case Ask::Radio: {
        if (a.line.empty()) break;
        HWND pick = 0;
        int n = std::atoi(a.line.c_str());
        if (n >= 1 && (size_t)n <= q.choices.size()) pick = q.choices[(size_t)n - 1];
        for (HWND h : q.choices)
          if (Window* c = window(h); !pick && c && choice_matches(c, a.line)) pick = h;
        if (pick) button_click(pick);
        break;
      }
      case Ask::Buttons: {
        HWND pick = a.line.empty() ? default_of(q) : 0;
        for (HWND h : q.choices)
          if (Window* c = window(h); !pick && c && choice_matches(c, a.line)) pick = h;
        // A button still greyed is not pressed: the dialog is offered again.
        if (pick && IsWindowEnabled(pick)) button_click(pick);
        break;
      }
    }
  }
  if ((it = g_open.find(dlg)) != g_open.end()) it->second->asking = false;
  // The modal loop looks again (the dialog may still be open: it is offered anew).
  PostMessage(dlg, WM_NULL, 0, 0);
}

void cancel_on_task(HWND dlg) {
  if (auto it = g_open.find(dlg); it != g_open.end()) it->second->asking = false;
  if (IsWindow(dlg)) SendMessage(dlg, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(dlg, IDCANCEL), BN_CLICKED));
  PostMessage(dlg, WM_NULL, 0, 0);
}

void console_line_ready(int fd, short, void* arg) {
  HWND dlg = (HWND)(uintptr_t)arg;
  auto it = g_open.find(dlg);
  if (it == g_open.end()) return;
  ConsoleDialog* cd = it->second;
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    // Nobody types any more: the dialog is cancelled, and later ones are not offered.
    {
      std::unique_lock lk(st().m);
      st().console_eof = true;
    }
    stop_asking(cd);
    say("\n");
    post_driver_action(dlg, [dlg] { cancel_on_task(dlg); });
    return;
  }
  cd->typed.append(buf, (size_t)n);
  size_t nl;
  while ((nl = cd->typed.find_first_of("\r\n")) != std::string::npos) {
    std::string line = cd->typed.substr(0, nl);
    cd->typed.erase(0, nl + 1);
    if (cd->answers.size() >= cd->questions.size()) break;
    const Question& q = cd->questions[cd->answers.size()];
    if (q.secret) say("\n");
    if (q.kind != Ask::Edit) {
      size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
      line = a == std::string::npos ? "" : line.substr(a, b - a + 1);
    }
    if (!acceptable(q, line)) {
      say("  ?\n");
      prompt(cd);
      continue;
    }
    cd->answers.push_back(Answer{q, line});
    if (cd->answers.size() < cd->questions.size()) {
      prompt(cd);
      continue;
    }
    stop_asking(cd);
    cd->typed.clear();
    post_driver_action(dlg, [dlg] { apply(dlg); });
    return;
  }
}

int dialog_console_fd() {
  const DesktopConfig& c = st().config;
  if (c.console_fd >= 0) return c.console_fd;
  return c.interactive && isatty(0) ? 0 : -1;
}

}  // namespace

void console_dialog_echo(HWND dlg) {
  Window* d = window(dlg);
  if (!d || !st().config.echo_boxes || desktop_has_view()) return;
  std::string line = "desktop: [" + d->text + "]";
  auto& kids = d->children;
  for (size_t i = 0; i < kids.size(); i++) {
    Window* c = window(kids[i]);
    if (!c || !c->visible || c->cls != "static" || c->text.empty()) continue;
    Window* next = i + 1 < kids.size() ? window(kids[i + 1]) : nullptr;
    if (next && next->cls != "static" && next->cls != "button") continue;  // a field's label
    line += " " + plain(c->text);
  }
  std::fprintf(stderr, "%s (a dialog, left open: no console to ask it on)\n", line.c_str());
}

bool console_dialog_begin(HWND dlg) {
  if (desktop_has_view() || st().console_eof) return false;
  int fd = dialog_console_fd();
  if (fd < 0) return false;
  auto* cd = new ConsoleDialog;
  cd->dlg = dlg;
  cd->fd = fd;
  g_open[dlg] = cd;
  return true;
}

// From the modal loop: asks when the dialog is not being asked, nothing else asks on the console
// and no answer waits to be applied.
void console_dialog_poll(HWND dlg) {
  auto it = g_open.find(dlg);
  if (it == g_open.end()) return;
  ConsoleDialog* cd = it->second;
  State& s = st();
  {
    std::unique_lock lk(s.m);
    if (cd->asking || s.console_eof || s.console_claim) return;
    for (OpenBox* b : s.open_boxes)
      if (b->console && !b->answer) return;
  }
  Window* d = window(dlg);
  if (!d) return;
  cd->questions = questions_of(d);
  cd->answers.clear();
  cd->typed.clear();
  if (cd->questions.empty()) return;
  cd->asking = true;
  introduce(cd);
  prompt(cd);
  std::unique_lock lk(s.m);
  int id = s.next_watch_id++;
  s.watchers.push_back(Watcher{id, cd->fd, POLLIN, console_line_ready, (void*)(uintptr_t)dlg});
  cd->watch = id;
  s.console_claim = id;
}

void console_dialog_end(HWND dlg) {
  auto it = g_open.find(dlg);
  if (it == g_open.end()) return;
  ConsoleDialog* cd = it->second;
  stop_asking(cd);
  if (cd->asking) say("\n");
  g_open.erase(it);
  delete cd;
}

}  // namespace dsk
