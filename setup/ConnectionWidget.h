#pragma once

#include "connection/ConnectionInfo.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QModelIndex;
class QFileSystemModel;
class QTreeView;

namespace Ui {
class ConnectionWidget;
}

/// Lets the user pick, or make, a folder in a location of any kind. Each kind has a page.
/// A location other than this PC's folders answers in the background; meanwhile the widget says
/// that it waits, and the user can stop the wait.
class ConnectionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionWidget(QWidget *parent = nullptr);
    explicit ConnectionWidget(const QString &title, QWidget *parent = nullptr);
    ~ConnectionWidget() override;

    void setTitle(const QString &title);

    /// Whether a folder that can be chosen is selected on the page that is shown.
    bool hasSelection() const;
    /// Whether hasSelection(); when not, the user is asked to select a folder.
    [[nodiscard]] bool requireSelection() const;
    /// The page's current folder, or else its top level, with the login as it is typed now.
    ConnectionInfo connectionInfo() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Page
    {
        ConnectionInfo::ConnectionType type;
        QAbstractButton *button;
        QWidget *tab;
        QWidget *firstInput;
        QTreeView *tree;
    };

    void setUpPages();
    void setUpLogin(QAbstractButton *loginButton, QAbstractButton *showButton, QWidget *details);
    void setUpLocalTree();

    const Page &currentPage() const;
    QString currentFolder() const;
    ConnectionInfo location(ConnectionInfo::ConnectionType type, const QString &root) const;

    void openLocation(QTreeView *tree, const ConnectionInfo &location, const QString &label);
    void closeLocation(QTreeView *tree);
    /// Says whether the page that shows waits for its location.
    void showWaiting();

    void logIn();
    void refreshDrives();
    void openDrive();
    void askForNewFolder();
    /// The row of the new folder, or an invalid index when it could not be made.
    QModelIndex createLocalFolder(const QString &name);
    void endNewFolder(QTreeView *tree, const QModelIndex &folder);
    void choose(QTreeView *tree, const QModelIndex &folder);

    std::unique_ptr<Ui::ConnectionWidget> m_ui;
    QFileSystemModel *m_localModel;
    QList<Page> m_pages;
};
