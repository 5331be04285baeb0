// QTRANR's forms: the dialog templates, menus and accelerators of the front end. The dialog
// procedures fill and read the controls by id; the labels, places and sizes (dialog units) are
// what the user sees.
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/queue/qtranr_forms.h"

namespace {

// Each field has its label to its left in the same row; check boxes and radio buttons carry
// their own. A label with an id is enabled and disabled with its field by the dialog procedure;
// the others are plain text (id 0xFFFF). Two columns start at x 6 and 150; rows are 13 units
// apart; the buttons close the form. The forms fit a 640x480 screen.
#define COL_A 6
// Column B starts where the 134 unit wide boxes of column A end (6 + 134 = 140). Its own boxes end
// at 274, which leaves a margin of 6 in the 280 wide forms.
#define COL_B 140
// ROW(0) is 6 and ROW(7) is 97. A sum such as ROW(1) + 10 is an int again, which is why the tables
// cast it back to SHORT.
#define ROW(n) (SHORT)(6 + 13 * (n))
// The text sits 2 units lower than the row, so its 10 units end level with the 12 unit high field
// beside it. It is 58 wide and the field starts at x + 60, so a longer text would be cut off
// rather than run into the field.
#define LABEL(text, x, y) {0xFFFF, "STATIC", text, SS_LEFT, x, (SHORT)((y) + 2), 58, 10}
// Must keep the same place and size as LABEL, so that both kinds line up when they are mixed in
// one column.
#define NAMED_LABEL(id, text, x, y) {id, "STATIC", text, SS_LEFT, x, (SHORT)((y) + 2), 58, 10}
// The x is the start of the column, not of the edit control, which lies 60 further right: 66 in
// column A and 200 in column B. In column A a width over 74 reaches into column B, so such a field
// needs a row of its own. ES_AUTOHSCROLL lets the user type past the visible width, so cx puts no
// limit on the length of the input.
#define FIELD(id, x, y, cx) {id, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, (SHORT)((x) + 60), y, cx, 12}
// ES_PASSWORD changes only what is drawn. The dialog procedure still reads the typed characters as
// plain text.
#define SECRET(id, x, y, cx) \
  {id, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, (SHORT)((x) + 60), y, cx, 12}
// The height of 70 includes the dropped-down list. The closed box takes one row only, which is why
// these controls can stand 13 units apart without covering each other. With CBS_DROPDOWNLIST the
// user can pick an entry but not type one, and the list is empty until code fills it.
#define CHOICE(id, x, y, cx) {id, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, (SHORT)((x) + 60), y, cx, 70}
// BS_AUTOCHECKBOX flips its own mark on a click, so the dialog procedure only has to set it at the
// start and read it at the end.
#define CHECK(id, text, x, y) {id, "BUTTON", text, WS_TABSTOP | BS_AUTOCHECKBOX, x, y, 134, 12}
// BS_CHECKBOX does not change its mark on a click. It only notifies the dialog, and the dialog
// procedure must set the new state, or the click has no visible effect.
#define MANUAL_CHECK(id, text, x, y) {id, "BUTTON", text, WS_TABSTOP | BS_CHECKBOX, x, y, 134, 12}
// BS_RADIOBUTTON is not the automatic kind either: the dialog procedure has to mark the chosen
// button and clear the others of its set. No WS_GROUP style separates the sets, so the procedure
// must know which ids belong together.
#define RADIO(id, text, x, y, cx) {id, "BUTTON", text, WS_TABSTOP | BS_RADIOBUTTON, x, y, cx, 12}
// Only draws a frame with a title; it does not tie the buttons inside it together. The height has
// to be worked out by hand: three radio buttons from ROW(0) + 10 end at 54, and the frame of 51
// from ROW(0) ends at 57.
#define GROUP(text, x, y, cx, cy) {0xFFFF, "BUTTON", text, BS_GROUPBOX, x, y, cx, cy}
// The y is the row after the last control of the form. The buttons stand 4 below it and are 14
// high, so they end at y + 18, and FORM_HEIGHT(y) leaves 6 units under them. A form's entry in
// kQtranrDialogs must use the same row as its BUTTONS, or the buttons are cut off or float above
// empty space.
#define BUTTONS(y)                                                                  \
  {IDOK, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 6, (SHORT)((y) + 4), 44, 14}, \
  {IDCANCEL, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 56, (SHORT)((y) + 4), 44, 14}, \
  {257, "BUTTON", "Help", WS_TABSTOP | BS_PUSHBUTTON, 106, (SHORT)((y) + 4), 44, 14}
// The height of a form whose button row is at y.
#define FORM_HEIGHT(y) (SHORT)((y) + 24)

// The code page controls of the settings forms, in column B.
#define CODE_PAGES                                                          \
  CHECK(213, "Code page mode", COL_B, ROW(0)),                              \
  LABEL("Language:", COL_B, ROW(1)), CHOICE(214, COL_B, ROW(1), 70),   \
  LABEL("PC code page:", COL_B, ROW(2)), CHOICE(209, COL_B, ROW(2), 70)

// The host program's rows that the settings forms begin with.
#define HOST_PROGRAM                                                        \
  LABEL("Host program:", COL_A, ROW(0)), FIELD(200, COL_A, ROW(0), 70),     \
  LABEL("Timeout (s):", COL_A, ROW(1)),  FIELD(201, COL_A, ROW(1), 30),     \
  LABEL("Option /x=:", COL_A, ROW(2)),   FIELD(202, COL_A, ROW(2), 30),     \
  CHECK(203, "Option /q", COL_A, ROW(3))

// SYSSET and SYSFTQ.
const DialogItemTemplate kSysset[] = {
    HOST_PROGRAM,
    CHECK(204, "Option /v", COL_A, ROW(4)),
    CHECK(211, "Announce the transfer", COL_A, ROW(5)),
    CHECK(212, "Progress marks (/#)", COL_A, ROW(6)),
    CODE_PAGES,
    BUTTONS(ROW(7)),
};

// Has no box 204, unlike kSysset, so 211 and 212 move up one row and the buttons stand at row 6.
// The ids stay the same as there, so code that goes by id can serve both forms.
const DialogItemTemplate kSeticms[] = {
    HOST_PROGRAM,
    CHECK(211, "Announce the transfer", COL_A, ROW(4)),
    CHECK(212, "Progress marks (/#)", COL_A, ROW(5)),
    CODE_PAGES,
    BUTTONS(ROW(6)),
};

// CODE_PAGES fills rows 0 to 2 of column B, so the extra controls begin at row 3. The two radio
// buttons share a row: the first covers 140 to 196 and the second 200 to 256.
const DialogItemTemplate kSetitso[] = {
    HOST_PROGRAM,
    CHECK(211, "Announce the transfer", COL_A, ROW(4)),
    CHECK(212, "Progress marks (/#)", COL_A, ROW(5)),
    CODE_PAGES,
    LABEL("Option /mx=:", COL_B, ROW(3)),  FIELD(206, COL_B, ROW(3), 70),
    RADIO(207, "/mi=s", COL_B, ROW(4), 56), RADIO(208, "/mi=o", (SHORT)(COL_B + 60), ROW(4), 56),
    BUTTONS(ROW(6)),
};

// Takes only part of the host program rows, so it lists them itself instead of using HOST_PROGRAM.
// The controls keep the ids 201, 203, 211 and 212 although their rows differ.
const DialogItemTemplate kSystr[] = {
    LABEL("Timeout (s):", COL_A, ROW(0)), FIELD(201, COL_A, ROW(0), 30),
    CHECK(203, "Option /q", COL_A, ROW(1)),
    CHECK(211, "Announce the transfer", COL_A, ROW(2)),
    CHECK(212, "Progress marks (/#)", COL_A, ROW(3)),
    BUTTONS(ROW(4)),
};

// Field 218 is 210 wide and runs from 66 to 276, across both columns, so column B must stay empty
// in its row. The ids count within one form only: 202 is a check box here and an edit field in the
// settings forms.
const DialogItemTemplate kOpts[] = {
    CHECK(200, "Append to the file", COL_A, ROW(0)),
    CHECK(202, "Text (ASCII)", COL_A, ROW(1)),
    CHECK(205, "CR/LF line ends", COL_A, ROW(2)),
    LABEL("Packet (KB):", COL_B, ROW(0)), FIELD(316, COL_B, ROW(0), 20),
    LABEL("More options:", COL_A, ROW(3)),     FIELD(218, COL_A, ROW(3), 210),
    BUTTONS(ROW(4)),
};

// OPTCICS and OPTCICS_RCV.
const DialogItemTemplate kOptcics[] = {
    GROUP("Data", COL_A, ROW(0), 134, 51),
    RADIO(201, "Default", 12, (SHORT)(ROW(0) + 10), 120),
    RADIO(202, "ASCII", 12, (SHORT)(ROW(1) + 10), 120),
    RADIO(203, "Binary", 12, (SHORT)(ROW(2) + 10), 120),
    GROUP("Line ends", COL_A, ROW(4), 134, 51),
    RADIO(204, "Default", 12, (SHORT)(ROW(4) + 10), 120),
    RADIO(205, "CRLF", 12, (SHORT)(ROW(5) + 10), 120),
    RADIO(206, "NOCRLF", 12, (SHORT)(ROW(6) + 10), 120),
    GROUP("File", COL_B, ROW(0), 134, 90),
    RADIO(101, "Default", 146, (SHORT)(ROW(0) + 10), 120),
    RADIO(103, "FILE=TS", 146, (SHORT)(ROW(1) + 10), 120),
    RADIO(104, "FILE=HTF", 146, (SHORT)(ROW(2) + 10), 120),
    RADIO(105, "FILE=RDR", 146, (SHORT)(ROW(3) + 10), 120),
    RADIO(106, "FILE=LST", 146, (SHORT)(ROW(4) + 10), 120),
    RADIO(107, "FILE=PUN", 146, (SHORT)(ROW(5) + 10), 120),
    LABEL("Packet (KB):", COL_B, ROW(7)), FIELD(316, COL_B, ROW(7), 20),
    LABEL("More options:", COL_A, ROW(8)),     FIELD(218, COL_A, ROW(8), 210),
    LABEL("Comment:", COL_A, ROW(9)),          FIELD(207, COL_A, ROW(9), 210),
    BUTTONS(ROW(10)),
};

// Boxes 202 and 203 are of the manual kind, so their marks change only when the dialog procedure
// sets them. Labels 208 and 210 have ids so that they can be greyed together with fields 209 and
// 211. Column B has five boxes, and that sets the button row to 5.
const DialogItemTemplate kOpticms[] = {
    MANUAL_CHECK(202, "Text", COL_A, ROW(0)),
    MANUAL_CHECK(203, "Binary", COL_A, ROW(1)),
    NAMED_LABEL(208, "Seq. column:", COL_A, ROW(2)), FIELD(209, COL_A, ROW(2), 30),
    NAMED_LABEL(210, "Seq. length:", COL_A, ROW(3)), FIELD(211, COL_A, ROW(3), 30),
    CHECK(212, "Expand tabs (/t)", COL_B, ROW(0)),
    CHECK(213, "Option /u", COL_B, ROW(1)),
    CHECK(214, "Keep the case", COL_B, ROW(2)),
    CHECK(215, "Option /c", COL_B, ROW(3)),
    CHECK(216, "Option /d", COL_B, ROW(4)),
    BUTTONS(ROW(5)),
};

// The same as kOpticms without box 215. Box 216 closes the gap and keeps its id, so code shared by
// the two forms must allow for 215 being absent.
const DialogItemTemplate kOptitso[] = {
    MANUAL_CHECK(202, "Text", COL_A, ROW(0)),
    MANUAL_CHECK(203, "Binary", COL_A, ROW(1)),
    NAMED_LABEL(208, "Seq. column:", COL_A, ROW(2)), FIELD(209, COL_A, ROW(2), 30),
    NAMED_LABEL(210, "Seq. length:", COL_A, ROW(3)), FIELD(211, COL_A, ROW(3), 30),
    CHECK(212, "Expand tabs (/t)", COL_B, ROW(0)),
    CHECK(213, "Option /u", COL_B, ROW(1)),
    CHECK(214, "Keep the case", COL_B, ROW(2)),
    CHECK(216, "Option /d", COL_B, ROW(3)),
    BUTTONS(ROW(4)),
};

// The host-product options: the text handling in column A, the rest in column B, and for the
// printer and punch forms the destination below.
#define TLV_TEXT                                                                      \
  LABEL("Mode:", COL_A, ROW(0)), CHOICE(301, COL_A, ROW(0), 70),                       \
  CHECK(302, "Renumber", COL_A, ROW(1)),                                               \
  NAMED_LABEL(303, "Seq. column:", COL_A, ROW(2)), FIELD(304, COL_A, ROW(2), 30),  \
  NAMED_LABEL(305, "Seq. length:", COL_A, ROW(3)), FIELD(306, COL_A, ROW(3), 30),  \
  CHECK(307, "Keep the case", COL_A, ROW(4))
// Follows directly on rows 0 to 4 of TLV_TEXT. The two receive forms leave it out, so 308 and 309
// do not exist there and GetDlgItem gives no window for them.
#define TLV_TABS                                                                      \
  CHECK(308, "Expand tabs", COL_A, ROW(5)),                                            \
  LABEL("Tab width:", COL_A, ROW(6)), FIELD(309, COL_A, ROW(6), 30)
// Takes row r and rows r + 2 to r + 5 of column B. Row r + 1 is left open for the carriage choice
// of TLV_CMS; in the TSO forms, which do not use that macro, it stays empty.
#define TLV_REST(r)                                                                   \
  CHECK(310, "Option U", COL_B, ROW(r)),                                               \
  LABEL("Replace:", COL_B, ROW((r) + 2)), CHOICE(314, COL_B, ROW((r) + 2), 70),        \
  LABEL("Packet (KB):", COL_B, ROW((r) + 3)), FIELD(316, COL_B, ROW((r) + 3), 20), \
  CHECK(318, "Option AC", COL_B, ROW((r) + 4)),                                        \
  CHECK(321, "Compress", COL_B, ROW((r) + 5))
// Fills the row that TLV_REST leaves open and the one after its last, so both macros must get the
// same r. The terminal box is written out because CHECK would make it 134 wide and cover the field
// at 200; with 58 it ends at 198.
#define TLV_CMS(r)                                                                    \
  NAMED_LABEL(311, "Carriage:", COL_B, ROW((r) + 1)), CHOICE(312, COL_B, ROW((r) + 1), 70), \
  {319, "BUTTON", "Terminal:", WS_TABSTOP | BS_AUTOCHECKBOX, COL_B, ROW((r) + 6), 58, 12},             \
  FIELD(320, COL_B, ROW((r) + 6), 30)
// Needs two free rows in column A, which start at 10 in the CMS forms, below TLV_USER, and at 7 in
// the TSO forms.
#define TLV_DEST(r)                                                                   \
  NAMED_LABEL(334, "Node:", COL_A, ROW(r)),         FIELD(335, COL_A, ROW(r), 70),     \
  NAMED_LABEL(336, "Second node:", COL_A, ROW((r) + 1)), FIELD(337, COL_A, ROW((r) + 1), 70)
// Takes three rows of column A. With r = 7 these are rows 7 to 9, so TLV_DEST(10) can follow
// without a gap.
#define TLV_USER(r)                                                                   \
  CHECK(331, "To the user", COL_A, ROW(r)), CHECK(332, "For the user", COL_A, ROW((r) + 1)), \
  LABEL("User:", COL_A, ROW((r) + 2)), FIELD(333, COL_A, ROW((r) + 2), 70)
// Takes two rows of column B. The rows differ between its users: 7 and 8 in the CMS print form, 10
// and 11 in the TSO one, where three other fields come first.
#define TLV_PRINT(r)                                                                  \
  LABEL("Class:", COL_B, ROW(r)),        FIELD(338, COL_B, ROW(r), 12),                \
  LABEL("Copies:", COL_B, ROW((r) + 1)), FIELD(339, COL_B, ROW((r) + 1), 30)

// Both columns are full up to row 6: tab width ends column A and the terminal ends column B. The
// buttons therefore go to row 7.
const DialogItemTemplate kOptxcmsSnd[] = {TLV_TEXT, TLV_TABS, TLV_REST(0), TLV_CMS(0), BUTTONS(ROW(7))};
// Although the tab rows are missing, the buttons cannot move up, because the terminal of TLV_CMS
// still takes row 6 in column B.
const DialogItemTemplate kOptxcmsRcv[] = {TLV_TEXT, TLV_REST(0), TLV_CMS(0), BUTTONS(ROW(7))};
// Below the common rows, column A holds the user (7 to 9) and the destination (10 and 11), while
// column B holds rows 7 to 11 of the print fields. The two last boxes share row 12. With the
// buttons at row 13 this is the tallest form that uses FORM_HEIGHT: 175 + 24 = 199 units.
const DialogItemTemplate kOptxcmsPr[] = {
    TLV_TEXT, TLV_TABS, TLV_REST(0), TLV_CMS(0), TLV_USER(7), TLV_DEST(10),
    TLV_PRINT(7),
    LABEL("PT:", COL_B, ROW(9)),    FIELD(340, COL_B, ROW(9), 20),
    LABEL("DIS:", COL_B, ROW(10)),  FIELD(341, COL_B, ROW(10), 70),
    LABEL("FORM:", COL_B, ROW(11)), FIELD(342, COL_B, ROW(11), 70),
    CHECK(343, "Option CON", COL_A, ROW(12)), CHECK(344, "Option HO", COL_B, ROW(12)),
    BUTTONS(ROW(13)),
};
// The print form without the ids 338 to 344. The destination ends at row 11, so the buttons take
// row 12.
const DialogItemTemplate kOptxcmsPu[] = {
    TLV_TEXT, TLV_TABS, TLV_REST(0), TLV_CMS(0), TLV_USER(7), TLV_DEST(10), BUTTONS(ROW(12)),
};
// Without TLV_CMS column B ends at row 5, but the tab width in column A still needs row 6, so the
// buttons stay at row 7.
const DialogItemTemplate kOptxtsoSnd[] = {TLV_TEXT, TLV_TABS, TLV_REST(0), BUTTONS(ROW(7))};
// Has neither the tab rows nor TLV_CMS. The last control is the compress box in row 5, and the
// form is one row shorter than the send form.
const DialogItemTemplate kOptxtsoRcv[] = {TLV_TEXT, TLV_REST(0), BUTTONS(ROW(6))};
// The destination uses rows 7 and 8 of column A. Column B goes on to row 11, with 345 to 347 in
// rows 7 to 9 and TLV_PRINT(10) after them, and so decides the button row.
const DialogItemTemplate kOptxtsoPr[] = {
    TLV_TEXT, TLV_TABS, TLV_REST(0), TLV_DEST(7),
    LABEL("EXT:", COL_B, ROW(7)),   FIELD(345, COL_B, ROW(7), 70),
    LABEL("FCB:", COL_B, ROW(8)),   FIELD(346, COL_B, ROW(8), 40),
    LABEL("FORMN:", COL_B, ROW(9)), FIELD(347, COL_B, ROW(9), 40),
    TLV_PRINT(10),
    BUTTONS(ROW(12)),
};
// Ends with the destination in rows 7 and 8, which puts the buttons at row 9.
const DialogItemTemplate kOptxtsoPu[] = {TLV_TEXT, TLV_TABS, TLV_REST(0), TLV_DEST(7), BUTTONS(ROW(9))};

// n is the number of radio buttons inside, and the frame ends exactly where row r + n + 1 begins.
// With r = 0 and n = 3 it is 52 high and runs from 6 to 58, which is ROW(4), so the next control
// in column A may start there.
#define RECFM_GROUP(r, n) GROUP("Record format", COL_A, ROW(r), 134, (SHORT)(13 * (n) + 13))
// The frame of three buttons ends at ROW(4), where the button row begins. Changing the number of
// formats moves that row, and with it the height in kQtranrDialogs.
const DialogItemTemplate kHdatacms[] = {
    RECFM_GROUP(0, 3),
    RADIO(200, "Default", 12, (SHORT)(ROW(0) + 10), 120),
    RADIO(201, "Fixed", 12, (SHORT)(ROW(1) + 10), 120),
    RADIO(202, "Variable", 12, (SHORT)(ROW(2) + 10), 120),
    LABEL("LRECL:", COL_B, ROW(0)), FIELD(204, COL_B, ROW(0), 30),
    BUTTONS(ROW(4)),
};

// The frame of four buttons ends at ROW(5), where LRECL starts. The form has two independent sets
// of radio buttons, 200 to 203 and 212 to 215, and marking one must not clear the other. Button
// 213 is only 58 wide so that field 216 (200 to 230) and the word "bytes" at 234 fit in the same
// row.
const DialogItemTemplate kHdatatso[] = {
    RECFM_GROUP(0, 4),
    RADIO(200, "Default", 12, (SHORT)(ROW(0) + 10), 120),
    RADIO(201, "Fixed", 12, (SHORT)(ROW(1) + 10), 120),
    RADIO(202, "Variable", 12, (SHORT)(ROW(2) + 10), 120),
    RADIO(203, "Undefined", 12, (SHORT)(ROW(3) + 10), 120),
    LABEL("LRECL:", COL_A, ROW(5)),   FIELD(204, COL_A, ROW(5), 30),
    LABEL("BLKSIZE:", COL_A, ROW(6)), FIELD(205, COL_A, ROW(6), 30),
    LABEL("Primary:", COL_B, ROW(0)), FIELD(209, COL_B, ROW(0), 30),
    NAMED_LABEL(210, "Secondary:", COL_B, ROW(1)), FIELD(211, COL_B, ROW(1), 30),
    RADIO(212, "Default unit", COL_B, ROW(2), 134),
    RADIO(213, "Avg. block:", COL_B, ROW(3), 58), FIELD(216, COL_B, ROW(3), 30),
    {217, "STATIC", "bytes", SS_LEFT, (SHORT)(COL_B + 94), (SHORT)(ROW(3) + 2), 40, 10},
    RADIO(214, "Tracks", COL_B, ROW(4), 134),
    RADIO(215, "Cylinders", COL_B, ROW(5), 134),
    BUTTONS(ROW(7)),
};

// There is no default button 200 here, so one of 201 and 202 has to be marked when the form opens,
// or no format appears chosen. Field 206 is narrow but scrolls, so it does not itself hold the
// user to two characters.
const DialogItemTemplate kHdaticms[] = {
    RECFM_GROUP(0, 2),
    RADIO(201, "Fixed", 12, (SHORT)(ROW(0) + 10), 120),
    RADIO(202, "Variable", 12, (SHORT)(ROW(1) + 10), 120),
    LABEL("LRECL:", COL_B, ROW(0)),     FIELD(204, COL_B, ROW(0), 30),
    LABEL("File mode:", COL_B, ROW(1)), FIELD(206, COL_B, ROW(1), 16),
    BUTTONS(ROW(3)),
};

// Three frames stand one below the other without gaps: 6 to 45, 45 to 84 and 84 to 136, which is
// ROW(10). Adding a radio button to one of them means moving every frame under it and the button
// row. The frames hold three separate sets: 201 and 202, 207 and 208, and 213 to 215.
const DialogItemTemplate kHdatitso[] = {
    RECFM_GROUP(0, 2),
    RADIO(201, "Fixed", 12, (SHORT)(ROW(0) + 10), 120),
    RADIO(202, "Variable", 12, (SHORT)(ROW(1) + 10), 120),
    GROUP("Records", COL_A, ROW(3), 134, 39),
    RADIO(207, "Blocked", 12, (SHORT)(ROW(3) + 10), 120),
    RADIO(208, "Unblocked", 12, (SHORT)(ROW(4) + 10), 120),
    GROUP("Space unit", COL_A, ROW(6), 134, 52),
    RADIO(213, "Average block", 12, (SHORT)(ROW(6) + 10), 120),
    RADIO(214, "Tracks", 12, (SHORT)(ROW(7) + 10), 120),
    RADIO(215, "Cylinders", 12, (SHORT)(ROW(8) + 10), 120),
    LABEL("LRECL:", COL_B, ROW(0)),            FIELD(204, COL_B, ROW(0), 30),
    LABEL("BLKSIZE:", COL_B, ROW(1)),          FIELD(205, COL_B, ROW(1), 30),
    LABEL("Volume:", COL_B, ROW(2)),           FIELD(218, COL_B, ROW(2), 40),
    LABEL("Dir. blocks:", COL_B, ROW(3)), FIELD(219, COL_B, ROW(3), 30),
    LABEL("Primary:", COL_B, ROW(4)),    FIELD(209, COL_B, ROW(4), 30),
    LABEL("Secondary:", COL_B, ROW(5)),        FIELD(211, COL_B, ROW(5), 30),
    BUTTONS(ROW(10)),
};

// Shared by the send and receive forms, so a change of its three rows shifts what follows in both.
// The fields accept any character, which field 352 needs because text 46 allows a * for the last
// record.
#define CMS_RANGE                                                             \
  LABEL("First record:", COL_A, ROW(0)), FIELD(351, COL_A, ROW(0), 40),        \
  LABEL("Last record:", COL_A, ROW(1)),  FIELD(352, COL_A, ROW(1), 40),        \
  LABEL("File mode:", COL_A, ROW(2)),    FIELD(358, COL_A, ROW(2), 40)
// LRECL uses row 3 of column A, right after CMS_RANGE. The frame in column B ends at 58, which is
// also ROW(4), so both columns finish just above the buttons.
const DialogItemTemplate kHdatxcmsSnd[] = {
    CMS_RANGE,
    GROUP("Record format", COL_B, ROW(0), 134, 52),
    RADIO(354, "Default", 146, (SHORT)(ROW(0) + 10), 120),
    RADIO(355, "Fixed", 146, (SHORT)(ROW(1) + 10), 120),
    RADIO(356, "Variable", 146, (SHORT)(ROW(2) + 10), 120),
    NAMED_LABEL(359, "LRECL:", COL_A, ROW(3)), FIELD(360, COL_A, ROW(3), 40),
    BUTTONS(ROW(4)),
};

// Only the range rows are present; 354 to 356, 359 and 360 exist in the send form alone.
const DialogItemTemplate kHdatxcmsRcv[] = {CMS_RANGE, BUTTONS(ROW(3))};

// The frame holds four buttons in 65 units and ends where row r + 5 begins. With r = 2 it runs
// from 32 to 97, which is ROW(7), the first free row in both forms that use it.
#define TSO_DISPOSITION(r)                                                     \
  GROUP("Disposition", COL_A, ROW(r), 134, 65),                                 \
  RADIO(383, "Shared (SH)", 12, (SHORT)(ROW(r) + 10), 120),                     \
  RADIO(384, "New (NE)", 12, (SHORT)(ROW((r) + 1) + 10), 120),                  \
  RADIO(385, "Old (OL)", 12, (SHORT)(ROW((r) + 2) + 10), 120),                  \
  RADIO(386, "Modify (MO)", 12, (SHORT)(ROW((r) + 3) + 10), 120)
// The Tab key follows the order of the entries, not their place on the screen: it goes down column
// A and then down column B. Most of the labels have ids because their fields can be greyed with
// them. Column A ends at row 9 and column B at row 8, so the buttons take row 10.
const DialogItemTemplate kHdatxtsoSnd[] = {
    LABEL("Password:", COL_A, ROW(0)), SECRET(362, COL_A, ROW(0), 60),
    LABEL("Volume:", COL_A, ROW(1)),   FIELD(364, COL_A, ROW(1), 40),
    TSO_DISPOSITION(2),
    NAMED_LABEL(359, "LRECL:", COL_A, ROW(7)),         FIELD(360, COL_A, ROW(7), 40),
    NAMED_LABEL(387, "RECFM:", COL_A, ROW(8)), CHOICE(388, COL_A, ROW(8), 60),
    NAMED_LABEL(389, "BLKSIZE:", COL_A, ROW(9)),       FIELD(390, COL_A, ROW(9), 40),
    NAMED_LABEL(365, "Dir. blocks:", COL_B, ROW(0)), FIELD(366, COL_B, ROW(0), 30),
    NAMED_LABEL(367, "Space:", COL_B, ROW(1)),            FIELD(368, COL_B, ROW(1), 40),
    NAMED_LABEL(369, "Secondary:", COL_B, ROW(2)),        FIELD(370, COL_B, ROW(2), 40),
    NAMED_LABEL(371, "Space in:", COL_B, ROW(3)),         CHOICE(372, COL_B, ROW(3), 70),
    NAMED_LABEL(373, "Block length:", COL_B, ROW(4)),     FIELD(374, COL_B, ROW(4), 40),
    NAMED_LABEL(375, "Unit:", COL_B, ROW(5)),             FIELD(376, COL_B, ROW(5), 60),
    NAMED_LABEL(377, "Expiry date:", COL_B, ROW(6)),      FIELD(378, COL_B, ROW(6), 60),
    NAMED_LABEL(379, "Retention:", COL_B, ROW(7)),        FIELD(380, COL_B, ROW(7), 30),
    CHECK(382, "Release unused space", COL_B, ROW(8)),
    BUTTONS(ROW(10)),
};

// Shares 362, 364 and the disposition buttons with the send form. The buttons follow directly on
// the frame, which ends at ROW(7).
const DialogItemTemplate kHdatxtsoRcv[] = {
    LABEL("Password:", COL_A, ROW(0)), SECRET(362, COL_A, ROW(0), 60),
    LABEL("Volume:", COL_A, ROW(1)),   FIELD(364, COL_A, ROW(1), 40),
    TSO_DISPOSITION(2),
    BUTTONS(ROW(7)),
};

// Two separate sets: 200 and 201 switch the log, 202 to 205 choose its limit. The sizes are only
// labels here; the code that reads the ids must give each one the same number.
const DialogItemTemplate kSyslog[] = {
    RADIO(200, "Logging on", COL_A, ROW(0), 134),
    RADIO(201, "Logging off", COL_A, ROW(1), 134),
    GROUP("Log size limit", COL_B, ROW(0), 134, 65),
    RADIO(202, "5 KB", 146, (SHORT)(ROW(0) + 10), 120),
    RADIO(203, "50 KB", 146, (SHORT)(ROW(1) + 10), 120),
    RADIO(204, "100 KB", 146, (SHORT)(ROW(2) + 10), 120),
    RADIO(205, "999 KB", 146, (SHORT)(ROW(3) + 10), 120),
    BUTTONS(ROW(5)),
};

// The PRIMARY panel: the names, type and direction at the top; the list part (static 230
// spans it) below them; the frame 261 and the button row at the bottom, which move up with the
// frame when the list part is hidden.
#define P_STATIC(id, x, y, cx) {id, "STATIC", "", SS_LEFT, x, y, cx, 10}
// There is no LBS_SORT, so the lines appear in the order in which they are added. LBS_NOTIFY is
// what makes the list report selections and double clicks to the panel.
#define P_LIST(id, x, y, cx, cy) {id, "LISTBOX", "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY, x, y, cx, cy}
// LBS_USETABSTOPS makes the list expand tab characters, so one line can hold several aligned
// columns.
#define P_TAB_LIST(id, x, y, cx, cy) \
  {id, "LISTBOX", "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_USETABSTOPS, x, y, cx, cy}
// BS_OWNERDRAW leaves the whole drawing to the parent, which gets WM_DRAWITEM for it. Without an
// answer to that message the button stays blank.
#define P_OWNER(id, x, y) {id, "BUTTON", "", WS_TABSTOP | BS_OWNERDRAW, x, y, 12, 12}
// Here x is the left edge of the box itself, unlike in CHOICE, which adds 60. The height again
// includes the dropped-down list.
#define P_COMBO(id, x, y, cx) {id, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, x, y, cx, 60}
// The fixed width of 40 lets the bottom row stand 46 apart, from 4 to 142.
#define P_BUTTON(id, text, x, y) {id, "BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON, x, y, 40, 14}
// Some lists share one place: 243 and 244 lie on each other, and so do 247 and 248, and 249 and
// 250. The two half lists, 80 to 116 and 118 to 154, fill the same area as one full list, so the
// procedure must show one arrangement and hide the others. The key of a static text moves the
// focus to the next control that can take it, so "H&ost file:" must stay right before 238 and
// "&Session:" right before 266.
const DialogItemTemplate kPrimary[] = {
    {225, "STATIC", "&PC file:", SS_LEFT, 4, 4, 60, 10},        P_OWNER(226, 66, 2),
    {227, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 4, 14, 130, 12},
    {228, "STATIC", "Path:", SS_LEFT, 4, 28, 40, 10},       P_STATIC(229, 46, 28, 88),
    {230, "STATIC", "", SS_LEFT, 4, 68, 268, 106}, P_STATIC(231, 4, 70, 130), P_LIST(235, 4, 80, 130, 92),
    P_OWNER(237, 204, 2),
    {0xFFFF, "STATIC", "H&ost file:", SS_LEFT, 142, 4, 60, 10},
    {238, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 142, 14, 130, 12},
    {239, "STATIC", "Host list:", SS_LEFT, 142, 70, 44, 10}, {240, "STATIC", "CMS files", SS_LEFT, 188, 70, 40, 10},
    P_TAB_LIST(243, 142, 80, 130, 74), P_TAB_LIST(244, 142, 80, 130, 74),
    P_STATIC(245, 226, 70, 46),     P_LIST(247, 142, 80, 130, 36),   P_LIST(248, 142, 80, 130, 36),
    P_LIST(249, 142, 118, 130, 36), P_LIST(250, 142, 118, 130, 36),
    {251, "STATIC", "File &type:", SS_LEFT, 4, 40, 60, 10},       P_COMBO(252, 66, 38, 68),        {253, "STATIC", "Send t&ype:", SS_LEFT, 142, 40, 60, 10},
    P_COMBO(254, 204, 38, 68),      P_STATIC(259, 4, 54, 60),        P_OWNER(260, 66, 52),
    {0xFFFF, "STATIC", "&Session:", SS_LEFT, 142, 54, 40, 10}, P_COMBO(266, 186, 52, 40),
    {261, "STATIC", "", SS_BLACKFRAME, 4, 178, 268, 2},
    P_BUTTON(255, "&Transfer", 4, 182), P_BUTTON(256, "&Close", 50, 182),
    P_BUTTON(257, "&Help", 96, 182),    P_BUTTON(258, "", 142, 182),
    P_BUTTON(262, "&List", 142, 158),   P_BUTTON(263, "&Next", 186, 158), P_BUTTON(264, "C&ancel", 230, 158),
};

// The tip shown once a run.
const DialogItemTemplate kTip[] = {
    {269, "STATIC", "", SS_LEFT, 6, 6, 228, 80},
    {270, "BUTTON", "", WS_TABSTOP | BS_AUTOCHECKBOX, 6, 90, 160, 12},
    {IDOK, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 190, 106, 44, 14},
};

// The host list settings.
const DialogItemTemplate kCmsHostList[] = {
    CHECK(100, "All pages", COL_A, ROW(0)),
    CHECK(101, "Other list layout", COL_A, ROW(1)),
    LABEL("Quit key:", COL_A, ROW(2)),         CHOICE(102, COL_A, ROW(2), 40),
    LABEL("Forward key:", COL_A, ROW(3)),      CHOICE(103, COL_A, ROW(3), 40),
    LABEL("List command:", COL_A, ROW(4)),     FIELD(104, COL_A, ROW(4), 120),
    LABEL("First page text:", COL_A, ROW(5)),  FIELD(105, COL_A, ROW(5), 120),
    LABEL("Text row:", COL_A, ROW(6)),         FIELD(106, COL_A, ROW(6), 30),
    LABEL("Text column:", COL_A, ROW(7)),      FIELD(107, COL_A, ROW(7), 30),
    CHECK(113, "Default rows", COL_A, ROW(8)),
    NAMED_LABEL(120, "First row:", COL_A, ROW(9)), FIELD(108, COL_A, ROW(9), 30),
    NAMED_LABEL(121, "Last row:", COL_A, ROW(10)), FIELD(109, COL_A, ROW(10), 30),
    BUTTONS(ROW(11)),
};
// Uses 100, 101 and 104 for the same choices as the CMS form, but the first row is field 110 here
// and 108 there. Label 125 has an id so that it can be greyed with 110.
const DialogItemTemplate kTsoHostList[] = {
    CHECK(100, "All pages", COL_A, ROW(0)),
    CHECK(101, "Other list layout", COL_A, ROW(1)),
    LABEL("List command:", COL_A, ROW(2)),   FIELD(104, COL_A, ROW(2), 120),
    LABEL("Member command:", COL_A, ROW(3)), FIELD(114, COL_A, ROW(3), 120),
    CHECK(111, "Default first row", COL_A, ROW(4)),
    NAMED_LABEL(125, "First row:", COL_A, ROW(5)), FIELD(110, COL_A, ROW(5), 30),
    BUTTONS(ROW(6)),
};

// The status list is a multiple-selection list; the front end registers its class. Below it the
// four details of the chosen line, then its messages.
#define DETAIL(id, text, y) LABEL(text, 6, y), {id, "STATIC", "", SS_LEFT | SS_NOPREFIX, 66, (SHORT)((y) + 2), 208, 10}
// The class of the two lists must be registered before the dialog is created, since Windows does
// not create a dialog with an unknown control class. The details use SS_NOPREFIX so that an & in a
// file name or command is shown as it is. List 200 has no LBS_NOTIFY and sends no selection
// messages. The only closing button is IDOK, but Esc and the system menu send IDCANCEL, so the
// procedure has to handle both.
const DialogItemTemplate kStatus[] = {
    {103, QTRANR_STATUS_LIST_CLASS, "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY, 6, 6, 268, 72},
    DETAIL(113, "Description:", 80), DETAIL(114, "PC file:", 92), DETAIL(115, "Host file:", 104),
    DETAIL(116, "Command:", 116),
    {200, QTRANR_STATUS_LIST_CLASS, "", WS_VSCROLL | WS_HSCROLL | WS_BORDER, 6, 132, 268, 52},
    {118, "BUTTON", "&Delete", WS_TABSTOP | BS_PUSHBUTTON, 6, 190, 50, 14},
    {119, "BUTTON", "&Select all", WS_TABSTOP | BS_PUSHBUTTON, 62, 190, 50, 14},
    {IDOK, "BUTTON", "Close", WS_TABSTOP | BS_DEFPUSHBUTTON, 168, 190, 50, 14},
    {257, "BUTTON", "Help", WS_TABSTOP | BS_PUSHBUTTON, 224, 190, 50, 14},
};

// Commands 101 to 103 are also sent by the keys in kKeys, so a change of number must be made in
// both tables.
const MenuItemTemplate kFileMenu[] = {
    {MF_STRING, 102, "&New", nullptr, 0},          {MF_STRING, 101, "&Open...", nullptr, 0},
    {MF_STRING, 103, "&Save", nullptr, 0},         {MF_STRING, 104, "Save &As...", nullptr, 0},
    {MF_SEPARATOR, 0, "", nullptr, 0},             {MF_STRING, 106, "E&xit", nullptr, 0},
};
// The transfer menu of each method and host; the main menu's second item is replaced by one.
#define TRANSFER_METHODS                                                                   \
  {MF_STRING, 121, "&IND$FILE", nullptr, 0}, {MF_STRING, 122, "&VELTlink", nullptr, 0},   \
      {MF_STRING, 123, "&FT/Tolvane", nullptr, 0}, {MF_STRING, 124, "&DQ/CICS", nullptr, 0}
// Begins with its own separator, so it has to follow other items; at the head of a menu it would
// draw a line at the top.
#define TRANSFER_HOSTS                                                                     \
  {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 131, "&CMS", nullptr, 0},                 \
      {MF_STRING, 132, "&TSO", nullptr, 0}, {MF_STRING, 133, "CI&CS", nullptr, 0}
// Also brings its separator along, which lets a menu leave the whole block out without a stray
// line.
#define TRANSFER_DIALOGS                                                                   \
  {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 108, "&Options...", nullptr, 0},          \
      {MF_STRING, 110, "&Host data...", nullptr, 0}, {MF_STRING, 111, "S&ettings...", nullptr, 0}
// The three blocks give twelve entries with the separators. The methods are 121 to 124 and the
// hosts 131 to 133, two runs of numbers that code can mark as separate sets.
const MenuItemTemplate kTransferMenu[] = {TRANSFER_METHODS, TRANSFER_HOSTS, TRANSFER_DIALOGS};
// Has no hosts and, of the dialogs, only the settings. Commands 131 to 133, 108 and 110 are absent
// while this menu is shown, so code that marks or greys them finds no item.
const MenuItemTemplate kTransferMenuDq[] = {
    TRANSFER_METHODS, {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 111, "S&ettings...", nullptr, 0}};
// Separators count when an item is addressed by position: "S&napshot" is at position 10, counted
// from 0. The command numbers do not follow the order on the screen, so addressing by command is
// the steadier way.
const MenuItemTemplate kOptionsMenu[] = {
    {MF_STRING, 113, "&Status...", nullptr, 0},      {MF_STRING, 150, "&Log settings...", nullptr, 0},
    {MF_STRING, 140, "Host &list settings...", nullptr, 0}, {MF_SEPARATOR, 0, "", nullptr, 0},
    {MF_STRING, 160, "&Prompt to save", nullptr, 0}, {MF_STRING, 165, "&Default profile", nullptr, 0},
    {MF_STRING, 170, "Show s&tatus", nullptr, 0},    {MF_STRING, 175, "Show t&ip", nullptr, 0},
    {MF_STRING, 176, "Tool&bar hints", nullptr, 0},  {MF_SEPARATOR, 0, "", nullptr, 0},
    {MF_STRING, 400, "S&napshot", nullptr, 0},
};
// Command 118 is also what F1 sends through kKeys.
const MenuItemTemplate kHelpMenu[] = {
    {MF_STRING, 118, "&Index", nullptr, 0},        {MF_STRING, 116, "&Transfer", nullptr, 0},
    {MF_STRING, 117, "&Profiles", nullptr, 0},     {MF_STRING, 115, "&Using help", nullptr, 0},
    {MF_SEPARATOR, 0, "", nullptr, 0},             {MF_STRING, 120, "&About...", nullptr, 0},
};
// The second argument must be the array itself, not a pointer to it, because the number of items
// is taken from it. The entry has command 0, so a popup can only be addressed by its position.
#define POPUP(text, items) {MF_POPUP, 0, text, items, DESKTOP_COUNT(items)}
// The order matters: the transfer popup is replaced by its place as the second item, so a new
// popup must not be put in front of it.
const MenuItemTemplate kMainMenu[] = {
    POPUP("&File", kFileMenu), POPUP("&Transfer", kTransferMenu), POPUP("&Options", kOptionsMenu),
    POPUP("&Help", kHelpMenu),
};
// One popup in a menu of its own, so that the menus of the single methods can offer the transfer
// items without the rest of the main menu.
const MenuItemTemplate kTransferPopup[] = {POPUP("&Transfer", kTransferMenu)};
// The counterpart with the short item list, used by the menu XFRCOM.
const MenuItemTemplate kTransferPopupDq[] = {POPUP("&Transfer", kTransferMenuDq)};

// With FVIRTKEY the letters are virtual key codes, which equal the capital letters. A small 'n'
// would be the code of another key, the decimal point of the number pad. The commands are those of
// the menus, so one handler serves both ways.
const AcceleratorEntry kKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', 102}, {FVIRTKEY | FCONTROL, 'O', 101}, {FVIRTKEY | FCONTROL, 'S', 103},
    {FVIRTKEY, VK_F1, 118},
};

}  // namespace

// Each entry has the number 0 and a name, so the names are what tells the dialogs apart. SYSSET
// and SYSFTQ share one item table, and so do OPTCICS and OPTCICS_RCV; a change there shows in
// both. The height must name the row that the item table gives to BUTTONS: OPTS uses ROW(4), so 58
// + 24 = 82. Entries with WS_CAPTION and an empty title show a blank title bar until code sets the
// text. PRIMARY is a child window without a frame, to be placed inside another window.
const DialogTemplate kQtranrDialogs[] = {
    {0, "SYSSET", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kSysset, DESKTOP_COUNT(kSysset)},
    {0, "SETICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(6)), kSeticms, DESKTOP_COUNT(kSeticms)},
    {0, "SETITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(6)), kSetitso, DESKTOP_COUNT(kSetitso)},
    {0, "SYSFTQ", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kSysset, DESKTOP_COUNT(kSysset)},
    {0, "SYSTR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(4)), kSystr, DESKTOP_COUNT(kSystr)},
    {0, "OPTS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(4)), kOpts, DESKTOP_COUNT(kOpts)},
    {0, "OPTCICS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(10)), kOptcics, DESKTOP_COUNT(kOptcics)},
    {0, "OPTCICS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(10)), kOptcics, DESKTOP_COUNT(kOptcics)},
    {0, "OPTICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(5)), kOpticms, DESKTOP_COUNT(kOpticms)},
    {0, "OPTITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(4)), kOptitso, DESKTOP_COUNT(kOptitso)},
    {0, "OPTXCMS_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kOptxcmsSnd, DESKTOP_COUNT(kOptxcmsSnd)},
    {0, "OPTXCMS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kOptxcmsRcv, DESKTOP_COUNT(kOptxcmsRcv)},
    {0, "OPTXCMS_PR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(13)), kOptxcmsPr, DESKTOP_COUNT(kOptxcmsPr)},
    {0, "OPTXCMS_PU", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(12)), kOptxcmsPu, DESKTOP_COUNT(kOptxcmsPu)},
    {0, "OPTXTSO_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kOptxtsoSnd, DESKTOP_COUNT(kOptxtsoSnd)},
    {0, "OPTXTSO_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(6)), kOptxtsoRcv, DESKTOP_COUNT(kOptxtsoRcv)},
    {0, "OPTXTSO_PR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(12)), kOptxtsoPr, DESKTOP_COUNT(kOptxtsoPr)},
    {0, "OPTXTSO_PU", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(9)), kOptxtsoPu, DESKTOP_COUNT(kOptxtsoPu)},
    {0, "HDATACMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(4)), kHdatacms, DESKTOP_COUNT(kHdatacms)},
    {0, "HDATATSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kHdatatso, DESKTOP_COUNT(kHdatatso)},
    {0, "HDATICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(3)), kHdaticms, DESKTOP_COUNT(kHdaticms)},
    {0, "HDATITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(10)), kHdatitso, DESKTOP_COUNT(kHdatitso)},
    {0, "HDATXCMS_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(4)), kHdatxcmsSnd, DESKTOP_COUNT(kHdatxcmsSnd)},
    {0, "HDATXCMS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(3)), kHdatxcmsRcv, DESKTOP_COUNT(kHdatxcmsRcv)},
    {0, "HDATXTSO_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(10)), kHdatxtsoSnd, DESKTOP_COUNT(kHdatxtsoSnd)},
    {0, "HDATXTSO_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(7)), kHdatxtsoRcv, DESKTOP_COUNT(kHdatxtsoRcv)},
    {0, "SYSLOG", "Transfer log", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, FORM_HEIGHT(ROW(5)), kSyslog, DESKTOP_COUNT(kSyslog)},
    {0, "PRIMARY", "", WS_CHILD | WS_VISIBLE, 0, 0, 276, 198, kPrimary, DESKTOP_COUNT(kPrimary)},
    {0, "CMSHOSTLIST", "CMS file list", DS_MODALFRAME | WS_CAPTION, 0, 0, 280, FORM_HEIGHT(ROW(11)), kCmsHostList,
     DESKTOP_COUNT(kCmsHostList)},
    {0, "TSOHOSTLIST", "TSO data set list", DS_MODALFRAME | WS_CAPTION, 0, 0, 280, FORM_HEIGHT(ROW(6)), kTsoHostList,
     DESKTOP_COUNT(kTsoHostList)},
    {0, "DLG_QTRANTIP", "", DS_MODALFRAME | WS_CAPTION, 0, 0, 240, 126, kTip, DESKTOP_COUNT(kTip)},
    {0, "STATUS", "Transfer status", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 280, 210, kStatus,
     DESKTOP_COUNT(kStatus)},
};
// A const at namespace scope is private to its source file unless it was declared extern before.
// The include of qtranr_forms.h at the top must therefore stay, or qtranr.cpp could not link to
// this and the other tables.
const size_t kQtranrDialogCount = DESKTOP_COUNT(kQtranrDialogs);

// Three names share kTransferPopup, so they cannot differ in their items without a table of their
// own. The count 1 is written by hand: a second entry in one of the popup arrays would be ignored
// until it is raised.
const MenuTemplate kQtranrMenus[] = {
    {0, "qtran", kMainMenu, DESKTOP_COUNT(kMainMenu)},
    {0, "INDCMS", kTransferPopup, 1},
    {0, "INDTSO", kTransferPopup, 1},
    {0, "INDCICS", kTransferPopup, 1},
    {0, "XFRCOM", kTransferPopupDq, 1},
};
// Counts the menus in the table, not the items in them.
const size_t kQtranrMenuCount = DESKTOP_COUNT(kQtranrMenus);

// The name "qtran" is the same as that of the main menu. The two do not clash, because menus and
// accelerators are separate kinds of resource.
const AcceleratorTemplate kQtranrAccelerators[] = {{0, "qtran", kKeys, DESKTOP_COUNT(kKeys)}};
// Follows the array, so a second key table needs no change here.
const size_t kQtranrAcceleratorCount = DESKTOP_COUNT(kQtranrAccelerators);
