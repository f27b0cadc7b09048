#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

/// A name in an open folder of this computer, whether or not anything has that name yet.
/// Only regular files are opened, renamed and removed as files; a rename never replaces, unless
/// it says so.
class FolderEntry
{
public:
    enum Kind { Absent, File, Folder, Other };

    struct Status
    {
        Kind kind = Absent;
        qint64 size = 0;
        qint64 msecsSinceEpoch = 0;
        /// The bits of 0777.
        uint permissions = 0;

        bool operator==(const Status &other) const = default;
    };

    /// Whether the name is one that a file has while it is being moved to another file system:
    /// "Pellimor_Moving", anything, ".tmp". Each move gives its file a name of its own.
    static bool isMovingFileName(const QString &name);
    /// Removes a file that a move to another file system has left, once no process is moving it
    /// any more, as after a kill or a power cut.
    [[nodiscard]] bool removeIfAbandoned() const;

    /// Entries share the folder that holds them, which saves opening it again for each.
    using SharedFolder = std::shared_ptr<const FileDescriptor>;

    /// Returns false to give up the listing.
    using Visitor = std::function<bool(QString name, const Status &status)>;

    /// An entry that is out of reach: every call fails.
    FolderEntry() = default;
    /// The entry at a relative path below `root`, which is itself the empty path. The path is
    /// opened one folder at a time, and no symbolic link is followed.
    static FolderEntry below(SharedFolder root, const QString &path);
    /// The entry that the system finds at `path`, through any symbolic links.
    static FolderEntry at(const QString &path);

    /// No value when the entry could not be examined, which is not the same as absent.
    [[nodiscard]] std::optional<Status> status() const;
    [[nodiscard]] static std::optional<Status> statusOf(const FileDescriptor &file);
    bool is(Kind kind) const;
    /// Visits this folder's entries in any order, with links as `Other`. True when it saw them all.
    [[nodiscard]] bool list(const Visitor &visit) const;

    [[nodiscard]] FileDescriptor openFolder() const;
    [[nodiscard]] FileDescriptor openForReading() const;
    /// Opens the file, or creates it with no more than `permissions` (of 0777), and truncates it.
    [[nodiscard]] FileDescriptor openForWriting(uint permissions = 0666) const;
    /// Creates the file with no more than `permissions`, and fails when the name is taken.
    [[nodiscard]] FileDescriptor createFile(uint permissions) const;

    /// Also moves the file to another file system.
    [[nodiscard]] bool renameFile(const FolderEntry &to) const;
    [[nodiscard]] bool renameFolder(const FolderEntry &to) const;
    /// Renames the file in place of `to`, which must be absent or a file, in one step. Both are in
    /// the same file system.
    [[nodiscard]] bool replaceFile(const FolderEntry &to) const;
    [[nodiscard]] bool removeFile() const;
    [[nodiscard]] bool makeFolder() const;
    [[nodiscard]] bool removeFolder() const;

    /// Another name in the same open folder.
    FolderEntry sibling(const QString &name) const;
    /// The folder that holds the name. Negative when it is out of reach.
    int parent() const { return m_parent ? m_parent->get() : -1; }
    /// Whether both names are in one open folder, as siblings are.
    bool sharesFolderWith(const FolderEntry &other) const
    {
        return m_parent && m_parent == other.m_parent;
    }

private:
    void enter(int folder, const QByteArray &name);
    int linkFlag() const;
    FileDescriptor openFile(int flags, mode_t permissions) const;
    bool rename(const FolderEntry &to) const;
    bool moveToOtherFileSystem(const FolderEntry &to) const;
    /// A new file beside this entry, with a name of its own and no more than `permissions`.
    std::pair<FolderEntry, FileDescriptor> makeMovingFile(uint permissions) const;

    SharedFolder m_parent;
    /// Why the parent is out of reach.
    int m_error = EBADF;
    QByteArray m_name;
    bool m_followsLinks = false;
};
