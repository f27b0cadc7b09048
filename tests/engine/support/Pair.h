#pragma once

#include "engine/run/RestoreProcessor.h"
#include "tests/engine/support/FaultyConnection.h"
#include "tests/support/Folder.h"

#include <mutex>

/// One call of a run to a location. A restore's own destination counts as the Target.
struct Call
{
    Side side;
    QString name;
    QString path;

    bool operator==(const Call &other) const = default;
    bool is(Side onSide, const char *callName, const QString &onPath) const
    {
        return side == onSide && name == callName && path == onPath;
    }
};

/// Two real folders and a task that pairs them, without versioning or fast scan and with "Source
/// wins". The task may be pointed at other locations.
class Pair
{
public:
    explicit Pair(TaskInfo::Type type, const Tree &sourceTree = {}, const Tree &targetTree = {});

    /// These run the task to its end, and say whether that was a success.
    [[nodiscard]] bool run();
    [[nodiscard]] bool restore(Side from, int step, Side to);
    [[nodiscard]] bool restore(Side from, int step, const Folder &to);
    /// Runs the task with every call failing that `failing` picks.
    [[nodiscard]] bool runFailing(std::function<bool(const Call &)> failing);
    /// Presses Stop; for a fault to call.
    void stop() { m_processor->cancel(); }
    /// The path that the run is working on; for a fault to call.
    QString subStatus() const { return m_processor->subStatus(); }

    const Folder &operator[](Side side) const { return side == Side::Source ? source : target; }
    QString log() const;
    /// The tree in a folder's history file; without steps when it has none.
    FileNode history(Side side) const;
    /// What each run has saved in the versioning folder, oldest first.
    QList<Tree> versions(Side side) const;
    /// The partial copies in a folder, by path, whichever run has made them.
    QStringList partialCopies(Side side) const;
    /// Saves the task as a task file, and returns its path.
    QString saveTask() const;

    /// A processor whose calls pass `fault`, and whose runs need not wait for the next second.
    template<typename Processor>
    class Rigged : public Processor
    {
    public:
        template<typename... Arguments>
        explicit Rigged(Pair &pair, Arguments... arguments)
            : Processor(&pair.task, arguments...)
            , m_pair(pair)
        {}
        ~Rigged() override { this->stopAndWait(); }

    protected:
        std::unique_ptr<IConnection> makeConnection(const ConnectionInfo &info) override
        {
            return m_pair.makeConnection(info);
        }
        QDateTime currentTime() override { return m_pair.now = m_pair.now.addMSecs(m_pair.tick); }

    private:
        Pair &m_pair;
    };

    Folder source;
    Folder target;
    TaskInfo task;
    /// Sees each call first, in the thread that makes it. True fails it.
    std::function<bool(const Call &)> fault;
    /// Whether `fault` sees one call at a time. One that waits for what another thread does must
    /// see them as they come.
    bool faultsTakeTurns = true;
    /// How many copies may move to or from each side at once; 0 leaves that to the locations.
    int transfers = 0;
    /// Called in each wait for the user, after which the run goes on.
    std::function<void(TaskProcessor &)> onWait;
    /// The runs' clock, and how many milliseconds it moves each time that it is read.
    QDateTime now = QDateTime::currentDateTime();
    int tick = 1000;

private:
    std::unique_ptr<IConnection> makeConnection(const ConnectionInfo &info);
    bool restore(Side from, int step, RestoreProcessor::DestinationKind kind,
                 const QString &folder);
    bool runToEnd(TaskProcessor &processor, const std::function<void()> &choose);

    Folder m_scratch;
    TaskProcessor *m_processor = nullptr;
    std::mutex m_faultMutex;
};
