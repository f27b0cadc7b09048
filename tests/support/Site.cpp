#include "tests/support/Site.h"

#include "tests/support/DriveImage.h"
#include "tests/support/FileServer.h"
#include "tests/support/TestServer.h"

#include <csignal>

namespace {

class LocalSite : public Site
{
public:
    explicit LocalSite(QString path)
        : m_path(std::move(path))
    {}

    ConnectionInfo info(const QString &subfolder) const override
    {
        return {ConnectionInfo::LocalConnection, m_path + '/' + subfolder};
    }

private:
    QString m_path;
};

class DriveSite : public Site
{
public:
    explicit DriveSite(const QString &path)
        : m_drive(path)
    {}

    ConnectionInfo info(const QString &subfolder) const override { return m_drive.info(subfolder); }

private:
    DriveImage m_drive;
};

class TestServerSite : public ServedSite
{
public:
    TestServerSite(TestServer::Kind kind, QString path, const QString &timeZone = {})
        : m_path(std::move(path))
        , m_server(kind, timeZone)
    {}

    ConnectionInfo info(const QString &subfolder) const override
    {
        return m_server.info(m_path + '/' + subfolder);
    }

    void killServer() override { m_server.kill(); }
    void startServer() override { m_server.start(); }
    void freezeServer() override { signalDescendants(m_server.processId(), SIGSTOP); }

private:
    QString m_path;
    TestServer m_server;
};

/// There can be only one at a time, because the port is fixed.
class NetworkSite : public ServedSite
{
public:
    explicit NetworkSite(QString path)
        : m_path(std::move(path))
    {}

    ConnectionInfo info(const QString &subfolder) const override
    {
        return {ConnectionInfo::NetworkConnection,
                TestServer::host,
                m_path + '/' + subfolder,
                {},
                FileServer::password};
    }

    void killServer() override { m_server.kill(); }
    void startServer() override { m_server.start(); }
    void freezeServer() override { m_server.freeze(); }

private:
    QString m_path;
    FileServer m_server;
};

template<typename Base>
using Makers = QMap<QString, std::function<std::unique_ptr<Base>(const QString &)>>;

template<typename Kind>
std::unique_ptr<Kind> makeSite(const QString &path)
{
    return std::make_unique<Kind>(path);
}

template<TestServer::Kind kind>
std::unique_ptr<ServedSite> makeServerSite(const QString &path)
{
    return std::make_unique<TestServerSite>(kind, path);
}

/// Half an hour off a whole hour, west of UTC.
std::unique_ptr<ServedSite> makeLocalTimeSite(const QString &path)
{
    return std::make_unique<TestServerSite>(TestServer::ProftpdLocalTime, path, "America/St_Johns");
}

const Makers<Site> directKinds = {
    {"local", makeSite<LocalSite>},
    {"drive", makeSite<DriveSite>},
};

const Makers<ServedSite> servedKinds = {
    {"lanvoy", makeSite<NetworkSite>},
    {"sshd", makeServerSite<TestServer::Sshd>},
    {"sshd-unordered", makeServerSite<TestServer::UnorderedSshd>},
    {"vsftpd", makeServerSite<TestServer::Vsftpd>},
    {"pyftpdlib", makeServerSite<TestServer::Pyftpdlib>},
    {"pyftpdlib-unpipelined", makeServerSite<TestServer::UnpipelinedFtp>},
};

const Makers<ServedSite> otherMakes = {
    {"proftpd", makeServerSite<TestServer::Proftpd>},
    {"proftpd-sftp", makeServerSite<TestServer::ProftpdSftp>},
    {"pure-ftpd", makeServerSite<TestServer::PureFtpd>},
    {"dropbear", makeServerSite<TestServer::Dropbear>},
};

const Makers<ServedSite> otherSettings = {
    {"proftpd, local time", makeLocalTimeSite},
    {"proftpd, no MLSD", makeServerSite<TestServer::ProftpdListOnly>},
    {"proftpd, PASV only", makeServerSite<TestServer::ProftpdPassiveOnly>},
};

} // namespace

QStringList Site::kinds()
{
    return directKinds.keys() + servedKinds.keys();
}

std::unique_ptr<Site> Site::make(const QString &kind, const QString &path)
{
    return directKinds.contains(kind) ? directKinds[kind](path) : ServedSite::make(kind, path);
}

QStringList ServedSite::kinds()
{
    return servedKinds.keys();
}

QStringList ServedSite::otherMakes()
{
    return ::otherMakes.keys();
}

QStringList ServedSite::otherSettings()
{
    return ::otherSettings.keys();
}

std::unique_ptr<ServedSite> ServedSite::make(const QString &kind, const QString &path)
{
    for (const Makers<ServedSite> *makers : {&servedKinds, &::otherMakes, &::otherSettings}) {
        if (makers->contains(kind))
            return makers->value(kind)(path);
    }
    qFatal("No site of the kind %s", qPrintable(kind));
}

void addKindRows(const QStringList &kinds)
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : kinds)
        QTest::newRow(qPrintable(kind)) << kind;
}
