#include "engine/history/FileNode.h"

#include "engine/history/HistoryFile.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>

using Brackwin::FileInfo;

namespace {

// A run adds its walk and the state that it leaves behind.
constexpr int stepsPerRun = 2;
constexpr quint32 missingEntry = 0;
/// Versions that nodes have left behind are dropped once there are this many, and as many as
/// those in use.
constexpr size_t garbageLimit = 4096;

} // namespace

// Millions of these make a tree.
static_assert(sizeof(FileNode) == 48);

/// What all nodes of a tree share.
struct FileNode::Tree
{
    std::shared_ptr<NameArena> names;
    FileNode *root = nullptr;
    /// The root's snapshots, which are all distinct.
    std::vector<FileSnapshot> steps;
    /// Each node's entries for the steps, in a row of `stride` for each id, of one byte each
    /// until a node has more versions than that holds. Those after the last step are missing.
    std::vector<quint8> entries;
    int stride = 0;
    int width = 1;
    quint32 idCount = 0;
    std::vector<FileSnapshot> versions;
    size_t garbage = 0;

    quint32 entry(quint32 id, int step) const
    {
        const size_t at = size_t(id) * stride + step;
        return width == 1 ? entries[at] : qFromUnaligned<quint32>(entries.data() + at * 4);
    }

    void setEntry(quint32 id, int step, quint32 value)
    {
        if (value > 0xFF && width == 1)
            relayout(stride, 4);
        const size_t at = size_t(id) * stride + step;
        if (width == 1)
            entries[at] = quint8(value);
        else
            qToUnaligned(value, entries.data() + at * 4);
    }

    quint32 newId()
    {
        entries.resize(entries.size() + size_t(stride) * width, missingEntry);
        return idCount++;
    }

    void makeRoomForSteps(int count)
    {
        if (count > stride)
            relayout(count + stepsPerRun, width);
    }

    void relayout(int newStride, int newWidth)
    {
        const std::vector<quint8> old = std::exchange(entries, {});
        const int oldStride = std::exchange(stride, newStride);
        const int oldWidth = std::exchange(width, newWidth);
        entries.assign(size_t(idCount) * stride * width, missingEntry);
        const int kept = std::min(oldStride, newStride);
        for (quint32 id = 0; id < idCount; ++id) {
            for (int step = 0; step < kept; ++step) {
                const size_t at = size_t(id) * oldStride + step;
                setEntry(id, step,
                         oldWidth == 1 ? old[at] : qFromUnaligned<quint32>(old.data() + at * 4));
            }
        }
    }

    void dropGarbage()
    {
        std::vector<FileSnapshot> kept;
        kept.reserve(versions.size() - garbage);
        root->moveVersionsTo(kept);
        versions = std::move(kept);
        garbage = 0;
    }
};

FileNode::FileNode(std::shared_ptr<NameArena> names)
    : m_tree(new Tree)
    , m_isRoot(true)
{
    m_tree->names = std::move(names);
    m_tree->root = this;
    m_id = m_tree->newId();
}

FileNode::FileNode(ChildTag, Tree *tree, bool isDir, quint32 name)
    : m_tree(tree)
    , m_name(name)
    , m_id(tree->newId())
    , m_isDir(isDir)
{}

FileNode::FileNode(FileNode &&other) noexcept
    : m_parent(other.m_parent)
    , m_children(std::exchange(other.m_children, nullptr))
    , m_tree(other.m_tree)
    , m_childCount(std::exchange(other.m_childCount, 0))
    , m_dirCount(std::exchange(other.m_dirCount, 0))
    , m_name(other.m_name)
    , m_id(other.m_id)
    , m_firstVersion(other.m_firstVersion)
    , m_versionCount(other.m_versionCount)
    , m_isDir(other.m_isDir)
    , m_isRoot(other.m_isRoot)
{
    other.m_versionCount = 0;
    other.m_isRoot = false;
    relinkChildren();
    if (m_isRoot)
        m_tree->root = this;
}

FileNode &FileNode::operator=(FileNode &&other) noexcept
{
    if (this == &other)
        return *this;
    this->~FileNode();
    new (this) FileNode(std::move(other));
    return *this;
}

FileNode::~FileNode()
{
    freeChildren();
    if (m_isRoot)
        delete m_tree;
}

FileNode *FileNode::allocate(qsizetype count)
{
    return static_cast<FileNode *>(::operator new(count * sizeof(FileNode)));
}

void FileNode::freeChildren()
{
    if (!m_children)
        return;
    std::destroy_n(m_children, m_childCount);
    ::operator delete(m_children);
    m_children = nullptr;
    m_childCount = m_dirCount = 0;
}

void FileNode::adoptChildren(FileNode *children, quint32 count, quint32 dirCount)
{
    freeChildren();
    m_children = children;
    m_childCount = count;
    m_dirCount = dirCount;
    relinkChildren();
}

void FileNode::relinkChildren()
{
    for (quint32 i = 0; i < m_childCount; ++i)
        m_children[i].m_parent = this;
}

QString FileNode::name() const
{
    return fromUtf8(utf8Name());
}

QUtf8StringView FileNode::utf8Name() const
{
    return m_tree->names->name(m_name);
}

// A run keeps many paths, such as those of its copies, so each is made to its size.
QString FileNode::relativePath() const
{
    QVarLengthArray<const FileNode *, 16> line;
    qsizetype size = 0;
    for (const FileNode *node = this; !node->m_isRoot && node->m_parent; node = node->m_parent) {
        line.append(node);
        size += node->utf8Name().size() + 1;
    }
    QString path;
    path.reserve(size);
    for (auto node = line.crbegin(); node != line.crend(); ++node) {
        if (!path.isEmpty())
            path.append(u'/');
        appendUtf8(path, (*node)->utf8Name());
    }
    return path;
}

quint32 FileNode::idLimit() const
{
    return m_tree->idCount;
}

const std::shared_ptr<NameArena> &FileNode::names() const
{
    return m_tree->names;
}

int FileNode::indexIn(int begin, int end, QUtf8StringView name) const
{
    const FileNode *found =
        std::partition_point(m_children + begin, m_children + end, [name](const FileNode &node) {
            return compareNames(node.utf8Name(), name) < 0;
        });
    return found != m_children + end && compareNames(found->utf8Name(), name) == 0
               ? int(found - m_children)
               : -1;
}

int FileNode::indexOfDir(QUtf8StringView name) const
{
    return indexIn(0, dirCount(), name);
}

int FileNode::indexOfFile(QUtf8StringView name) const
{
    return indexIn(dirCount(), childCount(), name);
}

int FileNode::indexOfDir(QStringView name) const
{
    std::string utf8;
    toUtf8(name, utf8);
    return indexOfDir(QUtf8StringView(utf8));
}

int FileNode::indexOfFile(QStringView name) const
{
    std::string utf8;
    toUtf8(name, utf8);
    return indexOfFile(QUtf8StringView(utf8));
}

FileNode FileNode::newChild(bool isDir, quint32 name) const
{
    FileNode child(ChildTag(), m_tree, isDir, name);
    child.m_parent = const_cast<FileNode *>(this);
    return child;
}

void FileNode::setChildren(std::vector<FileNode> &dirs, std::vector<FileNode> &files)
{
    const qsizetype count = qsizetype(dirs.size() + files.size());
    FileNode *children = count > 0 ? allocate(count) : nullptr;
    std::uninitialized_move(dirs.begin(), dirs.end(), children);
    std::uninitialized_move(files.begin(), files.end(), children + dirs.size());
    adoptChildren(children, quint32(count), quint32(dirs.size()));
    dirs.clear();
    files.clear();
}

FileNode *FileNode::insertDir(int i, QStringView name)
{
    return insertChild(i, true, name);
}

FileNode *FileNode::insertFile(int i, QStringView name)
{
    return insertChild(dirCount() + i, false, name);
}

FileNode *FileNode::insertChild(int position, bool isDir, QStringView name)
{
    std::string utf8;
    toUtf8(name, utf8);
    FileNode *children = allocate(childCount() + 1);
    std::uninitialized_move_n(m_children, position, children);
    new (children + position) FileNode(newChild(isDir, m_tree->names->add(utf8)));
    std::uninitialized_move(m_children + position, m_children + childCount(),
                            children + position + 1);
    adoptChildren(children, m_childCount + 1, m_dirCount + (isDir ? 1 : 0));
    return child(position);
}

void FileNode::addPlaceholdersFor(const FileNode &other)
{
    const bool sharesNames = other.names() == names();
    struct Run
    {
        int begin, end, otherBegin, otherEnd;
    };
    const Run runs[] = {{0, dirCount(), 0, other.dirCount()},
                        {dirCount(), childCount(), other.dirCount(), other.childCount()}};

    // Counts first: most folders already have every name that the other side has.
    quint32 added[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        int own = runs[kind].begin;
        for (int i = runs[kind].otherBegin; i < runs[kind].otherEnd; ++i) {
            const QUtf8StringView name = other.child(i)->utf8Name();
            int order = 1;
            while (own < runs[kind].end && (order = compareNames(child(own)->utf8Name(), name)) < 0)
                ++own;
            if (own < runs[kind].end && order == 0)
                ++own;
            else
                ++added[kind];
        }
    }
    if (added[0] + added[1] == 0)
        return;

    FileNode *children = allocate(childCount() + added[0] + added[1]);
    FileNode *next = children;
    for (int kind = 0; kind < 2; ++kind) {
        int own = runs[kind].begin;
        for (int i = runs[kind].otherBegin; i < runs[kind].otherEnd; ++i) {
            const FileNode &theirs = *other.child(i);
            const QUtf8StringView name = theirs.utf8Name();
            while (own < runs[kind].end && compareNames(child(own)->utf8Name(), name) < 0)
                new (next++) FileNode(std::move(*child(own++)));
            if (own < runs[kind].end && compareNames(child(own)->utf8Name(), name) == 0) {
                new (next++) FileNode(std::move(*child(own++)));
                continue;
            }
            const quint32 id = sharesNames ? theirs.m_name : m_tree->names->add(name);
            new (next++) FileNode(newChild(theirs.isDir(), id));
        }
        while (own < runs[kind].end)
            new (next++) FileNode(std::move(*child(own++)));
    }
    adoptChildren(children, m_childCount + added[0] + added[1], m_dirCount + added[0]);
}

void FileNode::pruneNeverExisted()
{
    quint32 kept = 0;
    quint32 keptDirs = 0;
    for (int i = 0; i < childCount(); ++i) {
        if (!child(i)->neverExisted()) {
            ++kept;
            keptDirs += i < dirCount();
        }
    }
    if (kept == m_childCount)
        return;
    FileNode *children = kept > 0 ? allocate(kept) : nullptr;
    FileNode *next = children;
    for (int i = 0; i < childCount(); ++i) {
        if (!child(i)->neverExisted())
            new (next++) FileNode(std::move(*child(i)));
    }
    adoptChildren(children, kept, keptDirs);
}

bool FileNode::neverExisted() const
{
    for (int i = 0; i < snapshotCount(); ++i) {
        if (snapshot(i).exists())
            return false;
    }
    return true;
}

int FileNode::snapshotCount() const
{
    return int(m_tree->steps.size());
}

FileSnapshot FileNode::snapshot(int i) const
{
    if (m_isRoot)
        return m_tree->steps[i];
    const quint32 found = entry(i);
    FileSnapshot snapshot =
        found >> 1 == 0 ? FileSnapshot() : m_tree->versions[m_firstVersion + (found >> 1) - 1];
    snapshot.setInSync(found & 1);
    return snapshot;
}

quint32 FileNode::entry(int step) const
{
    return m_tree->entry(m_id, step);
}

void FileNode::setEntry(int step, quint32 entry)
{
    m_tree->setEntry(m_id, step, entry);
}

void FileNode::addStep(const FileSnapshot &step)
{
    Q_ASSERT(m_isRoot);
    m_tree->makeRoomForSteps(snapshotCount() + 1);
    m_tree->steps.push_back(step);
}

void FileNode::removeStep(int i)
{
    Q_ASSERT(m_isRoot);
    Tree &tree = *m_tree;
    const int count = snapshotCount();
    if (i >= count)
        return;
    tree.steps.erase(tree.steps.begin() + i);
    for (quint32 id = 0; id < tree.idCount; ++id) {
        for (int step = i; step + 1 < count; ++step)
            tree.setEntry(id, step, tree.entry(id, step + 1));
        tree.setEntry(id, count - 1, missingEntry);
    }
}

void FileNode::setSnapshot(int step, const FileSnapshot &snapshot)
{
    if (m_isRoot) {
        m_tree->steps[step] = snapshot;
        return;
    }
    if (this->snapshot(step) == snapshot)
        return;
    FileSnapshot version = snapshot;
    version.setInSync(false);
    const quint32 flag = snapshot.inSync() ? 1 : 0;
    const quint32 current = entry(step) >> 1;
    const quint32 found = versionNumber(version);
    if (found != 0 || version == FileSnapshot()) {
        setEntry(step, found << 1 | flag);
        return;
    }
    // A version that only this step has can change where it is.
    if (current != 0 && !isVersionShared(step, current)) {
        m_tree->versions[m_firstVersion + current - 1] = version;
        setEntry(step, current << 1 | flag);
        return;
    }

    std::vector<FileSnapshot> &versions = m_tree->versions;
    // The node's versions lie together, so they move to the end, unless they are there.
    if (m_firstVersion + m_versionCount != versions.size()) {
        const size_t needed = versions.size() + m_versionCount + 1;
        if (needed > versions.capacity())
            versions.reserve(std::max(needed, versions.capacity() * 2));
        const quint32 first = std::exchange(m_firstVersion, quint32(versions.size()));
        for (quint32 i = 0; i < m_versionCount; ++i)
            versions.push_back(versions[first + i]);
        m_tree->garbage += m_versionCount;
    }
    versions.push_back(version);
    m_versionCount = m_versionCount + 1;
    setEntry(step, quint32(m_versionCount) << 1 | flag);
    if (m_tree->garbage > garbageLimit && m_tree->garbage * 2 > versions.size())
        m_tree->dropGarbage();
}

void FileNode::setLastInSync(bool inSync)
{
    FileSnapshot snapshot = lastSnapshot();
    snapshot.setInSync(inSync);
    setLastSnapshot(snapshot);
}

void FileNode::repeatSnapshot(int fromIndex)
{
    if (m_isRoot)
        setLastSnapshot(snapshot(fromIndex));
    else
        setEntry(snapshotCount() - 1, entry(fromIndex));
}

/// The number of a version that this node has stored, from 1, or 0.
quint32 FileNode::versionNumber(const FileSnapshot &version) const
{
    const FileSnapshot *versions = m_tree->versions.data() + m_firstVersion;
    for (quint32 i = 0; i < m_versionCount; ++i) {
        if (versions[i] == version)
            return i + 1;
    }
    return 0;
}

bool FileNode::isVersionShared(int step, quint32 number) const
{
    for (int i = 0; i < snapshotCount(); ++i) {
        if (i != step && entry(i) >> 1 == number)
            return true;
    }
    return false;
}

void FileNode::moveVersionsTo(std::vector<FileSnapshot> &versions)
{
    const auto first = m_tree->versions.begin() + m_firstVersion;
    m_firstVersion = quint32(versions.size());
    versions.insert(versions.end(), first, first + m_versionCount);
    for (int i = 0; i < childCount(); ++i)
        child(i)->moveVersionsTo(versions);
}

void FileNode::copyForward(int fromIndex)
{
    for (int i = 0; i < childCount(); ++i) {
        FileNode *node = child(i);
        node->repeatSnapshot(fromIndex);
        node->copyForward(fromIndex);
    }
}

void FileNode::setMissingBelow()
{
    if (!m_isRoot)
        setEntry(snapshotCount() - 1, missingEntry);
    for (int i = 0; i < childCount(); ++i)
        child(i)->setMissingBelow();
}

void FileNode::merge(const QList<FileInfo> &listing)
{
    using Listing = QList<FileInfo>::const_iterator;
    const Listing end = lastExists() ? listing.end() : listing.begin();
    const Listing firstFile = std::find_if_not(listing.begin(), end, std::mem_fn(&FileInfo::isDir));
    std::vector<std::string> names(end - listing.begin());
    for (qsizetype i = 0; i < qsizetype(names.size()); ++i)
        toUtf8(listing[i].fileName(), names[i]);

    struct Run
    {
        int begin, end;
        qsizetype entryBegin, entryEnd;
    };
    const Run runs[] = {
        {0, dirCount(), 0, firstFile - listing.begin()},
        {dirCount(), childCount(), firstFile - listing.begin(), qsizetype(names.size())}};

    // Lines each run of children up with its run of entries: the child that a listed entry is, or
    // -1 for a new one, and the children that the listing lacks.
    std::vector<int> known(names.size(), -1);
    quint32 added[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        int own = runs[kind].begin;
        for (qsizetype entry = runs[kind].entryBegin; entry < runs[kind].entryEnd; ++entry) {
            const QUtf8StringView name(names[entry]);
            int order = 1;
            while (own < runs[kind].end
                   && (order = compareNames(child(own)->utf8Name(), name)) < 0) {
                child(own++)->setMissingBelow();
            }
            if (own < runs[kind].end && order == 0)
                known[entry] = own++;
            else
                ++added[kind];
        }
        while (own < runs[kind].end)
            child(own++)->setMissingBelow();
    }

    if (added[0] + added[1] > 0) {
        FileNode *children = allocate(childCount() + added[0] + added[1]);
        FileNode *next = children;
        for (int kind = 0; kind < 2; ++kind) {
            int own = runs[kind].begin;
            for (qsizetype entry = runs[kind].entryBegin; entry < runs[kind].entryEnd; ++entry) {
                const QUtf8StringView name(names[entry]);
                while (own < runs[kind].end && compareNames(child(own)->utf8Name(), name) < 0)
                    new (next++) FileNode(std::move(*child(own++)));
                if (known[entry] < 0)
                    new (next) FileNode(newChild(kind == 0, m_tree->names->add(name)));
                else
                    new (next) FileNode(std::move(*child(own++)));
                known[entry] = int(next++ - children);
            }
            while (own < runs[kind].end)
                new (next++) FileNode(std::move(*child(own++)));
        }
        adoptChildren(children, m_childCount + added[0] + added[1], m_dirCount + added[0]);
    }

    for (qsizetype entry = 0; entry < qsizetype(names.size()); ++entry) {
        FileNode *node = child(known[entry]);
        FileSnapshot snapshot(listing[entry]);
        node->setLastSnapshot(snapshot);
    }
}

FileNode::ChangeState FileNode::changeState(int i) const
{
    const FileSnapshot previous = i > 0 ? snapshot(i - 1) : FileSnapshot();
    const FileSnapshot current = snapshot(i);
    if (sameVersion(previous, current))
        return Unchanged;
    if (!previous.exists())
        return Added;
    return current.exists() ? Edited : Deleted;
}

QString FileNode::changeStateName(int i) const
{
    switch (changeState(i)) {
    case Added:
        return "Added";
    case Edited:
        return "Edited";
    case Deleted:
        return "Deleted";
    case Unchanged:
        return "Unchanged";
    }
    return "Unknown";
}

bool FileNode::saveHistory(const QString &path) const
{
    return HistoryFile::write(path, *this);
}

bool FileNode::loadHistory(const QString &path)
{
    auto root = HistoryFile::read(path, names());
    if (root)
        *this = std::move(*root);
    return root != nullptr;
}

void FileNode::reserve(qsizetype nodeCount, int stepCount)
{
    Q_ASSERT(m_isRoot);
    m_tree->makeRoomForSteps(stepCount);
    m_tree->entries.reserve(size_t(nodeCount) * m_tree->stride * m_tree->width);
    m_tree->versions.reserve(nodeCount);
}

// Doubling would leave up to half of the room unused, where the run that adds a version to nearly
// every node knows how many it adds. What is there stays, as a copy to make it smaller would need
// the room twice over for a while.
void FileNode::reserveVersions(qsizetype added)
{
    Q_ASSERT(m_isRoot);
    std::vector<FileSnapshot> &versions = m_tree->versions;
    versions.reserve(versions.size() + size_t(std::max<qsizetype>(added, 0)));
}
