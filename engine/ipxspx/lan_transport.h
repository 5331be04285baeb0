// The IPX/SPX LAN client as the engine frame's transport (transport.cpp): a program sets
// frame_transport = &lan_transport before the engine starts.
#pragma once
#include "engine/frame/transport.h"
#include "engine/ipxspx/lan_env.h"
#include "engine/ipxspx/lanclient.h"
#include "win16/win16_types.h"
#include "engine/frame/ns.h"

struct DialogTemplate;

inline namespace ENGINE_NS {

extern FRAME_TRANSPORT lan_transport;
// The configuration the transport gives the client: filled from the frame's gateway settings
// at start-up.
extern LANCFG lan_config;
// The logon dialog (dialog 200) and its procedure. lan_userid_dialog runs it modally and returns
// 1 when it was cancelled.
extern const DialogTemplate lan_logon_dialog;
int lan_userid_dialog(HINSTANCE instance, HWND owner);
BOOL LANUIDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace ENGINE_NS
