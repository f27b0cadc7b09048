#pragma once

#include "platform/FileDescriptor.h"

#include <QHash>
#include <QMap>
#include <QSocketNotifier>

#include <functional>
#include <memory>

struct inotify_event;

/// Watches a folder and all below it for changes, also the folders that come later. Reading is no
/// change, and links are not followed. It reports from its thread's event loop.
class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    using NameFilter = std::function<bool(const QString &name)>;

    /// Files and folders whose name `isIgnored` are neither reported nor watched.
    FolderWatcher(const QString &root, NameFilter isIgnored);

    /// Starts the watch anew, and drops the changes that it has not reported yet. False when it
    /// cannot cover the whole tree, or when the root's drive has gone.
    [[nodiscard]] bool start();

signals:
    /// The entries of a folder have changed; its path is relative to the root. A folder that has
    /// just appeared is reported with every folder below it.
    void folderChanged(const QString &path);
    /// Anything may have changed. Until start() is called, reports may be missing.
    void changesLost();

private:
    void readEvents();
    void handle(const inotify_event &event);
    bool watchTree(const QString &path);
    void unwatchTree(const QString &path);

    QString m_root;
    NameFilter m_isIgnored;
    FileDescriptor m_inotify;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_pathOfWatch;
    QMap<QString, int> m_watchOfPath; ///< Ordered, so that a subtree is one range.
    bool m_rootUnmounted = false;
};
