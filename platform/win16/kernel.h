// KERNEL: tasks, modules and libraries, recovery points, time, interrupts, strings.
// Every call keeps the Windows 3.x behaviour the suite relies on: results below 32 from
// WinExec and LoadLibrary are error codes, handles are 16-bit, one task runs at a time.
#pragma once
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include "win16/win16_types.h"

#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p)) <= 0xFFFF)

// ---- Tasks and programs -------------------------------------------------------------
// Starts the program named by the first word of cmdline (path and ".EXE" ignored) as a new
// task and runs it until it first yields. Returns its instance handle (>= 32), 2 when no such
// program is registered, 0 when out of memory. The show state is recorded for the task.
UINT WinExec(LPCSTR cmdline, UINT show);
HTASK GetCurrentTask();
// Lets every other task with work run once, then returns. TRUE when another task ran.
BOOL Yield();
// Procedure instances need no thunks on this desktop: the procedure itself is returned.
inline FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
inline void FreeProcInstance(FARPROC) {}
template <typename F>
inline F MakeProcInstance(F proc, HINSTANCE) { return proc; }
template <typename F>
inline void FreeProcInstance(F) {}

// ---- Modules and libraries ------------------------------------------------------------
// Library modules are found by name (case-insensitive, with or without ".DLL") in the module
// registry; any other name is loaded with dlopen from the configured library directory only.
// A name holding a path separator, a drive or ".." is refused with 2. Errors are < 32.
HINSTANCE LoadLibrary(LPCSTR name);
void FreeLibrary(HINSTANCE hlib);
// By name, or by ordinal with MAKEINTRESOURCE(ordinal). NULL when not exported.
FARPROC GetProcAddress(HINSTANCE hmod, LPCSTR name_or_ordinal);
// Handle of a loaded library or running program by module name; 0 when not loaded.
HMODULE GetModuleHandle(LPCSTR name);
int GetModuleUsage(HINSTANCE hinst);
// The module's file in the desktop's Windows directory ("C:\WINDOWS\NAME.EXE" when drive C:
// holds it); returns the length copied.
int GetModuleFileName(HINSTANCE hinst, LPSTR buf, int size);

// ---- Recovery points ---------------------------------------------------------------------
// Catch saves the execution context and returns 0; Throw(buf, n) returns to that Catch, which
// then returns n. Only a Catch whose routine is still running may be thrown to. Throw also
// unwinds the desktop's own state held by the task since the Catch (messages sent to it get
// the result 0, modal loops entered since are left), so no lock or baton is held across it.
struct CATCHBUF {
  std::jmp_buf jb;
  HTASK task;
  unsigned depth;  // desktop frames of the task when Catch ran
};
typedef CATCHBUF* LPCATCHBUF;
std::jmp_buf& desktop_catch_prepare(CATCHBUF& buf);
inline std::jmp_buf& desktop_catch_prepare(CATCHBUF* buf) { return desktop_catch_prepare(*buf); }
#define Catch(buf) setjmp(desktop_catch_prepare(buf))
[[noreturn]] void Throw(CATCHBUF& buf, int value);
[[noreturn]] inline void Throw(CATCHBUF* buf, int value) { Throw(*buf, value); }

// ---- Time ----------------------------------------------------------------------------------
// Milliseconds since the desktop started, on its one clock (real, or virtual in tests).
DWORD GetTickCount();
DWORD GetCurrentTime();

// ---- Interrupt time --------------------------------------------------------------------------
// Interrupt-time code (the I/O watchers' callbacks and completions raised by stand-in libraries)
// never runs while interrupts are disabled; it is held until they are enabled again.
// Calls nest: each disable needs one enable.
void disable_interrupts();
void enable_interrupts();
inline void _disable() { disable_interrupts(); }
inline void _enable() { enable_interrupts(); }

// ---- System information ----------------------------------------------------------------------
#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_WIN286 0x0010
#define WF_ENHANCED 0x0020
#define WF_WIN386 0x0020
#define WF_80x87 0x0400
DWORD GetWinFlags();     // protected mode, 386, Enhanced mode unless the desktop says Standard
DWORD GetVersion();      // Windows 3.10 on DOS 6.00
// The environment block: "NAME=value\0" strings ended by an empty string.
LPSTR GetDOSEnvironment();
void OutputDebugString(LPCSTR text);

// ---- Strings ---------------------------------------------------------------------------------
int lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);
// As Windows: %[-][#][0][width][.precision][l|h]type with d, i, u, x, X, c, s and %; without
// "l" an integer is 16-bit (as the 16-bit int was), with "l" 32-bit; %p is a native pointer.
// The output is cut at 1024 bytes including the terminating zero; returns the length written.
int wsprintf(LPSTR buf, LPCSTR format, ...);
int wvsprintf(LPSTR buf, LPCSTR format, va_list args);
