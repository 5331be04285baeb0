// GATEACC on the desktop: the library module and its GAI_ exports by name.
#include "gai/src/gai.h"
#include "win16/desktop.h"

namespace {

// Publishes the GAI entry points under the library name GATEACC as a table of names and addresses.
// The macro at the end hands over the table, its element count and LibMain, which accepts the load
// by returning TRUE. Linked code reaches the same table through gateacc_module_exports.
BOOL LibMain(HINSTANCE) { return TRUE; }

// The name string is made from the identifier itself, so GAI_EXPORT(GAI_OPEN) yields "GAI_OPEN"
// with that function's address; renaming a function therefore also changes its exported name.
#define GAI_EXPORT(fn) {0, #fn, reinterpret_cast<FARPROC>(&fn)}
const ModuleExport gateacc_exports[] = {
    GAI_EXPORT(GAI_CANCEL_RECEIVE),
    GAI_EXPORT(GAI_CLOSE),
    GAI_EXPORT(GAI_CREATE),
    GAI_EXPORT(GAI_FREE_BUFFER),
    GAI_EXPORT(GAI_OPEN),
    GAI_EXPORT(GAI_RECEIVE),
    GAI_EXPORT(GAI_RECEIVE_CONNECT_RESPONSE),
    GAI_EXPORT(GAI_RETURN_IO_PORT),
    GAI_EXPORT(GAI_SEND_BIND_RESPONSE),
    GAI_EXPORT(GAI_SEND_CONNECT),
    GAI_EXPORT(GAI_SEND_DATA),
    GAI_EXPORT(GAI_SEND_DISCONNECT),
    GAI_EXPORT(GAI_SEND_DISCONNECT_OK),
    GAI_EXPORT(GAI_SUPPLY_CALLBACK),
    GAI_EXPORT(GAI_ACCEPT),
    GAI_EXPORT(GAI_DECLARE),
    GAI_EXPORT(GAI_RECEIVE_CONNECT),
    GAI_EXPORT(GAI_RECEIVE_SUGGESTED_BIND),
    GAI_EXPORT(GAI_SEND_BIND),
    GAI_EXPORT(GAI_SEND_CONNECT_RESPONSE),
    GAI_EXPORT(GAI_SEND_SUGGESTED_BIND),
    GAI_EXPORT(GAI_UNDECLARE),
    GAI_EXPORT(GAI__RETURN_HIGH_GAP),
    GAI_EXPORT(GAI__RETURN_LOW_GAP),
};

DESKTOP_LIBRARY("GATEACC", gateacc_exports, DESKTOP_COUNT(gateacc_exports), nullptr, LibMain);

}  // namespace

// Referenced by whoever links the module without linking it whole.
extern "C" const ModuleExport* gateacc_module_exports() { return gateacc_exports; }
