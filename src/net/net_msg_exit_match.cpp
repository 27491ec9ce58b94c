#include "net/net_msg_exit_match.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgExitMatch);

}  // namespace Yx
