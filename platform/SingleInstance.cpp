#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>

namespace {

constexpr char receipt = '\6';
constexpr int retryIntervalMs = 20;

/// The path, without an ending, of the lock and the socket. Short, as a socket's has to be.
std::optional<QString> basePath()
{
    // The runtime folder comes first: nobody can take its name, and nothing clears it of old files.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const auto folder = runtime.isEmpty() ? Folders::temporary() : runtime;
    if (!folder)
        return std::nullopt;
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray hash = QCryptographicHash::hash(program, QCryptographicHash::Sha256);
    return *folder + "/pellimor-" + hash.first(6).toHex();
}

/// The kernel drops this lock with its process, however that ends, so it is never stale.
FileDescriptor tryLock(const QString &path)
{
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    return file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 ? std::move(file) : FileDescriptor();
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    const auto base = basePath();
    if (!base) {
        qWarning("There is no private folder in which to look for a running instance.");
        return;
    }
    m_socketPath = *base + ".socket";
    m_lock = tryLock(*base + ".lock");
    if (!m_lock)
        return;

    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath))
        qWarning("Cannot listen for other instances: %s", qPrintable(m_server.errorString()));
}

bool SingleInstance::sendMessage(const QString &message, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&] { return int(deadline.remainingTime()); };
    QLocalSocket socket;
    // An instance that has only just started holds the lock a moment before it listens.
    for (socket.connectToServer(m_socketPath); !socket.waitForConnected(remaining());
         socket.connectToServer(m_socketPath)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(retryIntervalMs);
    }
    QDataStream stream(&socket);
    stream << message;
    return socket.waitForReadyRead(remaining()) && socket.read(1).startsWith(receipt);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SingleInstance::receive(QLocalSocket *socket)
{
    QDataStream stream(socket);
    stream.startTransaction();
    QString message;
    stream >> message;
    if (!stream.commitTransaction())
        return;
    // The receipt goes out first, since the message may end this program.
    socket->putChar(receipt);
    socket->flush();
    emit messageReceived(message);
}
