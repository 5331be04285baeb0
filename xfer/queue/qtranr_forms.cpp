// QTRANR's forms: the dialog templates, menus and accelerators of the front end. Positions and
// sizes are nominal (nothing is painted); what counts is each template's controls by id, class and
// style, which the dialog procedures fill and read.
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/queue/qtranr_forms.h"

namespace {

#define ITEM_EDIT(id, y) {id, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 80, y, 100, 12}
#define ITEM_PASSWORD(id, y) {id, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 80, y, 100, 12}
#define ITEM_CHECK(id, y) {id, "BUTTON", "", WS_TABSTOP | BS_AUTOCHECKBOX, 4, y, 120, 12}
#define ITEM_MANUAL_CHECK(id, y) {id, "BUTTON", "", WS_TABSTOP | BS_CHECKBOX, 4, y, 120, 12}
#define ITEM_RADIO(id, y) {id, "BUTTON", "", WS_TABSTOP | BS_RADIOBUTTON, 4, y, 120, 12}
#define ITEM_COMBO(id, y) {id, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 80, y, 120, 60}
#define ITEM_STATIC(id, y) {id, "STATIC", "", SS_LEFT, 4, y, 70, 12}
#define ITEM_DEFAULT(id, text, y) {id, "BUTTON", text, WS_TABSTOP | BS_DEFPUSHBUTTON, 4, y, 40, 14}
#define ITEM_BUTTON(id, text, y) {id, "BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON, 50, y, 40, 14}

const DialogItemTemplate kSysset[] = {
    ITEM_EDIT(200, 4),
    ITEM_EDIT(201, 18),
    ITEM_EDIT(202, 32),
    ITEM_CHECK(203, 46),
    ITEM_CHECK(204, 60),
    ITEM_CHECK(211, 74),
    ITEM_CHECK(212, 88),
    ITEM_CHECK(213, 102),
    ITEM_COMBO(214, 116),
    ITEM_COMBO(209, 130),
    ITEM_DEFAULT(IDOK, "OK", 144),
    ITEM_BUTTON(IDCANCEL, "Cancel", 144),
    ITEM_BUTTON(257, "Help", 144),
};

const DialogItemTemplate kSeticms[] = {
    ITEM_EDIT(200, 4),
    ITEM_EDIT(201, 18),
    ITEM_EDIT(202, 32),
    ITEM_CHECK(203, 46),
    ITEM_CHECK(211, 60),
    ITEM_CHECK(212, 74),
    ITEM_CHECK(213, 88),
    ITEM_COMBO(214, 102),
    ITEM_COMBO(209, 116),
    ITEM_DEFAULT(IDOK, "OK", 130),
    ITEM_BUTTON(IDCANCEL, "Cancel", 130),
    ITEM_BUTTON(257, "Help", 130),
};

const DialogItemTemplate kSetitso[] = {
    ITEM_EDIT(200, 4),
    ITEM_EDIT(201, 18),
    ITEM_EDIT(202, 32),
    ITEM_CHECK(203, 46),
    ITEM_CHECK(211, 60),
    ITEM_CHECK(212, 74),
    ITEM_CHECK(213, 88),
    ITEM_COMBO(214, 102),
    ITEM_COMBO(209, 116),
    ITEM_EDIT(206, 130),
    ITEM_RADIO(207, 144),
    ITEM_RADIO(208, 158),
    ITEM_DEFAULT(IDOK, "OK", 172),
    ITEM_BUTTON(IDCANCEL, "Cancel", 172),
    ITEM_BUTTON(257, "Help", 172),
};

const DialogItemTemplate kSysftq[] = {
    ITEM_EDIT(200, 4),
    ITEM_EDIT(201, 18),
    ITEM_EDIT(202, 32),
    ITEM_CHECK(203, 46),
    ITEM_CHECK(204, 60),
    ITEM_CHECK(211, 74),
    ITEM_CHECK(212, 88),
    ITEM_CHECK(213, 102),
    ITEM_COMBO(214, 116),
    ITEM_COMBO(209, 130),
    ITEM_DEFAULT(IDOK, "OK", 144),
    ITEM_BUTTON(IDCANCEL, "Cancel", 144),
    ITEM_BUTTON(257, "Help", 144),
};

const DialogItemTemplate kSystr[] = {
    ITEM_EDIT(201, 4),
    ITEM_CHECK(203, 18),
    ITEM_CHECK(211, 32),
    ITEM_CHECK(212, 46),
    ITEM_DEFAULT(IDOK, "OK", 60),
    ITEM_BUTTON(IDCANCEL, "Cancel", 60),
    ITEM_BUTTON(257, "Help", 60),
};

const DialogItemTemplate kOpts[] = {
    ITEM_CHECK(200, 4),
    ITEM_CHECK(202, 18),
    ITEM_CHECK(205, 32),
    ITEM_EDIT(316, 46),
    ITEM_EDIT(218, 60),
    ITEM_DEFAULT(IDOK, "OK", 74),
    ITEM_BUTTON(IDCANCEL, "Cancel", 74),
    ITEM_BUTTON(257, "Help", 74),
};

const DialogItemTemplate kOptcics[] = {
    ITEM_RADIO(201, 4),
    ITEM_RADIO(202, 18),
    ITEM_RADIO(203, 32),
    ITEM_RADIO(204, 46),
    ITEM_RADIO(205, 60),
    ITEM_RADIO(206, 74),
    ITEM_RADIO(101, 88),
    ITEM_RADIO(103, 102),
    ITEM_RADIO(104, 116),
    ITEM_RADIO(105, 130),
    ITEM_RADIO(106, 144),
    ITEM_RADIO(107, 158),
    ITEM_EDIT(316, 172),
    ITEM_EDIT(218, 186),
    ITEM_EDIT(207, 200),
    ITEM_DEFAULT(IDOK, "OK", 214),
    ITEM_BUTTON(IDCANCEL, "Cancel", 214),
    ITEM_BUTTON(257, "Help", 214),
};

const DialogItemTemplate kOptcicsRcv[] = {
    ITEM_RADIO(201, 4),
    ITEM_RADIO(202, 18),
    ITEM_RADIO(203, 32),
    ITEM_RADIO(204, 46),
    ITEM_RADIO(205, 60),
    ITEM_RADIO(206, 74),
    ITEM_RADIO(101, 88),
    ITEM_RADIO(103, 102),
    ITEM_RADIO(104, 116),
    ITEM_RADIO(105, 130),
    ITEM_RADIO(106, 144),
    ITEM_RADIO(107, 158),
    ITEM_EDIT(316, 172),
    ITEM_EDIT(218, 186),
    ITEM_EDIT(207, 200),
    ITEM_DEFAULT(IDOK, "OK", 214),
    ITEM_BUTTON(IDCANCEL, "Cancel", 214),
    ITEM_BUTTON(257, "Help", 214),
};

const DialogItemTemplate kOpticms[] = {
    ITEM_MANUAL_CHECK(202, 4),
    ITEM_MANUAL_CHECK(203, 18),
    ITEM_STATIC(208, 32),
    ITEM_EDIT(209, 46),
    ITEM_STATIC(210, 60),
    ITEM_EDIT(211, 74),
    ITEM_CHECK(212, 88),
    ITEM_CHECK(213, 102),
    ITEM_CHECK(214, 116),
    ITEM_CHECK(215, 130),
    ITEM_CHECK(216, 144),
    ITEM_DEFAULT(IDOK, "OK", 158),
    ITEM_BUTTON(IDCANCEL, "Cancel", 158),
    ITEM_BUTTON(257, "Help", 158),
};

const DialogItemTemplate kOptitso[] = {
    ITEM_MANUAL_CHECK(202, 4),
    ITEM_MANUAL_CHECK(203, 18),
    ITEM_STATIC(208, 32),
    ITEM_EDIT(209, 46),
    ITEM_STATIC(210, 60),
    ITEM_EDIT(211, 74),
    ITEM_CHECK(212, 88),
    ITEM_CHECK(213, 102),
    ITEM_CHECK(214, 116),
    ITEM_CHECK(216, 130),
    ITEM_DEFAULT(IDOK, "OK", 144),
    ITEM_BUTTON(IDCANCEL, "Cancel", 144),
    ITEM_BUTTON(257, "Help", 144),
};

const DialogItemTemplate kOptxcmsSnd[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_STATIC(311, 144),
    ITEM_COMBO(312, 158),
    ITEM_COMBO(314, 172),
    ITEM_EDIT(316, 186),
    ITEM_CHECK(318, 200),
    ITEM_CHECK(319, 214),
    ITEM_EDIT(320, 228),
    ITEM_CHECK(321, 242),
    ITEM_DEFAULT(IDOK, "OK", 256),
    ITEM_BUTTON(IDCANCEL, "Cancel", 256),
    ITEM_BUTTON(257, "Help", 256),
};

const DialogItemTemplate kOptxcmsRcv[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(310, 102),
    ITEM_STATIC(311, 116),
    ITEM_COMBO(312, 130),
    ITEM_COMBO(314, 144),
    ITEM_EDIT(316, 158),
    ITEM_CHECK(318, 172),
    ITEM_CHECK(319, 186),
    ITEM_EDIT(320, 200),
    ITEM_CHECK(321, 214),
    ITEM_DEFAULT(IDOK, "OK", 228),
    ITEM_BUTTON(IDCANCEL, "Cancel", 228),
    ITEM_BUTTON(257, "Help", 228),
};

const DialogItemTemplate kOptxcmsPr[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_STATIC(311, 144),
    ITEM_COMBO(312, 158),
    ITEM_COMBO(314, 172),
    ITEM_EDIT(316, 186),
    ITEM_CHECK(318, 200),
    ITEM_CHECK(319, 214),
    ITEM_EDIT(320, 228),
    ITEM_CHECK(321, 242),
    ITEM_CHECK(331, 256),
    ITEM_CHECK(332, 270),
    ITEM_EDIT(333, 284),
    ITEM_STATIC(334, 298),
    ITEM_EDIT(335, 312),
    ITEM_STATIC(336, 326),
    ITEM_EDIT(337, 340),
    ITEM_EDIT(338, 354),
    ITEM_EDIT(339, 368),
    ITEM_EDIT(340, 382),
    ITEM_EDIT(341, 396),
    ITEM_EDIT(342, 410),
    ITEM_CHECK(343, 424),
    ITEM_CHECK(344, 438),
    ITEM_DEFAULT(IDOK, "OK", 452),
    ITEM_BUTTON(IDCANCEL, "Cancel", 452),
    ITEM_BUTTON(257, "Help", 452),
};

const DialogItemTemplate kOptxcmsPu[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_STATIC(311, 144),
    ITEM_COMBO(312, 158),
    ITEM_COMBO(314, 172),
    ITEM_EDIT(316, 186),
    ITEM_CHECK(318, 200),
    ITEM_CHECK(319, 214),
    ITEM_EDIT(320, 228),
    ITEM_CHECK(321, 242),
    ITEM_CHECK(331, 256),
    ITEM_CHECK(332, 270),
    ITEM_EDIT(333, 284),
    ITEM_STATIC(334, 298),
    ITEM_EDIT(335, 312),
    ITEM_STATIC(336, 326),
    ITEM_EDIT(337, 340),
    ITEM_DEFAULT(IDOK, "OK", 354),
    ITEM_BUTTON(IDCANCEL, "Cancel", 354),
    ITEM_BUTTON(257, "Help", 354),
};

const DialogItemTemplate kOptxtsoSnd[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_COMBO(314, 144),
    ITEM_EDIT(316, 158),
    ITEM_CHECK(318, 172),
    ITEM_CHECK(321, 186),
    ITEM_DEFAULT(IDOK, "OK", 200),
    ITEM_BUTTON(IDCANCEL, "Cancel", 200),
    ITEM_BUTTON(257, "Help", 200),
};

const DialogItemTemplate kOptxtsoRcv[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(310, 102),
    ITEM_COMBO(314, 116),
    ITEM_EDIT(316, 130),
    ITEM_CHECK(318, 144),
    ITEM_CHECK(321, 158),
    ITEM_DEFAULT(IDOK, "OK", 172),
    ITEM_BUTTON(IDCANCEL, "Cancel", 172),
    ITEM_BUTTON(257, "Help", 172),
};

const DialogItemTemplate kOptxtsoPr[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_COMBO(314, 144),
    ITEM_EDIT(316, 158),
    ITEM_CHECK(318, 172),
    ITEM_CHECK(321, 186),
    ITEM_STATIC(334, 200),
    ITEM_EDIT(335, 214),
    ITEM_STATIC(336, 228),
    ITEM_EDIT(337, 242),
    ITEM_EDIT(345, 256),
    ITEM_EDIT(346, 270),
    ITEM_EDIT(347, 284),
    ITEM_EDIT(338, 298),
    ITEM_EDIT(339, 312),
    ITEM_DEFAULT(IDOK, "OK", 326),
    ITEM_BUTTON(IDCANCEL, "Cancel", 326),
    ITEM_BUTTON(257, "Help", 326),
};

const DialogItemTemplate kOptxtsoPu[] = {
    ITEM_COMBO(301, 4),
    ITEM_CHECK(302, 18),
    ITEM_STATIC(303, 32),
    ITEM_EDIT(304, 46),
    ITEM_STATIC(305, 60),
    ITEM_EDIT(306, 74),
    ITEM_CHECK(307, 88),
    ITEM_CHECK(308, 102),
    ITEM_EDIT(309, 116),
    ITEM_CHECK(310, 130),
    ITEM_COMBO(314, 144),
    ITEM_EDIT(316, 158),
    ITEM_CHECK(318, 172),
    ITEM_CHECK(321, 186),
    ITEM_STATIC(334, 200),
    ITEM_EDIT(335, 214),
    ITEM_STATIC(336, 228),
    ITEM_EDIT(337, 242),
    ITEM_DEFAULT(IDOK, "OK", 256),
    ITEM_BUTTON(IDCANCEL, "Cancel", 256),
    ITEM_BUTTON(257, "Help", 256),
};

const DialogItemTemplate kHdatacms[] = {
    ITEM_RADIO(200, 4),
    ITEM_RADIO(201, 18),
    ITEM_RADIO(202, 32),
    ITEM_EDIT(204, 46),
    ITEM_DEFAULT(IDOK, "OK", 60),
    ITEM_BUTTON(IDCANCEL, "Cancel", 60),
    ITEM_BUTTON(257, "Help", 60),
};

const DialogItemTemplate kHdatatso[] = {
    ITEM_RADIO(200, 4),
    ITEM_RADIO(201, 18),
    ITEM_RADIO(202, 32),
    ITEM_RADIO(203, 46),
    ITEM_EDIT(204, 60),
    ITEM_EDIT(205, 74),
    ITEM_EDIT(209, 88),
    ITEM_STATIC(210, 102),
    ITEM_EDIT(211, 116),
    ITEM_RADIO(212, 130),
    ITEM_RADIO(213, 144),
    ITEM_RADIO(214, 158),
    ITEM_RADIO(215, 172),
    ITEM_EDIT(216, 186),
    ITEM_STATIC(217, 200),
    ITEM_DEFAULT(IDOK, "OK", 214),
    ITEM_BUTTON(IDCANCEL, "Cancel", 214),
    ITEM_BUTTON(257, "Help", 214),
};

const DialogItemTemplate kHdaticms[] = {
    ITEM_RADIO(201, 4),
    ITEM_RADIO(202, 18),
    ITEM_EDIT(204, 32),
    ITEM_EDIT(206, 46),
    ITEM_DEFAULT(IDOK, "OK", 60),
    ITEM_BUTTON(IDCANCEL, "Cancel", 60),
    ITEM_BUTTON(257, "Help", 60),
};

const DialogItemTemplate kHdatitso[] = {
    ITEM_RADIO(201, 4),
    ITEM_RADIO(202, 18),
    ITEM_RADIO(207, 32),
    ITEM_RADIO(208, 46),
    ITEM_RADIO(213, 60),
    ITEM_RADIO(214, 74),
    ITEM_RADIO(215, 88),
    ITEM_EDIT(204, 102),
    ITEM_EDIT(205, 116),
    ITEM_EDIT(218, 130),
    ITEM_EDIT(219, 144),
    ITEM_EDIT(209, 158),
    ITEM_EDIT(211, 172),
    ITEM_DEFAULT(IDOK, "OK", 186),
    ITEM_BUTTON(IDCANCEL, "Cancel", 186),
    ITEM_BUTTON(257, "Help", 186),
};

const DialogItemTemplate kHdatxcmsSnd[] = {
    ITEM_EDIT(351, 4),
    ITEM_EDIT(352, 18),
    ITEM_RADIO(354, 32),
    ITEM_RADIO(355, 46),
    ITEM_RADIO(356, 60),
    ITEM_EDIT(358, 74),
    ITEM_STATIC(359, 88),
    ITEM_EDIT(360, 102),
    ITEM_DEFAULT(IDOK, "OK", 116),
    ITEM_BUTTON(IDCANCEL, "Cancel", 116),
    ITEM_BUTTON(257, "Help", 116),
};

const DialogItemTemplate kHdatxcmsRcv[] = {
    ITEM_EDIT(351, 4),
    ITEM_EDIT(352, 18),
    ITEM_EDIT(358, 32),
    ITEM_DEFAULT(IDOK, "OK", 46),
    ITEM_BUTTON(IDCANCEL, "Cancel", 46),
    ITEM_BUTTON(257, "Help", 46),
};

const DialogItemTemplate kHdatxtsoSnd[] = {
    ITEM_PASSWORD(362, 4),
    ITEM_EDIT(364, 18),
    ITEM_STATIC(365, 32),
    ITEM_EDIT(366, 46),
    ITEM_STATIC(367, 60),
    ITEM_EDIT(368, 74),
    ITEM_STATIC(369, 88),
    ITEM_EDIT(370, 102),
    ITEM_STATIC(371, 116),
    ITEM_COMBO(372, 130),
    ITEM_STATIC(373, 144),
    ITEM_EDIT(374, 158),
    ITEM_STATIC(375, 172),
    ITEM_EDIT(376, 186),
    ITEM_STATIC(377, 200),
    ITEM_EDIT(378, 214),
    ITEM_STATIC(379, 228),
    ITEM_EDIT(380, 242),
    ITEM_CHECK(382, 256),
    ITEM_RADIO(383, 270),
    ITEM_RADIO(384, 284),
    ITEM_RADIO(385, 298),
    ITEM_RADIO(386, 312),
    ITEM_STATIC(359, 326),
    ITEM_EDIT(360, 340),
    ITEM_STATIC(387, 354),
    ITEM_COMBO(388, 368),
    ITEM_STATIC(389, 382),
    ITEM_EDIT(390, 396),
    ITEM_DEFAULT(IDOK, "OK", 410),
    ITEM_BUTTON(IDCANCEL, "Cancel", 410),
    ITEM_BUTTON(257, "Help", 410),
};

const DialogItemTemplate kHdatxtsoRcv[] = {
    ITEM_PASSWORD(362, 4),
    ITEM_EDIT(364, 18),
    ITEM_RADIO(383, 32),
    ITEM_RADIO(384, 46),
    ITEM_RADIO(385, 60),
    ITEM_RADIO(386, 74),
    ITEM_DEFAULT(IDOK, "OK", 88),
    ITEM_BUTTON(IDCANCEL, "Cancel", 88),
    ITEM_BUTTON(257, "Help", 88),
};

const DialogItemTemplate kSyslog[] = {
    ITEM_RADIO(200, 4),
    ITEM_RADIO(201, 18),
    ITEM_RADIO(202, 32),
    ITEM_RADIO(203, 46),
    ITEM_RADIO(204, 60),
    ITEM_RADIO(205, 74),
    ITEM_DEFAULT(IDOK, "OK", 88),
    ITEM_BUTTON(IDCANCEL, "Cancel", 88),
    ITEM_BUTTON(257, "Help", 88),
};

// The PRIMARY panel: the names, type and direction at the top; the list part (static 230
// spans it) below them; the frame 261 and the button row at the bottom, which move up with the
// frame when the list part is hidden.
#define P_STATIC(id, x, y, cx) {id, "STATIC", "", SS_LEFT, x, y, cx, 10}
#define P_LIST(id, x, y, cx, cy) {id, "LISTBOX", "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY, x, y, cx, cy}
#define P_OWNER(id, x, y) {id, "BUTTON", "", WS_TABSTOP | BS_OWNERDRAW, x, y, 12, 12}
#define P_COMBO(id, x, y, cx) {id, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, x, y, cx, 60}
#define P_BUTTON(id, text, x, y) {id, "BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON, x, y, 40, 14}
const DialogItemTemplate kPrimary[] = {
    {225, "STATIC", "&PC file:", SS_LEFT, 4, 4, 60, 10},        P_OWNER(226, 66, 2),
    {227, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 4, 14, 130, 12},
    {228, "STATIC", "Path:", SS_LEFT, 4, 28, 40, 10},       P_STATIC(229, 46, 28, 88),
    {230, "STATIC", "", SS_LEFT, 4, 68, 268, 106}, P_STATIC(231, 4, 70, 130), P_LIST(235, 4, 80, 130, 92),
    P_OWNER(237, 204, 2),
    {238, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 142, 14, 130, 12},
    P_STATIC(239, 142, 70, 40),     P_STATIC(240, 184, 70, 40),
    P_LIST(243, 142, 80, 130, 74),  P_LIST(244, 142, 80, 130, 74),
    P_STATIC(245, 226, 70, 46),     P_LIST(247, 142, 80, 130, 36),   P_LIST(248, 142, 80, 130, 36),
    P_LIST(249, 142, 118, 130, 36), P_LIST(250, 142, 118, 130, 36),
    {251, "STATIC", "File &type:", SS_LEFT, 4, 40, 60, 10},       P_COMBO(252, 66, 38, 68),        {253, "STATIC", "Send t&ype:", SS_LEFT, 142, 40, 60, 10},
    P_COMBO(254, 204, 38, 68),      P_STATIC(259, 4, 54, 60),        P_OWNER(260, 66, 52),
    P_COMBO(266, 82, 52, 40),
    {261, "STATIC", "", SS_BLACKFRAME, 4, 178, 268, 2},
    P_BUTTON(255, "&Transfer", 4, 182), P_BUTTON(256, "&Close", 50, 182),
    P_BUTTON(257, "&Help", 96, 182),    P_BUTTON(258, "", 142, 182),
    P_BUTTON(262, "&List", 142, 158),   P_BUTTON(263, "&Next", 186, 158), P_BUTTON(264, "C&ancel", 230, 158),
};

// The tip shown once a run.
const DialogItemTemplate kTip[] = {
    {269, "STATIC", "", SS_LEFT, 4, 4, 230, 80}, ITEM_CHECK(270, 90), ITEM_DEFAULT(IDOK, "OK", 106),
};

// The host list settings.
const DialogItemTemplate kCmsHostList[] = {
    ITEM_CHECK(100, 4),   ITEM_CHECK(101, 18),  ITEM_COMBO(102, 32),  ITEM_COMBO(103, 46),
    ITEM_EDIT(104, 60),   ITEM_EDIT(105, 74),   ITEM_EDIT(106, 88),   ITEM_EDIT(107, 102),
    ITEM_CHECK(113, 116), ITEM_EDIT(108, 130),  ITEM_EDIT(109, 144),  ITEM_STATIC(120, 130),
    ITEM_STATIC(121, 144), ITEM_DEFAULT(IDOK, "OK", 160), ITEM_BUTTON(IDCANCEL, "Cancel", 160),
    ITEM_BUTTON(257, "Help", 160),
};
const DialogItemTemplate kTsoHostList[] = {
    ITEM_CHECK(100, 4),  ITEM_CHECK(101, 18),  ITEM_EDIT(104, 32),    ITEM_EDIT(114, 46),
    ITEM_CHECK(111, 60), ITEM_EDIT(110, 74),   ITEM_STATIC(125, 74),  ITEM_DEFAULT(IDOK, "OK", 90),
    ITEM_BUTTON(IDCANCEL, "Cancel", 90), ITEM_BUTTON(257, "Help", 90),
};

// The status list is a multiple-selection list; the front end registers its class.
const DialogItemTemplate kStatus[] = {
    {103, QTRANR_STATUS_LIST_CLASS, "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY, 4, 4, 300, 80},
    ITEM_STATIC(113, 90), ITEM_STATIC(114, 104), ITEM_STATIC(115, 118), ITEM_STATIC(116, 132),
    {200, QTRANR_STATUS_LIST_CLASS, "", WS_VSCROLL | WS_HSCROLL | WS_BORDER, 4, 146, 300, 60},
    ITEM_BUTTON(118, "Delete", 212), ITEM_BUTTON(119, "Select all", 212),
    ITEM_DEFAULT(IDOK, "Close", 212), ITEM_BUTTON(257, "Help", 212),
};

const MenuItemTemplate kFileMenu[] = {
    {MF_STRING, 102, "&New", nullptr, 0},          {MF_STRING, 101, "&Open...", nullptr, 0},
    {MF_STRING, 103, "&Save", nullptr, 0},         {MF_STRING, 104, "Save &As...", nullptr, 0},
    {MF_SEPARATOR, 0, "", nullptr, 0},             {MF_STRING, 106, "E&xit", nullptr, 0},
};
// The transfer menu of each method and host; the main menu's second item is replaced by one.
#define TRANSFER_METHODS                                                                   \
  {MF_STRING, 121, "&IND$FILE", nullptr, 0}, {MF_STRING, 122, "&VELTlink", nullptr, 0},   \
      {MF_STRING, 123, "&FT/Tolvane", nullptr, 0}, {MF_STRING, 124, "&DQ/CICS", nullptr, 0}
#define TRANSFER_HOSTS                                                                     \
  {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 131, "&CMS", nullptr, 0},                 \
      {MF_STRING, 132, "&TSO", nullptr, 0}, {MF_STRING, 133, "CI&CS", nullptr, 0}
#define TRANSFER_DIALOGS                                                                   \
  {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 108, "&Options...", nullptr, 0},          \
      {MF_STRING, 110, "&Host data...", nullptr, 0}, {MF_STRING, 111, "S&ettings...", nullptr, 0}
const MenuItemTemplate kTransferMenu[] = {TRANSFER_METHODS, TRANSFER_HOSTS, TRANSFER_DIALOGS};
const MenuItemTemplate kTransferMenuDq[] = {
    TRANSFER_METHODS, {MF_SEPARATOR, 0, "", nullptr, 0}, {MF_STRING, 111, "S&ettings...", nullptr, 0}};
const MenuItemTemplate kOptionsMenu[] = {
    {MF_STRING, 113, "&Status...", nullptr, 0},      {MF_STRING, 150, "&Log settings...", nullptr, 0},
    {MF_STRING, 140, "Host &list settings...", nullptr, 0}, {MF_SEPARATOR, 0, "", nullptr, 0},
    {MF_STRING, 160, "&Prompt to save", nullptr, 0}, {MF_STRING, 165, "&Default profile", nullptr, 0},
    {MF_STRING, 170, "Show s&tatus", nullptr, 0},    {MF_STRING, 175, "Show t&ip", nullptr, 0},
    {MF_STRING, 176, "Tool&bar hints", nullptr, 0},  {MF_SEPARATOR, 0, "", nullptr, 0},
    {MF_STRING, 400, "S&napshot", nullptr, 0},
};
const MenuItemTemplate kHelpMenu[] = {
    {MF_STRING, 118, "&Index", nullptr, 0},        {MF_STRING, 116, "&Transfer", nullptr, 0},
    {MF_STRING, 117, "&Profiles", nullptr, 0},     {MF_STRING, 115, "&Using help", nullptr, 0},
    {MF_SEPARATOR, 0, "", nullptr, 0},             {MF_STRING, 120, "&About...", nullptr, 0},
};
#define POPUP(text, items) {MF_POPUP, 0, text, items, DESKTOP_COUNT(items)}
const MenuItemTemplate kMainMenu[] = {
    POPUP("&File", kFileMenu), POPUP("&Transfer", kTransferMenu), POPUP("&Options", kOptionsMenu),
    POPUP("&Help", kHelpMenu),
};
const MenuItemTemplate kTransferPopup[] = {POPUP("&Transfer", kTransferMenu)};
const MenuItemTemplate kTransferPopupDq[] = {POPUP("&Transfer", kTransferMenuDq)};

const AcceleratorEntry kKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', 102}, {FVIRTKEY | FCONTROL, 'O', 101}, {FVIRTKEY | FCONTROL, 'S', 103},
    {FVIRTKEY, VK_F1, 118},
};

}  // namespace

const DialogTemplate kQtranrDialogs[] = {
    {0, "SYSSET", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 162, kSysset, DESKTOP_COUNT(kSysset)},
    {0, "SETICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 148, kSeticms, DESKTOP_COUNT(kSeticms)},
    {0, "SETITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 190, kSetitso, DESKTOP_COUNT(kSetitso)},
    {0, "SYSFTQ", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 162, kSysftq, DESKTOP_COUNT(kSysftq)},
    {0, "SYSTR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 78, kSystr, DESKTOP_COUNT(kSystr)},
    {0, "OPTS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 92, kOpts, DESKTOP_COUNT(kOpts)},
    {0, "OPTCICS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 232, kOptcics, DESKTOP_COUNT(kOptcics)},
    {0, "OPTCICS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 232, kOptcicsRcv, DESKTOP_COUNT(kOptcicsRcv)},
    {0, "OPTICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 176, kOpticms, DESKTOP_COUNT(kOpticms)},
    {0, "OPTITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 162, kOptitso, DESKTOP_COUNT(kOptitso)},
    {0, "OPTXCMS_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 274, kOptxcmsSnd, DESKTOP_COUNT(kOptxcmsSnd)},
    {0, "OPTXCMS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 246, kOptxcmsRcv, DESKTOP_COUNT(kOptxcmsRcv)},
    {0, "OPTXCMS_PR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 470, kOptxcmsPr, DESKTOP_COUNT(kOptxcmsPr)},
    {0, "OPTXCMS_PU", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 372, kOptxcmsPu, DESKTOP_COUNT(kOptxcmsPu)},
    {0, "OPTXTSO_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 218, kOptxtsoSnd, DESKTOP_COUNT(kOptxtsoSnd)},
    {0, "OPTXTSO_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 190, kOptxtsoRcv, DESKTOP_COUNT(kOptxtsoRcv)},
    {0, "OPTXTSO_PR", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 344, kOptxtsoPr, DESKTOP_COUNT(kOptxtsoPr)},
    {0, "OPTXTSO_PU", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 274, kOptxtsoPu, DESKTOP_COUNT(kOptxtsoPu)},
    {0, "HDATACMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 78, kHdatacms, DESKTOP_COUNT(kHdatacms)},
    {0, "HDATATSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 232, kHdatatso, DESKTOP_COUNT(kHdatatso)},
    {0, "HDATICMS", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 78, kHdaticms, DESKTOP_COUNT(kHdaticms)},
    {0, "HDATITSO", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 204, kHdatitso, DESKTOP_COUNT(kHdatitso)},
    {0, "HDATXCMS_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 134, kHdatxcmsSnd, DESKTOP_COUNT(kHdatxcmsSnd)},
    {0, "HDATXCMS_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 64, kHdatxcmsRcv, DESKTOP_COUNT(kHdatxcmsRcv)},
    {0, "HDATXTSO_SND", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 428, kHdatxtsoSnd, DESKTOP_COUNT(kHdatxtsoSnd)},
    {0, "HDATXTSO_RCV", "", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 106, kHdatxtsoRcv, DESKTOP_COUNT(kHdatxtsoRcv)},
    {0, "SYSLOG", "Transfer log", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 106, kSyslog, DESKTOP_COUNT(kSyslog)},
    {0, "PRIMARY", "", WS_CHILD | WS_VISIBLE, 0, 0, 276, 198, kPrimary, DESKTOP_COUNT(kPrimary)},
    {0, "CMSHOSTLIST", "CMS file list", DS_MODALFRAME | WS_CAPTION, 0, 0, 240, 180, kCmsHostList,
     DESKTOP_COUNT(kCmsHostList)},
    {0, "TSOHOSTLIST", "TSO data set list", DS_MODALFRAME | WS_CAPTION, 0, 0, 240, 110, kTsoHostList,
     DESKTOP_COUNT(kTsoHostList)},
    {0, "DLG_QTRANTIP", "", DS_MODALFRAME | WS_CAPTION, 0, 0, 240, 126, kTip, DESKTOP_COUNT(kTip)},
    {0, "STATUS", "Transfer status", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0, 0, 310, 230, kStatus,
     DESKTOP_COUNT(kStatus)},
};
const size_t kQtranrDialogCount = DESKTOP_COUNT(kQtranrDialogs);

const MenuTemplate kQtranrMenus[] = {
    {0, "qtran", kMainMenu, DESKTOP_COUNT(kMainMenu)},
    {0, "INDCMS", kTransferPopup, 1},
    {0, "INDTSO", kTransferPopup, 1},
    {0, "INDCICS", kTransferPopup, 1},
    {0, "XFRCOM", kTransferPopupDq, 1},
};
const size_t kQtranrMenuCount = DESKTOP_COUNT(kQtranrMenus);

const AcceleratorTemplate kQtranrAccelerators[] = {{0, "qtran", kKeys, DESKTOP_COUNT(kKeys)}};
const size_t kQtranrAcceleratorCount = DESKTOP_COUNT(kQtranrAccelerators);
