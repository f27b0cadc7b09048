#pragma once

#include "connection/IConnection.h"

#include <functional>

/// A real connection, each of whose calls a test can see first, and make fail.
class FaultyConnection : public IConnection
{
public:
    /// Gets the name of a call, such as "infoDir" or "write", and its path. True fails the call.
    using Fault = std::function<bool(const QString &call, const QString &path)>;

    /// `transferLimit` stands in for the real connection's own, unless it is 0.
    FaultyConnection(std::unique_ptr<IConnection> real, Fault fault, int transferLimit = 0);

    ConnectResult connect() override;
    void disconnect() override { m_real->disconnect(); }
    bool isConnected() override { return !m_fault("isConnected", {}) && m_real->isConnected(); }
    void setStopFlag(const std::atomic<bool> *flag) override { m_real->setStopFlag(flag); }
    void setBusy(bool busy) override { m_real->setBusy(busy); }
    bool flush() override { return !m_fault("flush", {}) && m_real->flush(); }
    bool defersWrites() const override { return m_real->defersWrites(); }
    QString failureReason() const override { return m_real->failureReason(); }
    /// The fault sees the flush when it runs, in whichever thread.
    Flush detachedFlush() override
    {
        return [this, flush = m_real->detachedFlush()] { return !m_fault("flush", {}) && flush(); };
    }
    bool canReplaceFiles() const override { return m_real->canReplaceFiles(); }
    bool areDatesReliable() const override { return m_real->areDatesReliable(); }
    std::optional<qint64> datePrecision() const override { return m_real->datePrecision(); }
    bool learnClock(const QString &scratchPath) override
    {
        return !m_fault("learnClock", scratchPath) && m_real->learnClock(scratchPath);
    }
    void noteWriteTime(const QString &path, qint64 size, qint64 writtenMsecs) override
    {
        m_real->noteWriteTime(path, size, writtenMsecs);
    }
    int transferLimit() const override
    {
        return m_transferLimit > 0 ? m_transferLimit : m_real->transferLimit();
    }

protected:
    std::optional<FileInfo> doFileInfo(const QString &path) override;
    QList<std::optional<FileInfo>> doFileInfos(const QStringList &paths) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    /// The fault sees each listing as "infoDir", in whichever thread.
    Lister doDetachedLister() override;
    std::unique_ptr<IFileStream> doOpenRead(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                             const WriteOptions &options) override;
    bool doRenameFile(const QString &from, const QString &to) override;
    QList<bool> doRenameFiles(const QList<Rename> &renames) override;
    bool doReplaceFile(const QString &from, const QString &to) override;
    bool doRemoveFile(const QString &path) override;
    bool doMakeDir(const QString &path) override;
    bool doRemoveDir(const QString &path) override;
    void doNoteFileChange(const QString &path, bool exists) override
    {
        m_real->noteFileChange(path, exists);
    }

private:
    std::unique_ptr<IConnection> m_real;
    Fault m_fault;
    int m_transferLimit;
};
