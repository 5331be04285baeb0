// QTRANR: the resource module of the transfer programs, the texts the queue library and the
// front end show, in one table. Programs load them by number from the module; code that runs
// before the module is loaded (or without a desktop) reads the table through qtranr_text.
#include "xfer/queue/qtranr.h"

#include "win16/desktop.h"
#include "xfer/queue/qtranr_forms.h"

namespace {

// Holds the one table of texts that both readers share: kResources hands it to the module loader
// and qtranr_text scans it directly. The numbers have gaps (14 is followed by 16), so a text is
// found by its number, never by its position. A number may stand here once only, because
// qtranr_text stops at the first match. The %c, %s and %d marks are a contract with the code that
// formats the text: text 26 needs a string and then an integer, so a translation must keep both in
// that order.
const StringResource kStrings[] = {
    {0, "The transfer on session %c has been started."},
    {1, "The sequence column must be a number from 0 to 32767."},
    {2, "The sequence length must be a number from 0 to 32767."},
    {3, "The record length must be a number from 0 to 32767."},
    {4, "The file mode takes at most two characters."},
    {5, "The block size must be a number from 0 to 32767."},
    {6, "The primary space must be a number from 0 to 32767."},
    {7, "The secondary space must be a number from 0 to 32767."},
    {8, "The average block must be a number from 0 to 32767."},
    {9, "The volume takes at most six characters."},
    {10, "The directory blocks must be a number from 0 to 32767."},
    {11, "The primary space must be a number from 0 to 32767."},
    {12, "The secondary space must be a number from 0 to 32767."},
    {13, "The timeout must be a number from 0 to 32767."},
    {14, "The x value takes digits only."},
    {16, "The mx value takes at most eight characters."},
    {18, "The profile %s was not found."},
    {QTRANR_START_NOT_FOUND, "The transfer program could not be found: %s (error %d)."},
    {20, "The transfer programs could not register with the session hub."},
    {21, "The session hub did not list the sessions."},
    {22, "Not enough memory."},
    {23, "The session list could not be locked."},
    {24, "The session hub could not free the session list."},
    {QTRANR_START_FAILED, "The queued transfer could not be started: %s (error %d)."},
    {27, "Please enter a host file name."},
    {28, "The PC file name or directory is not valid."},
    {29, "This method cannot transfer to this host."},
    {31, "%s is not a transfer profile."},
    {33, "The host file name holds a character the host does not allow."},
    {34, "The transfer command is too long."},
    {35, "%s has a profile version this program cannot read."},
    {36, "Save the changes to %s?"},
    {QTRANR_START_NO_MEMORY, "Not enough memory to start the queued transfer: %s (error %d)."},
    {38, "The tab width must be a number from 0 to 255."},
    {39, "The packet size must be a number from 1 to %d."},
    {40, "The terminal must be a number from 1 to 999."},
    {41, "Please enter a user."},
    {42, "The copies must be a number from 0 to 999."},
    {43, "The PT value must be a number from 0 to 99."},
    {44, "The record length must be a number from 0 to 65535."},
    {45, "The first record must be a number."},
    {46, "The last record must be a number or *."},
    {47, "The last record comes before the first."},
    {48, "The FORMN value must be a number from 0 to 9999."},
    {49, "The directory blocks must be a number from 0 to 1000."},
    {50, "The space takes at most five digits."},
    {51, "The second space takes at most five digits."},
    {52, "The block length takes at most five digits."},
    {53, "The expiry date is not a valid date (mm/dd/yy or yyddd)."},
    {54, "The retention must be a number from 0 to 9999."},
    {55, "The record length must be a number from 0 to 65535."},
    {56, "The block size must be a number from 0 to 9999."},
    {57, "Binary records into a fixed record format may be padded by the host. Transfer anyway?"},
    {59, "Send a binary file to the printer?"},
    {60, "The host session is busy or its input is inhibited."},
    {61, "The cursor of the host session is in a protected field."},
    {62, "%s failed with code %d: %s"},
    {64, "The host session is not ready for a command."},
    {65, "No answer from the host within %d seconds."},
    {66, "The translate tables could not be loaded."},
    {67, "The host file list was cancelled after %d seconds."},
    {68, "The file %s exists. Replace it?"},
    {69, "The resource library ZURUTILR.DLL cannot be loaded."},
    {84, "A transfer is running on this session."},
    {89, "The host file list page did not appear."},
    {90, "The session is not active."},
    {91, "%s: no answer from the session hub."},
    {92, "The sequence column must be a number from 0 to 32767."},
    {93, "The sequence length must be a number from 0 to 32767."},
    {94, "The received data will be appended to %s. Go on?"},
    {95, "Unknown command line: %s"},
    {96, "The profile could not be saved: %s"},
    {97, "The field %s holds characters that would change the transfer command."},
    {100, "Text"},
    {101, "Binary"},
    {110, "None"},
    {111, "ASA"},
    {112, "Machine"},
    {113, "Remove"},
    {114, "Keep"},
    {115, "Replace"},
    {116, "New only"},
    {117, "Append"},
    {120, "Tracks"},
    {121, "Blocks"},
    {122, "Cylinders"},
    {123, "Default"},
    {130, "Default"},
    {131, "F"},
    {132, "FB"},
    {133, "FBA"},
    {134, "FBM"},
    {135, "V"},
    {136, "VB"},
    {137, "VBA"},
    {138, "VBM"},
    {139, "U"},
    {150, "File                "},
    {151, "Printer             "},
    {152, "Punch               "},
    {153, "Reader              "},
    {9000, "2000p:10000 2001p:10001 2002p:10002 2003h:10003 2004h:10004 2005h:10005 2006m:10006 2007m:10007 "
           "2008m:10010 2009m:10011 2010p:10012 2011p:10013 2012p:10014"},
    {20480, "File transfer"},
    {20481, "%s - "},
    {20482, "Untitled"},
    {20483, "CMS files"},
    {20484, "CICS"},
    {20485, "TSO data sets"},
    {20486, "&Transfer"},
    {20487, "Open transfer profile"},
    {20488, "Transfer profiles (*.ft)|*.ft|"},
    {20489, "Save transfer profile as"},
    {20496, "Transfer profiles (*.ft)|*.ft|"},
    {20497, "Settings"},
    {20498, "Options"},
    {20499, "Host data"},
    {20500, "Send"},
    {20501, "Receive"},
    {20502, "Reset"},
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
    {20992, "New profile"},
    {20993, "Open a profile"},
    {20994, "Save the profile"},
    {20995, "Host CMS"},
    {20996, "Host TSO"},
    {20997, "Host CICS"},
    {20998, "Method IND$FILE"},
    {20999, "Method VELTlink"},
    {21000, "Method FT/Tolvane"},
    {21001, "Method DQ/CICS"},
    {21008, "Transfer options"},
    {21009, "Host data"},
    {21010, "Settings"},
    {21011, "Name       Size       Date     Time"},
    {21012, "&More >>"},
    {21013, "<< &Less"},
    {21014, "Tip of the day"},
    {21015, "&Show tips at start"},
    {21016, "OK"},
    {21017, "Did you know...\n"},
    {21024, "You can drag a file from the PC list onto the host list to send it, "},
    {21025, "or from the host list onto the PC list to receive it.\n"},
    {21026, "The List button reads the host's file list off your host session.\n"},
    {21027, "A profile (.ft) keeps every choice of a transfer; "},
    {21028, "open it again to repeat the transfer.\n"},
    {21029, "The Status command shows the queued and finished transfers of every session.\n"},
    {21030, "Turn this tip off with the check box below."},
};

// The lambda runs once, when the program's static objects are initialised, and lets the members be
// set by name whatever their order in ModuleResources. The counts defined in other source files
// are read at that moment. They must therefore be compile-time constants there: C++ leaves the
// order of run-time initialisation between source files open, so a count computed at run time
// could still be zero here. A further kind of resource needs both its pointer and its count.
const ModuleResources kResources = [] {
  ModuleResources r;
  r.strings = kStrings;
  // The count comes from the array itself, so a text can be added to or taken out of kStrings
  // without a change here.
  r.string_count = DESKTOP_COUNT(kStrings);
  // From here on the tables belong to other source files, and each pointer must be paired with the
  // count of its own table. A count that is too large would let a search run past the end of the
  // array.
  r.menus = kQtranrMenus;
  r.menu_count = kQtranrMenuCount;
  r.dialogs = kQtranrDialogs;
  r.dialog_count = kQtranrDialogCount;
  r.accelerators = kQtranrAccelerators;
  r.accelerator_count = kQtranrAcceleratorCount;
  r.bitmaps = kQtranrFaces;
  r.bitmap_count = kQtranrFaceCount;
  r.cursors = kQtranrCursors;
  r.cursor_count = kQtranrCursorCount;
  return r;
}();

}  // namespace

// Walks kStrings from the start and compares numbers, without going through kResources or any
// loaded module. The result points at a string literal: it stays valid for the whole run and must
// not be freed or written to. For example, 20504 gives "running", while 15, which is not in the
// table, gives the empty string.
const char* qtranr_text(int id) {
  // The loop variable is a reference, so the entries are not copied. The scan is linear, which
  // means the table needs no sorting, and a miss costs one pass over all of it.
  for (const StringResource& s : kStrings)
    if (s.id == id) return s.text;
  // An empty string rather than null lets a caller format or measure the result without a check of
  // its own. A caller that must notice a missing text has to test for the empty string.
  return "";
}

// The macro gets the address of kResources, not a copy, so that object must keep static storage.
// It also has to stay above this line: within one source file static objects are initialised in
// the order of their definition, and anything this line defines comes after kResources is filled.
DESKTOP_LIBRARY(QTRANR_NAME, nullptr, 0, &kResources);
