// The D2XX transport (transport_d2xx.cpp).
#ifndef ZEV_LINK_TRANSPORT_D2XX_H
#define ZEV_LINK_TRANSPORT_D2XX_H

#include "transport.h"

namespace zev {

extern const Transport kD2xxTransport;

} // namespace zev

#endif
