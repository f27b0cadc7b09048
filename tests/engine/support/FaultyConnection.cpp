#include "tests/engine/support/FaultyConnection.h"

using Brackwin::FileInfo;

namespace {

class FaultyStream : public IFileStream
{
public:
    FaultyStream(std::unique_ptr<IFileStream> real, FaultyConnection::Fault fault, QString path)
        : m_real(std::move(real))
        , m_fault(std::move(fault))
        , m_path(std::move(path))
    {}

    bool isValid() const override { return m_real->isValid(); }
    qint64 read(char *buffer, qint64 maxSize) override
    {
        return fails("read") ? -1 : m_real->read(buffer, maxSize);
    }
    qint64 write(const char *data, qint64 size) override
    {
        return fails("write") ? -1 : m_real->write(data, size);
    }
    // Both streams see the call, each as the one that it is to them.
    std::optional<qint64> writeFrom(IFileStream &from, qint64 size) override
    {
        auto *const faulty = dynamic_cast<FaultyStream *>(&from);
        if (fails("write") || (faulty && faulty->fails("read")))
            return -1;
        return m_real->writeFrom(faulty ? *faulty->m_real : from, size);
    }
    bool sync() override { return !fails("sync") && m_real->sync(); }
    bool close() override { return !fails("close") && m_real->close(); }
    std::optional<Brackwin::FileInfo> closedInfo() const override { return m_real->closedInfo(); }
    QString failureReason() const override { return m_real->failureReason(); }

private:
    bool fails(const QString &call) { return m_failed = m_failed || m_fault(call, m_path); }

    std::unique_ptr<IFileStream> m_real;
    FaultyConnection::Fault m_fault;
    QString m_path;
    bool m_failed = false;
};

/// The answers to calls that go to a location together: the fault sees each call, and what it lets
/// through still goes to the real connection at once. A call that it fails gets `failure`.
template<typename Item, typename Answer>
QList<Answer> passTogether(const QList<Item> &items, const Answer &failure, const auto &fails,
                           const auto &call)
{
    QList<bool> failed;
    QList<Item> passed;
    for (const Item &item : items) {
        failed.append(fails(item));
        if (!failed.last())
            passed.append(item);
    }
    const QList<Answer> answers = passed.isEmpty() ? QList<Answer>() : call(passed);
    QList<Answer> results;
    auto answer = answers.cbegin();
    for (const bool isFailed : std::as_const(failed))
        results.append(isFailed ? failure : *answer++);
    return results;
}

} // namespace

FaultyConnection::FaultyConnection(std::unique_ptr<IConnection> real, Fault fault,
                                   int transferLimit)
    : m_real(std::move(real))
    , m_fault(std::move(fault))
    , m_transferLimit(transferLimit)
{}

IConnection::ConnectResult FaultyConnection::connect()
{
    const ConnectResult result = m_fault("connect", {}) ? ConnectUnreachable : m_real->connect();
    setErrorString(m_real->errorString());
    return result;
}

std::optional<FileInfo> FaultyConnection::doFileInfo(const QString &path)
{
    return m_fault("fileInfo", path) ? std::nullopt : m_real->fileInfo(path);
}

QList<std::optional<FileInfo>> FaultyConnection::doFileInfos(const QStringList &paths)
{
    return passTogether(
        paths, std::optional<FileInfo>(),
        [this](const QString &path) { return m_fault("fileInfo", path); },
        [this](const QStringList &passed) { return m_real->fileInfos(passed); });
}

std::optional<QList<FileInfo>> FaultyConnection::doInfoDir(const QString &path)
{
    return m_fault("infoDir", path) ? std::nullopt : m_real->infoDir(path, FileInfo::OtherEntry);
}

IConnection::Lister FaultyConnection::doDetachedLister()
{
    Lister list = m_real->detachedLister();
    if (!list)
        return {};
    return [fault = m_fault, list = std::move(list)](const QString &path) {
        return fault("infoDir", path) ? std::nullopt : list(path);
    };
}

std::unique_ptr<IFileStream> FaultyConnection::doOpenRead(const QString &path)
{
    if (m_fault("openRead", path))
        return nullptr;
    return std::make_unique<FaultyStream>(m_real->openRead(path), m_fault, path);
}

std::unique_ptr<IFileStream> FaultyConnection::doOpenWrite(const QString &path,
                                                           const WriteOptions &options)
{
    if (m_fault("openWrite", path))
        return nullptr;
    return std::make_unique<FaultyStream>(m_real->openWrite(path, options), m_fault, path);
}

// The path of a rename is the one that it is to make.
bool FaultyConnection::doRenameFile(const QString &from, const QString &to)
{
    return !m_fault("renameFile", to) && m_real->renameFile(from, to);
}

QList<bool> FaultyConnection::doRenameFiles(const QList<Rename> &renames)
{
    return passTogether(
        renames, false,
        [this](const Rename &rename) { return m_fault("renameFile", rename.second); },
        [this](const QList<Rename> &passed) { return m_real->renameFiles(passed); });
}

bool FaultyConnection::doReplaceFile(const QString &from, const QString &to)
{
    return !m_fault("replaceFile", to) && m_real->replaceFile(from, to);
}

bool FaultyConnection::doRemoveFile(const QString &path)
{
    return !m_fault("removeFile", path) && m_real->removeFile(path);
}

bool FaultyConnection::doMakeDir(const QString &path)
{
    return !m_fault("makeDir", path) && m_real->makeDir(path);
}

bool FaultyConnection::doRemoveDir(const QString &path)
{
    return !m_fault("removeDir", path) && m_real->removeDir(path);
}
