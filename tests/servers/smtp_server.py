"""An SMTP server for the tests: aiosmtpd on 127.0.0.1 at the port given, keeping nothing it is
sent. It is told its own host name, so that it looks none up.

    python3 smtp_server.py PORT"""

import signal
import sys

from aiosmtpd.controller import Controller


class Sink:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK"


def main():
    controller = Controller(Sink(), hostname="127.0.0.1", port=int(sys.argv[1]),
                            server_hostname="localhost")
    controller.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
