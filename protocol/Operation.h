#pragma once

#include <cstddef>

// The service calls a user can trigger, and the handshake before them.
enum class Operation {
    Handshake,
    Register,
    Login,
    Logout,
    ChangePassword,
    LoginInfo,
    Heartbeat,
    RemoteLogout,
};

// How many there are: the last one's value and one.
inline constexpr std::size_t OperationCount = std::size_t(Operation::RemoteLogout) + 1;
