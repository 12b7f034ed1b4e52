// The tty transport of the Linux libraries (transport_tty.cpp).
#ifndef ZEV_LINK_TRANSPORT_TTY_H
#define ZEV_LINK_TRANSPORT_TTY_H

#include "transport.h"

namespace zev {

extern const Transport kTtyTransport;

} // namespace zev

#endif
