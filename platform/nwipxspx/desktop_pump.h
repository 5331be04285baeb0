// NWIPXSPX on the desktop (desktop_pump.cpp): its sockets in the desktop's I/O pump, its timers
// on an 18.2-per-second tick, its clock the desktop's. A program that uses the library on the
// desktop calls this once before SPXINITIALIZE (it does nothing the second time).
#pragma once
void nwipx_desktop_attach();
