#include "tests/support/TurnCounter.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <list>

namespace {

constexpr int pollMsecs = 20;

sockaddr_in loopback(unsigned int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A client's connection and the relay's own to the server.
struct Route
{
    FileDescriptor client;
    FileDescriptor server;
    bool hasServerSpoken = false;
};

/// Forwards what is there, and false when the connection has ended.
bool forward(int from, int to)
{
    std::array<char, 65536> buffer;
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count <= 0)
        return false;
    for (ssize_t done = 0; done < count;) {
        const ssize_t sent = ::send(to, buffer.data() + done, count - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

FileDescriptor connectTo(unsigned int port)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    const int yes = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return FileDescriptor();
    return socket;
}

} // namespace

TurnCounter::TurnCounter(unsigned int serverPort)
    : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    auto *const name = reinterpret_cast<sockaddr *>(&address);
    QVERIFY(::bind(m_listener.get(), name, size) == 0 && ::listen(m_listener.get(), SOMAXCONN) == 0
            && ::getsockname(m_listener.get(), name, &size) == 0);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&TurnCounter::relay, this, serverPort);
}

TurnCounter::~TurnCounter()
{
    m_isEnding = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TurnCounter::relay(unsigned int serverPort)
{
    const int listener = m_listener.get();
    std::list<Route> routes;
    while (!m_isEnding) {
        std::vector<pollfd> waits{{listener, POLLIN, 0}};
        for (const Route &route : routes) {
            waits.push_back({route.client.get(), POLLIN, 0});
            waits.push_back({route.server.get(), POLLIN, 0});
        }
        if (::poll(waits.data(), waits.size(), pollMsecs) <= 0)
            continue;
        auto wait = waits.begin() + 1;
        for (auto route = routes.begin(); route != routes.end(); wait += 2) {
            bool isOpen = true;
            if (wait->revents) {
                m_turns += std::exchange(route->hasServerSpoken, false);
                isOpen = forward(route->client.get(), route->server.get());
            }
            if (isOpen && (wait + 1)->revents) {
                route->hasServerSpoken = true;
                isOpen = forward(route->server.get(), route->client.get());
            }
            route = isOpen ? std::next(route) : routes.erase(route);
        }
        // Last, as the waits above are for the routes that were there.
        if (waits[0].revents & POLLIN) {
            FileDescriptor client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            const int yes = 1;
            ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (FileDescriptor server = connectTo(serverPort))
                routes.push_back({std::move(client), std::move(server)});
        }
    }
}
