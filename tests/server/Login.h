#pragma once

#include "lanvoy/Client.h"

/// Connects `client` to the file server on this computer.
inline bool connects(Client &client)
{
    return client.connectToHost(QHostAddress(QHostAddress::LocalHost));
}

inline bool isServing()
{
    Client client;
    return connects(client);
}

inline bool logsIn(const QString &password)
{
    Client client;
    return connects(client) && client.login(password);
}
