// The IPX/SPX LAN client as the engine frame's transport (transport.cpp): a program sets
// frame_transport = &lan_transport before the engine starts.
#pragma once
#include "engine/frame/transport.h"
#include "engine/ipxspx/lanclient.h"
#include "win16/win16_types.h"

extern FRAME_TRANSPORT lan_transport;
// The configuration the transport gives the client: filled from the frame's gateway settings
// at start-up.
extern LANCFG lan_config;
// Column 0 of every status line from an ASCII character (the terminal installs it).
extern void (*lan_status_symbol_hook)(uint8_t ascii);
// The logon dialog (dialog 200) and its procedure. lan_userid_dialog runs it modally and returns
// 1 when it was cancelled; userid_prompt is the client's prompt (the dialog, then the box after
// a Cancel).
struct DialogTemplate;
extern const DialogTemplate lan_logon_dialog;
int lan_userid_dialog(HINSTANCE instance, HWND owner);
int userid_prompt(LSCB* lscb);
BOOL LANUIDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
