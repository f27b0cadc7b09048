#pragma once

#include "connection/FileInfo.h"
#include "connection/IFileStream.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/// Access to the files of one location, whatever its kind. One thread at a time may use it.
///
/// Paths are relative to the location's root and "/"-separated; "" is the root, and so is a
/// leading "/". No path reaches outside the location. Symbolic links and special files are not
/// listed, and nothing is read, written or removed through one.
///
/// A question that could not be answered returns no value, which is neither "empty" nor "absent".
///
/// The public calls check paths and listings, and put listings in order, for every kind of
/// location; a kind implements the protected ones.
class IConnection
{
public:
    enum ConnectResult { ConnectOk = 0, ConnectUnreachable = 1, ConnectLoginRefused = 2 };
    using FileInfo = Brackwin::FileInfo;

    /// How openWrite() makes its file.
    struct WriteOptions
    {
        /// Fails when the name is taken, so that no other stream writes the file. Where a location
        /// cannot create a file that way, it checks the name just before.
        bool exclusive = false;
        /// Where the location keeps permissions, a file that this creates gets no more of them
        /// than these bits of 0777, and its owner's right to write, before any byte is written.
        /// No value leaves them to the location.
        std::optional<uint> permissions;
    };

    /// Folders that lie deeper than this are taken for a loop or an attack.
    static constexpr int maxDepth = 512;
    /// How many copies a server at a distance takes at once, each on a connection of its own.
    static constexpr int serverTransfers = 4;

    IConnection() = default;
    virtual ~IConnection() = default;
    Q_DISABLE_COPY_MOVE(IConnection)

    /// Fails when the root is missing, which is never created.
    [[nodiscard]] virtual ConnectResult connect() = 0;
    virtual void disconnect() = 0;
    /// Whether the location still answers. It may be asked, so this can take a round trip.
    [[nodiscard]] virtual bool isConnected() = 0;
    /// Keeps a connection that still works, and otherwise connects anew.
    [[nodiscard]] bool reconnect();

    /// Why the latest connect() failed, when there is more to say than its result. No password.
    QString errorString() const { return m_errorString; }
    /// Why the latest call that failed did, as the system or the server put it; empty where
    /// neither said.
    virtual QString failureReason() const { return m_failureReason; }

    /// While the borrowed flag is set, a server that stays silent is given up on quickly.
    /// Calls that it does answer still work, so that a stopped run can save its history.
    virtual void setStopFlag(const std::atomic<bool> *flag) { m_stopFlag = flag; }

    /// Announces calls for many files in quick succession, or their end. A folder that someone else
    /// moves meanwhile may then be noticed an instant later.
    virtual void setBusy(bool) {}

    /// How many copies may move to or from the location at once, each on a connection of its own.
    /// Where each request waits for a reply from afar, several hide each other's waits; a disk
    /// only loses by it.
    virtual int transferLimit() const { return 1; }

    [[nodiscard]] std::optional<FileInfo> fileInfo(const QString &path);
    /// Asks as fileInfo() does about each, in order. Where the location allows it, the questions
    /// are all on their way at once.
    [[nodiscard]] QList<std::optional<FileInfo>> fileInfos(const QStringList &paths);
    [[nodiscard]] std::optional<bool> existsDir(const QString &path);
    /// Folders first, then files, each ascending by name. Listing a missing folder fails.
    [[nodiscard]] std::optional<QList<FileInfo>> infoDir(const QString &path,
                                                         FileInfo::Type filter);
    [[nodiscard]] std::optional<QStringList> listDir(const QString &path, FileInfo::Type filter);
    /// Lists a folder as infoDir(path, FileInfo::OtherEntry) does.
    using Lister = std::function<std::optional<QList<FileInfo>>(const QString &path)>;
    /// A lister that other threads may call, several at once, while this connection goes on with
    /// other calls. It lists the root that the connection had when asked, and lasts beyond a
    /// disconnect. Empty where the location gains nothing by listing folders side by side, as a
    /// server whose listings keep to its connection.
    [[nodiscard]] Lister detachedLister();

    /// Never null: a file that could not be opened gives a stream that is not valid.
    [[nodiscard]] std::unique_ptr<IFileStream> openRead(const QString &path);
    /// Creates or truncates the file.
    [[nodiscard]] std::unique_ptr<IFileStream> openWrite(const QString &path);
    [[nodiscard]] std::unique_ptr<IFileStream> openWrite(const QString &path,
                                                         const WriteOptions &options);

    /// Never replaces an existing name.
    [[nodiscard]] bool renameFile(const QString &from, const QString &to);
    /// A file and its new name.
    using Rename = std::pair<QString, QString>;
    /// Renames each as renameFile() would, in order, and tells for each whether it was renamed.
    /// Where the location allows it, they are all on their way at once.
    [[nodiscard]] QList<bool> renameFiles(const QList<Rename> &renames);
    /// Whether replaceFile() can be used.
    virtual bool canReplaceFiles() const { return false; }
    /// Renames the file to `to`, which may be a file already, in one step: a cut leaves the one
    /// or the other there, never neither.
    [[nodiscard]] bool replaceFile(const QString &from, const QString &to);
    [[nodiscard]] bool removeFile(const QString &path);
    /// Fails when the name is taken.
    [[nodiscard]] bool makeDir(const QString &path);
    /// Makes the folder and its missing parents; true when it is there afterwards.
    [[nodiscard]] bool makePath(const QString &path);
    /// Removes only an empty folder.
    [[nodiscard]] bool removeDir(const QString &path);
    /// Removes a folder with its contents.
    [[nodiscard]] bool removePath(const QString &path);
    /// Hides the file where the location can do so without changing its name.
    void hideFile(const QString &path);
    /// Hears that another connection to the location has just made or removed the file, so that
    /// this one need not look before it uses the name.
    void noteFileChange(const QString &path, bool exists);

    /// Returns once all that was written is on the disk, as far as the location can promise it.
    [[nodiscard]] virtual bool flush() { return true; }
    /// Whether what is written may wait in memory until flush(), even once its file is closed.
    /// A file that is to be whole under its name then needs a flush before it takes it.
    virtual bool defersWrites() const { return false; }
    /// Does what flush() does, for what has been written so far.
    using Flush = std::function<bool()>;
    /// A flush that another thread may run while this connection goes on with other calls.
    [[nodiscard]] virtual Flush detachedFlush()
    {
        return [] { return true; };
    }

    /// Whether the dates that the location gives can be compared with those of another: a server
    /// that gives them on a clock of its own tells which only once it has been learned.
    virtual bool areDatesReliable() const { return true; }
    /// How much later than its date a file that has been described may have changed, in
    /// milliseconds: 0 where dates are exact. Nothing where the location gave no dates that could
    /// be read.
    virtual std::optional<qint64> datePrecision() const { return 0; }
    /// Learns the location's clock, where it has one of its own, from an empty file that this
    /// writes under `scratchPath`, a name of the caller's own, and removes again. True when the
    /// clock is known.
    [[nodiscard]] virtual bool learnClock(const QString & /*scratchPath*/) { return true; }
    /// Hears that the file at `path`, of `size` bytes, was last written at `writtenMsecs` on this
    /// computer's clock, so that its date on the location can tell the location's clock.
    virtual void noteWriteTime(const QString & /*path*/, qint64 /*size*/, qint64 /*writtenMsecs*/)
    {}

    static QString getParent(const QString &path);
    /// Whether `name` can be one segment of a path.
    static bool isValidName(QStringView name);

protected:
    /// No value for a location whose root is a folder. Where the root is a list of drives, such as
    /// "/" or "C:/", the length of the drive's name that `path` starts with, or 0. A path then
    /// keeps that name, also when it is just "/".
    virtual std::optional<qsizetype> driveLength(const QString &) const { return std::nullopt; }

    // These get checked paths without a leading "/". Only the first two are given the root.

    /// The name of the result need not be set.
    virtual std::optional<FileInfo> doFileInfo(const QString &path) = 0;
    /// Gets checked paths, and asks about them one by one unless a kind does better.
    virtual QList<std::optional<FileInfo>> doFileInfos(const QStringList &paths);
    /// The entries in any order, without "." and "..".
    virtual std::optional<QList<FileInfo>> doInfoDir(const QString &path) = 0;
    /// A lister that gets checked paths and answers as doInfoDir() does, in any thread. Only a
    /// location whose root is a folder may have one.
    virtual Lister doDetachedLister() { return {}; }
    /// Null when the file cannot be opened.
    virtual std::unique_ptr<IFileStream> doOpenRead(const QString &path) = 0;
    /// Gets permissions that include the owner's write bit.
    virtual std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                                     const WriteOptions &options) = 0;
    virtual bool doRenameFile(const QString &from, const QString &to) = 0;
    /// Gets checked paths, and renames them one by one unless a kind does better.
    virtual QList<bool> doRenameFiles(const QList<Rename> &renames);
    /// Only called where canReplaceFiles() says so.
    virtual bool doReplaceFile(const QString &, const QString &) { return false; }
    virtual bool doRemoveFile(const QString &path) = 0;
    virtual bool doMakeDir(const QString &path) = 0;
    virtual bool doRemoveDir(const QString &path) = 0;
    virtual void doHideFile(const QString &) {}
    virtual void doNoteFileChange(const QString &, bool) {}

    /// Ends a connect() to a server, given the result of the login and the reason if it failed.
    ConnectResult finishConnect(ConnectResult login, const QString &reason);
    void setErrorString(const QString &text) { m_errorString = text; }
    virtual void setFailureReason(const QString &text) { m_failureReason = text; }
    /// For a change that was not safe, and could not be taken back: the names stand where they
    /// should not. Every later call that names one of them fails with the reason, so that no
    /// later look at them takes the change for done, and the log says where they are.
    void noteStray(const QStringList &paths, const QString &reason);
    bool isStopRequested() const { return m_stopFlag && *m_stopFlag; }

private:
    std::optional<QString> checkedPath(const QString &path);
    std::optional<FileInfo> located(const QString &path, std::optional<FileInfo> info) const;
    std::optional<QString> checkedEntry(const QString &path);
    /// Whether the names of a relative path are valid, and no more than maxDepth.
    static bool isValidRelativePath(QStringView path);
    /// Filters, checks and sorts the entries of `folder` as infoDir() returns them. False when one
    /// is not valid. `driveLength` is that of the connection.
    static bool
    tidyListing(const QString &folder, FileInfo::Type filter, QList<FileInfo> &entries,
                const std::function<std::optional<qsizetype>(const QString &)> &driveLength);

    const std::atomic<bool> *m_stopFlag = nullptr;
    QString m_errorString;
    QString m_failureReason;
    /// Each name that a change left where it should not be, with the reason.
    QHash<QString, QString> m_strays;
};
