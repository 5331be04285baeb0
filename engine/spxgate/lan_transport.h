// The IPX/SPX LAN client as the engine frame's transport (transport.cpp): a program sets
// frame_transport = &lan_transport before the engine starts.
#pragma once
#include "engine/frame/transport.h"
#include "engine/lanclient/lan_dialog.h"
#include "engine/lanclient/lan_env.h"
#include "engine/lanclient/lanclient.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

extern FRAME_TRANSPORT lan_transport;
// The configuration the transport gives the client: filled from the frame's gateway settings
// at start-up.
extern LANCFG lan_config;

}  // namespace ENGINE_NS
