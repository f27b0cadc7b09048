#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class SettingsScreen;
}

/// The page on which the user changes the settings that hold for the whole program.
class SettingsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsScreen(QWidget *parent = nullptr);
    ~SettingsScreen() override;

    /// Shows the stored settings, in place of whatever the user has changed.
    void loadSettings();

signals:
    /// The user is done with the page; after Apply the settings are stored by now.
    void finished();

private:
    void showServerState();
    void apply();

    std::unique_ptr<Ui::SettingsScreen> m_ui;
    std::optional<QString> m_loadedPassword; ///< Nothing when the stored one could not be read.
};
