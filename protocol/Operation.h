#pragma once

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
