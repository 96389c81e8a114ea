#include <boost/describe/enum_to_string.hpp>

#include "engine/packet/protocol.h"
#include "game/object/object.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/rpc/rpc_dispatch.h"

namespace {

// The enumeration's own names, as the labels print every other header byte; null for a byte the
// enumeration does not name, which the label then prints as its number.
const char* object_type_label(u8 value) {
    return boost::describe::enum_to_string(static_cast<OBJECT_TYPE>(value), nullptr);
}

}  // namespace

// Kept apart from the front end so that a program that installs its own handlers (a test) does not
// link the whole server behind them.
void install_server_network_handlers() {
    ServerNetworkHandlers& installed = server_network_handlers();
    installed.login_request = handle_login_request;
    installed.logout = handle_logout_request;
    installed.rpc = dispatch_rpc_client;
    installed.debug_query_game_state = handle_debug_query_game_state;
    installed.replication = handle_replication;
    set_packet_label_object_type_namer(object_type_label);
}
