// The hub's own records: engines, sessions by letter, logical terminals, clients and the
// registry of hub buffers. Private to platform/shub.
#pragma once
#include <deque>
#include <vector>
#include "shub/shub.h"

namespace shub {

enum { MAX_ENGINES = 8, MAX_CLIENTS = 32, MAX_LT = 32, LETTERS = 26 };

// Largest hub buffer or SF device block handed out.
constexpr DWORD MAX_BUFFER = 0x100000;

struct Engine {
  bool used;
  HTASK task;
  DIPROCFN proc;
  WORD* hub_status;
  bool declared;      // passed a session table to DIREGISTER
};

// One session letter as the hub knows it.
struct Session {
  int engine;         // serving engine, -1 when none
  bool declared;      // from the engine's session table (else learnt from an open or a status)
  BYTE kind;          // 0 display, 1 printer
  WORD bufsize;
  WORD status;        // last DISETSESSIONSTATUS, 0 none
  WORD aq_lt;         // the terminal that started the session's event queue last
};

struct Delivered {
  void* block;
  WORD count;
};

struct Terminal {
  bool open;
  int client;         // slot of the owning client
  int engine;         // slot of the serving engine
  BYTE letter;
  WORD mode;
  HWND hwnd;          // notify window, 0 none
  WORD lost;          // 0, or the return code every request gets now
  bool connected;
  bool reading;
  SHUBREQ req;
  SHUBRESULT result;
  // PSWriteBegin .. PSWriteEnd
  bool writing;
  WORD write_pos;
  WORD write_count;
  std::vector<BYTE> write_cells;
  // events for the client
  std::deque<AQEVENT> events;
  WORD dropped;
  // structured-field channel: the hub's copy of the client's descriptor
  bool has_channel;
  SFCHANNEL channel;
  std::vector<BYTE> channel_ids;
  std::vector<BYTE> channel_data;
  void* sf_write;     // waiting write (a hub buffer), null when none
  WORD sf_write_len;
  std::deque<Delivered> delivered;
  void* taken;        // block handed out by SHUBRQ_TAKESF, freed at the next take or the close
  BYTE info[DIINFO_SIZE];
};

struct Client {
  bool used;
  WORD id;
  HTASK task;
  char name[33];
  SHUBRESULT result;
};

enum BufferKind { BUF_CLIENT, BUF_BLOCK, BUF_LIST };

struct Hub {
  Engine engines[MAX_ENGINES];
  Session sessions[LETTERS];
  Terminal terms[MAX_LT + 1];   // index 0 unused
  Client clients[MAX_CLIENTS];
  WORD next_client_id;
  // DIPROC calls in progress, innermost last. A DIPROC may yield (a message box), so other
  // tasks can call the hub meanwhile: a frame speaks only for the task that made the call.
  struct Frame {
    HTASK task;
    int engine;
  } frames[16];
  int depth;
  UINT notify_message;
  SHUBRESULT general;           // result of calls that name no client or terminal
};

Hub& hub();

// Buffers. owner: the lt that may pass it on (0 when the engine or nobody holds it).
void* buffer_alloc(DWORD size, BufferKind kind, WORD owner);
bool buffer_live(const void* p, BufferKind kind, DWORD* size = nullptr, WORD* owner = nullptr);
void buffer_set_owner(const void* p, WORD owner);
void* buffer_realloc(void* p, DWORD size);
bool buffer_free(void* p);
void buffer_free_owned(WORD owner);   // every client buffer still held by a terminal

// Engines.
int engine_of_caller();               // the engine whose DIPROC this task runs, else the task's own, or -1
int engine_by_task(HTASK task);
// Calls the engine's DIPROC for one request. served: the engine cleared HUBST_REQUEST.
WORD call_diproc(int engine, DIREQ* req, DIOUT* out, bool* served = nullptr);
void engine_lose_terminals(int engine, WORD code);
void engine_forget(int engine);       // the engine is gone: its terminals lost, its sessions and slot free

// Tasks that ended without deregistering: their engines are forgotten, their clients' terminals
// closed. false when the task has ended (a task 0, or no open desktop, counts as running).
bool task_alive(HTASK task);
void sweep_ended_tasks();
void close_terminal(WORD lt);         // 27 on the engine, 29 after the client's last there

// Terminals and events.
void terminal_push_event(WORD lt, const AQEVENT& ev);
void terminal_release(WORD lt);       // frees what the terminal holds and zeroes it
int session_index(WORD letter);       // 0..25 for a letter of either case, -1 otherwise
int terminals_open_on(int letter_index);

}  // namespace shub
