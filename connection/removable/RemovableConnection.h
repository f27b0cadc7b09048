#pragma once

#include "connection/local/LocalConnection.h"

/// A folder on a portable drive, which is looked for by its serial at each connect().
class RemovableConnection : public LocalConnection
{
public:
    RemovableConnection(QString serial, QString folder);

    ConnectResult connect() override;

private:
    bool connectAt(const QString &mountPoint);

    QString m_serial;
    QString m_folder;
};
