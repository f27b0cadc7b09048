#pragma once

#include <QTemporaryDir>

/// Gives a test program, and the programs that it starts, a home, settings and a temporary folder
/// of their own, without a display or the desktop's session bus.
class Sandbox
{
public:
    /// What a test program keeps to itself besides its folders. All but the first need root.
    enum Isolation {
        FoldersOnly,
        PrivateMounts, ///< Its mounts are invisible to others and go when it ends.
        /// That, and a network that has only the loopback interface, whose names resolve as with
        /// Debian's own hosts file: localhost gives its IPv6 address first.
        PrivateNetwork,
    };

    /// To be made before the program starts any thread.
    explicit Sandbox(Isolation isolation);

    /// Whether the program got the namespaces that it asked for.
    static bool isIsolated();
    /// Empties the settings store and the data folder.
    static void reset();
    /// The path of one of the programs that the build made.
    static QString program(const QString &name);

private:
    QTemporaryDir m_folder;
};

/// Skips the test function when the program could not get its namespaces.
#define REQUIRE_ISOLATION()                                                                        \
    do {                                                                                           \
        if (!Sandbox::isIsolated())                                                                \
            QSKIP("Needs root, for namespaces of its own.");                                       \
    } while (false)
