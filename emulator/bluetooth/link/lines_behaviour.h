// "lines": sends its lines on connect, then answers each request line it knows with its
// answer lines. Lines end in "\r\n" on the way out; a request ends at "\r" or "\n".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

class LinesBehaviour : public ServiceBehaviour {
public:
    LinesBehaviour(std::vector<std::string> greeting,
                   std::map<std::string, std::vector<std::string>> answers)
        : greeting_(std::move(greeting)), answers_(std::move(answers)) {}
    void serve(LinkEnd& end) override;

private:
    std::vector<std::string> greeting_;
    std::map<std::string, std::vector<std::string>> answers_;
};

}  // namespace pelmora::emu::bluetooth::link
