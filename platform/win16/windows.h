// The calls of KERNEL, USER and DOS that the suite's programs make, as this desktop provides them.
#pragma once
#include "win16/win16_types.h"
#if __has_include("win16/kernel.h")
#include "win16/kernel.h"    // tasks, modules, libraries, recovery points, time, interrupts
#endif
#if __has_include("win16/user.h")
#include "win16/user.h"      // windows, messages, timers, menus, dialogs, message boxes, resources
#endif
#if __has_include("win16/memory.h")
#include "win16/memory.h"    // global and local memory
#endif
#if __has_include("win16/profile.h")
#include "win16/profile.h"   // WIN.INI, SYSTEM.INI and private profile files
#endif
#if __has_include("win16/files.h")
#include "win16/files.h"     // DOS paths and file handles
#endif
#if __has_include("win16/dos.h")
#include "win16/dos.h"       // int 21h services: PSP, interrupt vectors, version
#endif
