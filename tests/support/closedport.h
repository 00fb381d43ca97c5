#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 where nobody listens, for as long as the object lives: a socket is bound to
// it but does not listen, so a connection is refused and no other server can take the port (a port
// picked by a server that is then closed may be taken by a test server started meanwhile).
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    // 0 when no port could be bound.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
