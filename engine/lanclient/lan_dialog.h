// The LAN client's logon dialog (dialog.cpp), which SPXGATE and NBGATE both show.
#pragma once
#include "win16/win16_types.h"
#include "engine/frame/ns.h"

struct DialogTemplate;

inline namespace ENGINE_NS {

// The logon dialog (dialog 200) and its procedure. lan_userid_dialog runs it modally and returns
// 1 when it was cancelled.
extern const DialogTemplate lan_logon_dialog;
int lan_userid_dialog(HINSTANCE instance, HWND owner);
BOOL LANUIDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace ENGINE_NS
