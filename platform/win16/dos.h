// DOS services through int 21h that the suite calls: the PSP, interrupt vectors and the version.
// (The environment block, GetDOSEnvironment, is KERNEL's: kernel.h.)
//
// The current PSP belongs to the running task: each task has a PSP of its own, which it finds
// current when it starts; a task that sets another PSP (a DIPROC switching to its engine's)
// sets it for itself only, until it sets its own back.
//
// Interrupt vectors are desktop-wide, as DOS's are. A vector is a tagged callable: the handler
// code runs as the interrupt, the tag says what it is, so tests can see what was installed and
// what was put back. A vector with no handler reads as 0:0, the mark of an interrupt nobody
// serves (NetBIOS's 5Ch, for one, until a stand-in installs it).
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "win16/win16_types.h"

// Registers of an interrupt call.
struct DOSREGS {
  WORD ax, bx, cx, dx, si, di, ds, es, flags;
};
#define DOS_CARRY 0x0001  // set in flags when a service fails

typedef void (*DOSINTPROC)(DOSREGS* regs, void* context);

struct DOSVECTOR {
  DOSINTPROC proc;    // null: the vector is 0:0
  void* context;      // handed to proc
  const char* tag;    // what the vector is, for traces and tests (kept as a pointer)
};

// ---- PSP (int 21h 51h / 50h) -----------------------------------------------------------------
WORD dos_get_psp();
void dos_set_psp(WORD psp);
WORD dos_task_psp();                      // the calling task's own PSP, whatever is current
UINT GetCurrentPDB();                     // KERNEL's name for the task's PSP

// ---- interrupt vectors (int 21h 35h / 25h) -----------------------------------------------------
DOSVECTOR dos_get_vector(BYTE number);
void dos_set_vector(BYTE number, const DOSVECTOR& vector);
BOOL dos_vector_is_unset(BYTE number);
// Raises the interrupt: runs its handler with the registers. FALSE when the vector is 0:0.
BOOL dos_interrupt(BYTE number, DOSREGS* regs);
// Every dos_set_vector since the last reset, oldest first: which vector, and the tag set.
struct DOSVECTORCHANGE {
  BYTE number;
  std::string tag;
};
std::vector<DOSVECTORCHANGE> dos_vector_changes();
void dos_reset_vectors();                 // BIOS and DOS defaults back, history cleared

// ---- version -----------------------------------------------------------------------------------
WORD dos_get_version();                   // int 21h 30h: AL major, AH minor; DOS 6.00 as GetVersion
void dos_set_version(BYTE major, BYTE minor);

// int 21h for the services above that pass only registers: 0Eh, 19h, 25h (restore of a vector
// read with 35h), 30h, 35h, 50h, 51h. Unknown services set the carry flag with AX = 1.
void DOS3Call(DOSREGS* regs);
