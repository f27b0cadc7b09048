#pragma once

#include "connection/ConnectionInfo.h"

#include <QStringList>

/// A folder of this computer, reached as one of the kinds of location. The test reads and changes
/// the folder directly. Needs Sandbox::PrivateNetwork.
class Site
{
public:
    /// The names of the kinds, for the rows of a test.
    static QStringList kinds();
    static std::unique_ptr<Site> make(const QString &kind, const QString &path);

    virtual ~Site() = default;

    /// The location of the folder, or of one inside it.
    virtual ConnectionInfo info(const QString &subfolder = {}) const = 0;
};

/// A site that a server provides.
class ServedSite : public Site
{
public:
    static QStringList kinds();
    /// Servers of other makes than those of kinds(), for the cases where a server's own ways
    /// matter.
    static QStringList otherMakes();
    /// Servers of kinds() or otherMakes() with settings that make them behave otherwise.
    static QStringList otherSettings();
    static std::unique_ptr<ServedSite> make(const QString &kind, const QString &path);

    virtual void killServer() = 0;
    virtual void startServer() = 0;
    /// Keeps the server's connections open, but lets it answer nothing more.
    virtual void freezeServer() = 0;
};

/// Gives a test function the column "kind", with a row for each of these.
void addKindRows(const QStringList &kinds);
