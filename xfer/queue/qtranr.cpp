// QTRANR: the resource module of the transfer programs, the texts the queue library and the
// front end show, in one table. Programs load them by number from the module; code that runs
// before the module is loaded (or without a desktop) reads the table through qtranr_text.
#include "xfer/queue/qtranr.h"

#include "win16/desktop.h"

namespace {

const StringResource kStrings[] = {
    {0, "The transfer on session %c has been started."},
    {18, "The profile %s was not found."},
    {QTRANR_START_NOT_FOUND, "The transfer program could not be found: %s (error %d)."},
    {QTRANR_START_FAILED, "The queued transfer could not be started: %s (error %d)."},
    {27, "Please enter a host file name."},
    {28, "The PC file name or directory is not valid."},
    {31, "%s is not a transfer profile."},
    {33, "The host file name holds a character the host does not allow."},
    {34, "The transfer command is too long."},
    {35, "%s has a profile version this program cannot read."},
    {36, "Save the changes to %s?"},
    {QTRANR_START_NO_MEMORY, "Not enough memory to start the queued transfer: %s (error %d)."},
    {60, "The host session is busy or its input is inhibited."},
    {61, "The cursor of the host session is in a protected field."},
    {62, "%s failed with code %d: %s"},
    {64, "The host session is not ready for a command."},
    {65, "No answer from the host within %d seconds."},
    {66, "The translate tables could not be loaded."},
    {67, "The host file list was cancelled after %d seconds."},
    {84, "A transfer is running on this session."},
    {89, "The host file list page did not appear."},
    {90, "The session is not active."},
    {91, "%s: no answer from the session hub."},
    {95, "Unknown command line: %s"},
    {96, "The profile could not be saved: %s"},
    {97, "The field %s holds characters that would change the transfer command."},
    {20482, "Untitled"},
    {QTRANR_WORD_INITIALIZING, "initializing"},
    {QTRANR_WORD_RUNNING, "running"},
    {QTRANR_WORD_ERROR, "error"},
    {QTRANR_WORD_COMPLETE, "complete"},
    {QTRANR_WORD_QUEUED, "queued"},
    {QTRANR_WORD_SEND, "send"},
    {QTRANR_WORD_RECEIVE, "receive"},
    {QTRANR_WORD_IDLE, "idle"},
    {QTRANR_QUEUED_NOW_RUNNING, "This transfer has started meanwhile; list the status again to see its messages."},
    {QTRANR_LOG_CREATE_FAILED, "The transfer log %s cannot be created."},
};

const ModuleResources kResources = [] {
  ModuleResources r;
  r.strings = kStrings;
  r.string_count = DESKTOP_COUNT(kStrings);
  return r;
}();

}  // namespace

const char* qtranr_text(int id) {
  for (const StringResource& s : kStrings)
    if (s.id == id) return s.text;
  return "";
}

DESKTOP_LIBRARY(QTRANR_NAME, nullptr, 0, &kResources);
