// "tcp": the service is a program of the user's listening on a TCP port of 127.0.0.1; bytes
// pass unchanged both ways. The connection is refused when nothing listens there, and the link
// ends when that program closes its end.
#pragma once

#include <cstdint>

#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

class TcpBehaviour : public ServiceBehaviour {
public:
    explicit TcpBehaviour(std::uint16_t port) : port_(port) {}
    ~TcpBehaviour() override;

    std::optional<std::string> accept() override;
    void serve(LinkEnd& end) override;

private:
    std::uint16_t port_;
    int socket_ = -1;
};

}  // namespace pelmora::emu::bluetooth::link
