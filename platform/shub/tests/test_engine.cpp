/*
 * Plays the engine opposite the hub, so that tests can see what the hub asks for and choose the
 * answers. A test calls reset and then runs SHUBTENG, which registers DIPROC and pumps messages.
 * DIPROC logs each request, acts on the one shared Engine object and posts events back through
 * aq_post. Window messages make the engine post, notify, shut down or deregister from its own
 * task. Sessions must be set up before the program starts, because engine_main builds its session
 * table from them.
 */
#include "test_engine.h"
#include <cctype>
#include <cstring>
#include "win16/desktop.h"
#include "win16/windows.h"

namespace testeng {

std::function<void()> other_client_body;

Engine& engine() {
  static Engine e;
  return e;
}

// Everything is put back except other_client_body, which keeps its last value. Function 38 hands
// out pointers into the session elements, so those pointers die when the sessions are cleared
// here.
void reset(const char* letters, bool declare) {
  Engine& e = engine();
  e.sessions.clear();
  for (const char* p = letters; *p; p++) {
    Sess s{};
    s.letter = (BYTE)std::toupper((unsigned char)*p);
    s.kind = std::islower((unsigned char)*p) ? 1 : 0;
    // 1920 is 0x0780, stored low byte first as 0x80, 0x07.
    s.psbuf[GEOM + 4] = 1920 & 0xFF;
    s.psbuf[GEOM + 5] = 1920 >> 8;
    s.psbuf[GEOM + 6] = 80;
    e.sessions.push_back(s);
  }
  std::memset(e.lts, 0, sizeof e.lts);
  e.calls.clear();
  e.keys.clear();
  e.hub_status = 0;
  e.declare = declare;
  e.clear_bit2 = true;
  e.no_pointers = false;
  e.terminating = false;
  e.registrations = 0;
  e.hwnd = 0;
  e.task = 0;
  e.to_post = AQEVENT{};
  e.channel_seen = nullptr;
  e.sf_data_seen.clear();
  e.deliver_block = nullptr;
  e.on_call = nullptr;
}

// Takes 'A' to 'Z' and spaces only: "CA" gives 0xA2, 0xA0. The caller keeps pos plus the length
// inside the presentation space.
void set_ps_text(int session, int pos, const char* ascii) {
  // Buffer code of upper-case letters: 0xA0 + n.
  for (int i = 0; ascii[i]; i++)
    engine().sessions[session].psbuf[PS + pos + i] =
        ascii[i] == ' ' ? 0x10 : (BYTE)(0xA0 + (ascii[i] - 'A'));
}

void aq_post(int session, WORD type, WORD a, WORD b, WORD c, WORD d, DWORD e) {
  Sess& s = engine().sessions[session];
  // Without a target, or while held, the event is dropped, not queued for later.
  if (!s.aq_target || s.held) return;
  AQEVENT ev{type, a, b, c, d, e};
  DIPOSTAQ(s.aq_target, &ev);
}

std::vector<Call> calls_of(WORD func) {
  std::vector<Call> out;
  for (const Call& c : engine().calls)
    if (c.func == func) out.push_back(c);
  return out;
}

WORD DIPROC(DIREQ* req, DIOUT* out) {
  Engine& e = engine();
  // Logged before the hook and before any refusal, so calls_of also finds refused calls, with arg
  // as it came in.
  e.calls.push_back(Call{req->func, req->lt, req->arg, req->length, req->keep, GetCurrentTask()});
  if (e.on_call) e.on_call(req);
  WORD f = req->func;
  if (e.terminating && f != 2 && f != 27 && f != 29 && f != 38) return 0;
  LTENT* lt = req->lt <= 32 ? &e.lts[req->lt] : nullptr;
  bool known = lt && lt->open;
  // These five functions need no open lt; for the others an unknown lt answers 1 with nothing
  // done.
  if (!known && f != 28 && f != 29 && f != 30 && f != 37 && f != 47) return 1;
  Sess* s = known ? &e.sessions[lt->session] : nullptr;
  int si = known ? lt->session : -1;
  switch (f) {
    case 2:
      s->aq_target = req->lt;
      aq_post(si, 2);
      aq_post(si, 4);
      aq_post(si, 1, 0, 1919, 7, 9);
      aq_post(si, 3);
      break;
    case 3: s->aq_target = 0; break;
    case 6:
      req->arg &= 0x0F;
      lt->notify = (BYTE)req->arg;
      break;
    // The end of the range is inclusive: arg 80 with length 80 gives 80 to 159. Length 0 counts as
    // 1920.
    case 15: aq_post(si, 1, req->arg, (WORD)(req->arg + (req->length ? req->length : 1920) - 1), 7, 9); break;
    case 18: break;
    case 19: e.keys.push_back(req->arg); break;
    case 20:
      // Ends after arg keys or at the first zero key, whichever comes first.
      for (WORD i = 0; i < req->arg && req->keys[i]; i++) e.keys.push_back(req->keys[i]);
      DIFREEBUFFER(req->keys);
      break;
    case 24: e.channel_seen = DISFCHANNEL(req->lt); if (e.channel_seen) lt->sf = e.channel_seen; break;
    case 26: {
      if (!lt->sf) break;
      WORD len = 0;
      BYTE* data = DISFWRITEDATA(req->lt, &len);
      if (data) {
        e.sf_data_seen.assign(data, data + len);
        DIFREEBUFFER(data);
      }
      if (e.deliver_block) DIDELIVERSF(req->lt, e.deliver_block, 5);
      break;
    }
    case 23: lt->sf = nullptr; break;
    case 27:
      if (s->aq_target == req->lt) s->aq_target = 0;
      s->opens--;
      std::memset(lt, 0, sizeof *lt);
      break;
    case 28:
    case 37: {
      int found = -1;
      for (size_t i = 0; i < e.sessions.size(); i++)
        if (e.sessions[i].letter == std::toupper(req->arg & 0xFF)) found = (int)i;
      if (found < 0 || req->lt > 32) return 0;
      e.lts[req->lt] = LTENT{(WORD)found, 1, 0, nullptr};
      e.sessions[found].opens++;
      break;
    }
    case 29:
      if (--e.registrations == 0) e.terminating = true;
      break;
    case 30: e.registrations++; break;
    case 32:
      // Posted before held is set, since aq_post drops events for a held session; function 33
      // clears held first for the same reason.
      aq_post(si, 15);
      s->held = true;
      break;
    case 33:
      s->held = false;
      aq_post(si, 2);
      aq_post(si, 4);
      aq_post(si, 1, 0, 1919, 7, 9);
      break;
    case 38:
      if (e.no_pointers) break;
      out->ps = s->psbuf + PS;
      out->attr = s->psbuf + ATTR;
      out->alt_size = 1920;
      out->status_text = s->psbuf + STATUS;
      out->group_ind = s->psbuf + GROUP;
      out->geom = s->psbuf + GEOM;
      out->reserved = nullptr;
      out->transparency = s->psbuf + BITMAP;
      std::memset(out->zero, 0, sizeof out->zero);
      break;
    case 47:
      e.registrations--;
      // Set before the shutdown calls, so a request that reaches DIPROC during them already meets
      // the terminating rule.
      e.terminating = true;
      for (WORD i = 1; i <= 32; i++)
        if (e.lts[i].open) CISESSIONSHUTDOWN(e.sessions[e.lts[i].session].letter, 'A');
      break;
    case 48:
      out->info[DIINFO_MODEL] = s->kind ? DIINFO_MODEL_PRINTER : 0;
      break;
    default: return 0;
  }
  // Calls that returned earlier leave the bit as it was; here a status of 7 becomes 3.
  if (e.clear_bit2) e.hub_status &= (WORD)~4;
  return 1;
}

namespace {

LRESULT engine_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Engine& e = engine();
  switch (msg) {
    case MSG_POST: DIPOSTAQ(wp, &e.to_post); return 0;
    case MSG_HOSTNOTIFY: DIHOSTNOTIFY(wp, (WORD)lp); return 0;
    case MSG_SHUTDOWN_ALL:
      for (WORD i = 1; i <= 32; i++)
        if (e.lts[i].open) CISESSIONSHUTDOWN(e.sessions[e.lts[i].session].letter, (WORD)lp);
      return 0;
    case MSG_QUIT_SILENTLY: PostQuitMessage(0); return 0;   // ends without deregistering
    case MSG_DEREGISTER:
      DIREGISTERPROC(nullptr);
      DIREGISTER(0, nullptr, nullptr, 0);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

int engine_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  Engine& e = engine();
  WNDCLASS wc{};
  wc.lpfnWndProc = engine_wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = "SHUBTENG";
  RegisterClass(&wc);
  e.hwnd = CreateWindow("SHUBTENG", "SHUBTENG", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  e.task = GetCurrentTask();
  // hwnd, task and DIPROC are in place before DIREGISTER, so a request made during registration
  // finds them ready.
  DIREGISTERPROC(&DIPROC);
  std::vector<SHUBSESSDECL> table;
  for (const Sess& s : e.sessions) table.push_back(SHUBSESSDECL{s.letter, s.kind, 4});
  if (e.declare)
    DIREGISTER(0, &e.hub_status, table.data(), (WORD)table.size());
  else
    DIREGISTER(0, &e.hub_status, nullptr, 0);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

int client_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (other_client_body) other_client_body();
  return 0;
}

DESKTOP_PROGRAM("SHUBTENG", engine_main);
DESKTOP_PROGRAM("SHUBTCLI", client_main);

}  // namespace
}  // namespace testeng
