#pragma once

#include "platform/FileDescriptor.h"

#include <QtGlobal>

#include <atomic>
#include <thread>

/// Relays TCP connections from a port of its own on 127.0.0.1 to a server's port there, and counts
/// how often a client sends again after the server has answered: the round trips that the client
/// waited for. Bytes that travel on other connections, such as FTP's data, pass it by.
class TurnCounter
{
public:
    explicit TurnCounter(unsigned int serverPort);
    ~TurnCounter();
    Q_DISABLE_COPY_MOVE(TurnCounter)

    unsigned int port() const { return m_port; }
    int turns() const { return m_turns; }
    void reset() { m_turns = 0; }

private:
    void relay(unsigned int serverPort);

    FileDescriptor m_listener;
    unsigned int m_port = 0;
    std::atomic<int> m_turns = 0;
    std::atomic<bool> m_isEnding = false;
    std::thread m_thread;
};
