#pragma once

#include <QPoint>
#include <QProcess>

/// An X server of the test's own, with a window manager and a tray. It becomes the display of this
/// process and of those that it starts, so it is to be made before the application object.
class Desktop
{
public:
    /// Where the first icon in the tray is.
    static constexpr QPoint firstTrayIcon{14, 14};

    Desktop();
    ~Desktop();

    /// Runs xdotool, which moves the real pointer and presses the real keys, and returns its
    /// output.
    static QString xdotool(const QStringList &arguments);

private:
    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_tray;
};
