// Start-up of the IPX/SPX LAN client: the request blocks, the search's timer block, the LSCB and
// the library with its sockets.
#include <cstring>

#include "engine/spxgate/ipxspx.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

int lan_ipx_start(const LANCFG* cfg, int sessions, const uint8_t* kinds, uint16_t listen_count) {
    lan_requests = &ipx_requests;
    int count = listen_count > 7 ? listen_count + 3 : 10;
    // Every send and receive the configuration allows at once, the search's timer and query
    // blocks and a receive more: a full window must never leave the client without a block.
    auto clamp = [](uint16_t v) { return v > 5 ? 5 : v < 2 ? 2 : int(v); };
    int needed = clamp(cfg->max_sends) + clamp(cfg->max_receives) + 3;
    if (count < needed) count = needed;
    ncb_pool_init(count);
    memset(&search, 0, sizeof search);
    search.max_listens = listen_count >= 1 && listen_count <= 99 ? listen_count : 6;
    search.timer_ncb = ncb_get();
    if (!search.timer_ncb) {
        lan_trace("dlcinitc -- no timer_ncb");
        return 98;
    }
    lan.sessions = sessions < 1 ? 1 : sessions > LAN_SESSIONS ? LAN_SESSIONS : sessions;
    for (int i = 0; i < LAN_SESSIONS; i++) {
        lan.kinds[i] = kinds ? kinds[i] : 0;
        lan.lu_table[i] = uint16_t(i + 2);
    }
    lan.gw_index = -1;
    lscb_init(cfg, &lan_lscb);
    if (cfg->start_offline) {
        lan.offline = 1;
        memcpy(lan.display_name, "OFFLINE ", 9);
    }
    ipx.deferral = lan.esr_deferral;
    return laninith(&lan_lscb);
}

// Also the end of a start-up that failed before the client was started (a bad option, no
// store): then there is nothing to close.
void lan_ipx_stop() {
    if (!lan_requests) return;
    lan.exiting = 1;
    client_closeconn(&lan_lscb, 0);
    search_end();
    close_sockets();
    if (ipx.task_id) IPXSPXDEINIT(ipx.task_id);
    ipx.task_id = 0;
    nwipx_set_capture_filter(nullptr);
    lan_requests = nullptr;
}

}  // namespace ENGINE_NS
