// Printing: no printer driver yet, so every job is refused as a driver without a port would.
#include "gdi/gdi_internal.h"

int StartDoc(HDC, const DOCINFO*) { return SP_ERROR; }
int StartPage(HDC) { return SP_ERROR; }
int EndPage(HDC) { return SP_ERROR; }
int EndDoc(HDC) { return SP_ERROR; }
int AbortDoc(HDC) { return SP_ERROR; }
int SetAbortProc(HDC, ABORTPROC) { return SP_ERROR; }
int Escape(HDC, int escape, int, LPCSTR, void*) {
  // No escape is supported: QUERYESCSUPPORT answers 0, the others fail.
  return escape == QUERYESCSUPPORT ? 0 : SP_ERROR;
}
