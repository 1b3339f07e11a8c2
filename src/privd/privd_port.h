/* Port 13: the sockets a caller that may serve the daytime protocol is
 * given. */
#ifndef BW_PRIVD_PORT_H
#define BW_PRIVD_PORT_H

#include "privd_request.h"

/* Answers an OPEN_LISTENER or OPEN_DATAGRAM request with its socket. */
int do_open_port(struct request *req);

#endif
