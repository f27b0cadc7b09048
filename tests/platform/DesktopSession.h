#pragma once

#include "tests/support/Folder.h"

#include <QProcess>

/// A session bus of the test's own, on which a real gnome-keyring can come and go. The keyring's
/// prompts count as dismissed. One for each program, as GLib keeps its connection to the bus.
class DesktopSession
{
public:
    enum KeyringState { Unlocked, Locked };

    /// Becomes the session bus of this process and of those that it starts.
    DesktopSession();
    ~DesktopSession();

    /// Starts the keyring, or starts it anew, with what it held before.
    [[nodiscard]] bool startKeyring(KeyringState state);
    [[nodiscard]] bool stopKeyring();
    /// Makes the keyring stop answering.
    void freezeKeyring() const;
    /// Lets it answer again, also the questions that came meanwhile.
    void thawKeyring() const;
    /// Makes the keyring's prompts wait for ever.
    void leavePromptsOpen() const;
    /// Stops the keyring and throws away what it held.
    [[nodiscard]] bool reset();

private:
    Folder m_folder;
    QProcess m_bus;
    QProcess m_keyring;
};
