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

template<TestServer::Kind kind>
class TestServerSite : public ServedSite
{
public:
    explicit TestServerSite(QString path)
        : m_path(std::move(path))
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
    TestServer m_server{kind};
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

const Makers<Site> directKinds = {
    {"local", makeSite<LocalSite>},
    {"drive", makeSite<DriveSite>},
};

const Makers<ServedSite> servedKinds = {
    {"lanvoy", makeSite<NetworkSite>},
    {"sshd", makeSite<TestServerSite<TestServer::Sshd>>},
    {"sshd-unordered", makeSite<TestServerSite<TestServer::UnorderedSshd>>},
    {"vsftpd", makeSite<TestServerSite<TestServer::Vsftpd>>},
    {"pyftpdlib", makeSite<TestServerSite<TestServer::Pyftpdlib>>},
    {"pyftpdlib-unpipelined", makeSite<TestServerSite<TestServer::UnpipelinedFtp>>},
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

std::unique_ptr<ServedSite> ServedSite::make(const QString &kind, const QString &path)
{
    return servedKinds[kind](path);
}

void addKindRows(const QStringList &kinds)
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : kinds)
        QTest::newRow(qPrintable(kind)) << kind;
}
