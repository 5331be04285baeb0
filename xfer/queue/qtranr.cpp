// QTRANR: the resource module of the transfer programs. This holds the texts the queue library
// shows; the front end's menus, dialogs and texts join them here.
#include "win16/desktop.h"
#include "xfer/queue/qtranr.h"

namespace {

const StringResource kStrings[] = {
    {QTRANR_START_NOT_FOUND, "The transfer program could not be found: %s (error %d)."},
    {QTRANR_START_FAILED, "The queued transfer could not be started: %s (error %d)."},
    {QTRANR_START_NO_MEMORY, "Not enough memory to start the queued transfer: %s (error %d)."},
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

DESKTOP_LIBRARY(QTRANR_NAME, nullptr, 0, &kResources);
