// In the desktop command the engine programs run over the LAN client: this module, linked whole
// there, makes it the transport unless a program or a test has chosen another one first.
#include "engine/spxgate/lan_transport.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

static struct SelectLanTransport {
    SelectLanTransport() {
        if (!frame_transport) frame_transport = &lan_transport;
    }
} select_lan_transport;

}  // namespace ENGINE_NS
