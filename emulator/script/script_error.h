// A script that cannot run as written: an unknown step, a bad argument, an unreadable file.
#pragma once

#include <stdexcept>
#include <string>

namespace pelmora::emu::script {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmora::emu::script
