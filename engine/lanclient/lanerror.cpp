// Every failure of the LAN client ends here: the connection is closed, the user may see a message
// or re-enter a rejected user id, and the client goes back to looking for a gateway.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/lanclient/lanclient.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

const LAN_ENV& env() { return *lan_env; }

struct ErrorText {
    uint16_t code;
    const char* text;
};
// Codes with their own text; every other non-zero code has the generic one.
const ErrorText kTexts[] = {
    {0x0BED, "! %s: Gateway not found."},
    {0x0C0A, "! %s: Gateway terminated connection."},
    {0x0D0A, "! %s: Gateway terminated connection."},
    {0x0F05, "%s: The UserId entered is invalid."},
    {0x0F06, "%s: The Password entered is invalid."},
    {0x0F07, "! %s: Unable to allocate requested lu's."},
    {0x0F0A, "! %s: Access to gateway is not allowed from this station."},
    {0x0F0B, "! %s: No LU's can be allocated at this time."},
    {0x0F0C, "! %s: No LAN sessions available."},
};
const char kGeneric[] = "! %s: Gateway connection terminated, error code %x.";

}  // namespace

void lan_error_text(uint16_t code, char* out, size_t size) {
    if (!code) {
        if (size) out[0] = 0;
        return;
    }
    char prefix[16];
    snprintf(prefix, sizeof prefix, "'%.8s': ", lan.display_name);
    if (lan_variant && code == lan_variant->not_found_error) {
        snprintf(out, size, kTexts[0].text, prefix);
        return;
    }
    for (const ErrorText& t : kTexts) {
        if (t.code == code) {
            snprintf(out, size, t.text, prefix);
            return;
        }
    }
    snprintf(out, size, kGeneric, prefix, code);
}

void lan_go_offline() {
    if (lan_requests->search_cancel) lan_requests->search_cancel();
    lan.offline = 1;
    snprintf(lan.display_name, sizeof lan.display_name, "OFFLINE ");
    for (int i = 0; i < lan.sessions; i++) env().oia_update(58, i);
    env().set_status_all(0x944);
    lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0;
}

void client_closeconn(LSCB* lscb, int show) {
    if (lscb->conn_id) {
        if (lan_requests->terminate) {
            lan_requests->terminate(lscb);
            lan_trace("closed socket");
        }
        lscb->conn_id = 0;
    }
    lan_requests->cancel_all(lscb);
    lscb->sends_outstanding = 0;
    lscb->receives_outstanding = 0;
    while (MU* mu = (MU*)queue_pop((void**)&lscb->outbound)) {
        mu_chain_free(mu);
        mu_free(mu);
    }
    env().lu_deactivate_all();
    if (show)
        for (int i = 0; i < lan.sessions; i++)
            for (int ind : {24, 25, 26}) env().oia_update(ind, i);
    lscb->connected = 0;
}

void client_retry_logon() {
    LSCB* lscb = &lan_lscb;
    lscb->state = lancli_no_connection;
    lan.message_pending = 0;
    uint8_t cancelled = 0;
    if (lan.logon_rejected && lan.logon_attempts < 3) {
        cancelled = uint8_t(env().userid_prompt(lscb));
        lan.gw_index--;
        lan.reconnect_same_gw = 1;
    } else {
        lan.logon_attempts = 0;
        lan.reconnect_same_gw = 0;
    }
    if (cancelled) {
        lan_go_offline();
        lan.logon_attempts = 0;
    }
}

void client_nonfatal_error(LSCB* lscb, uint16_t code) {
    lan_trace("client_nonfatal_error entry ****************lscb = %p, err = %x", (void*)lscb, code);
    if (!lan_variant && code == 0x0DED && !lan.opt_no_termination_notice) env().show_message("Gateway connection terminated.");
    if (lan.exiting || lan.error_suppression) {
        lan.error_suppression = 1;
        return;
    }
    client_closeconn(lscb, 1);
    lan.logon_rejected = 0;
    lan.message_pending = 0;
    if (code == 0x0F05 || code == 0x0F06) {
        lan_error_text(code, lan.message_text, sizeof lan.message_text);
        lan.logon_rejected = 1;
        lan.message_pending = 1;
    } else if (code && lan.opt_show_errors) {
        lan_error_text(code, lan.message_text, sizeof lan.message_text);
        lan.message_pending = 1;
    }
    if (lan.message_pending) {
        lscb->state = lancli_idle;
        if (lan.logon_rejected && lan.logon_attempts == 0) {
            client_retry_logon();
            lscb->state = lancli_no_connection;
        } else if (lan.logon_rejected && lan.logon_attempts < 3) {
            client_retry_logon();
        } else {
            int answer = env().status_box(lan.message_text);
            if (answer == 2) {
                lan_go_offline();
                lan.logon_attempts = 0;
                lscb->state = lancli_no_connection;
                lan.message_pending = 0;
            } else {
                lan.logon_rejected = 0;  // the third rejection: on to the next gateway
                client_retry_logon();
            }
        }
    } else {
        lscb->state = lancli_no_connection;
    }
    // The box and the dialog dispatch messages: the engine may have ended meanwhile, and with it
    // the request layer. What is left of this error is swallowed, as during the exit itself.
    if (lan.exiting) return;
    lan.retry_wait_start = 0;
    lan.retry_waiting = 0;
    // Gone OFFLINE above (a box's Cancel, a cancelled logon dialog) or before (ONLINE TOGGLE):
    // the status line shows 944 instead of announcing a new search that will not come.
    env().set_status_all(lan.offline ? 0x944 : 0x900);
    // Over IPX/SPX a receive stays posted while no connection is up; other builds post none.
    if (!lan_variant && lan_requests->make_rcv(lscb)) env().machine_check(0x0F43);
}

void client_send_disreq(LSCB* lscb) {
    MU* mu = mu_get();
    memset(mu->area, 0, GWMSG_HEADER);
    mu->area[0] = GW_DISC_REQUEST;
    mu->length = 0;
    int rc = lan_requests->make_xmt(lscb, mu);
    if (rc) {
        mu_free(mu);
        uint16_t r = lscb->disconnect_reason;
        client_nonfatal_error(lscb, r == 0 ? uint16_t(0x0C00 + (rc & 0xFF)) : uint16_t(0x0E00 + r));
        return;
    }
    lscb->state = lancli_snd_disc;
    env().set_status_all(0x908);
}

void client_sndmsg_disreq(LSCB* lscb, uint16_t reason) {
    lan_trace("client_sndmsg_disreq ****************lscb = %p, err = %x", (void*)lscb, reason);
    lscb->disconnect_reason = reason;
    if (lscb->sends_outstanding < int16_t(lscb->cfg.max_sends)) {
        client_send_disreq(lscb);
    } else {
        lscb->state = lancli_send_dis;
        env().set_status_all(0x907);
    }
}

void lan_trace_xmt(const MU* mu) {
    if (!env().trace_dump) return;
    lan_trace("XMT - len = %x, mu = %p", unsigned(mu->length), (const void*)mu);
    int n = mu->length + GWMSG_HEADER;
    if (n > GWMSG_MAX) n = GWMSG_MAX;
    uint8_t copy[GWMSG_MAX];
    memcpy(copy, mu->area, size_t(n));
    if (copy[0] == GW_LOGON_REPLY && n >= LOGON_PASSWORD_AT + 9)
        memset(copy + LOGON_PASSWORD_AT, '*', 9);
    if (env().trace_xmt) env().trace_xmt(mu, copy, n, copy[0] == GW_CLIENT_DATA ? GWMSG_HEADER : -1);
    else env().trace_dump(copy, n);
}

}  // namespace ENGINE_NS
