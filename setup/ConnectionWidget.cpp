#include "setup/ConnectionWidget.h"
#include "ui_ConnectionWidget.h"

#include "connection/removable/DeviceFinder.h"
#include "models/FileTreeModel.h"
#include "setup/FormHelpers.h"

#include <QFileSystemModel>
#include <QInputDialog>

#include <algorithm>

namespace {

constexpr int detailsHeight = 200;

/// This PC's folders, with the icon that the other pages use. QFileSystemModel by itself shows none
/// on a desktop without an icon theme.
class LocalFolderModel : public QFileSystemModel
{
public:
    using QFileSystemModel::QFileSystemModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DecorationRole)
            return m_icons.icon("/");
        return QFileSystemModel::data(index, role);
    }

private:
    IconCache m_icons;
};

/// Null on the Local page, and on a page that is not logged in.
FileTreeModel *remoteModel(const QTreeView *tree)
{
    return qobject_cast<FileTreeModel *>(tree->model());
}

QString loginErrorText(const FileTreeModel &model)
{
    if (model.loginResult() == IConnection::ConnectLoginRefused)
        return "Your login details appear to be invalid, please check them.";
    QString text = "Unable to connect to the server, please check the connection details.";
    // Some causes, such as a changed host key, are not in the details at all.
    if (!model.loginError().isEmpty())
        text += "\n\n" + model.loginError();
    return text;
}

void showFolderError()
{
    showInformation("Error", "The folder could not be created.");
}

} // namespace

ConnectionWidget::ConnectionWidget(QWidget *parent)
    : ConnectionWidget("Connection", parent)
{}

ConnectionWidget::ConnectionWidget(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ConnectionWidget>())
    , m_localModel(new LocalFolderModel(this))
{
    m_ui->setupUi(this);
    setUpPages();
    setUpLogin(m_ui->pushButtonLoginFTP, m_ui->pushButtonFTPShow, m_ui->widgetFTPDetails);
    setUpLogin(m_ui->pushButtonLoginSFTP, m_ui->pushButtonSFTPShow, m_ui->widgetSFTPDetails);
    setUpLogin(m_ui->pushButtonLoginNetwork, m_ui->pushButtonNetworkShow,
               m_ui->widgetNetworkDetails);
    connect(m_ui->comboBoxDrive, &QComboBox::currentIndexChanged, this,
            &ConnectionWidget::openDrive);
    connect(m_ui->pushButtonRefreshDrives, &QPushButton::clicked, this,
            &ConnectionWidget::refreshDrives);
    connect(m_ui->pushButtonNewFolder, &QPushButton::clicked, this,
            &ConnectionWidget::askForNewFolder);
    connect(m_ui->pushButtonStop, &QPushButton::clicked, this, [this] {
        closeLocation(currentPage().tree);
        showWaiting();
    });
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &ConnectionWidget::showWaiting);

    refreshDrives();
    setUpLocalTree();
    m_ui->tabWidget->setCurrentWidget(m_ui->tabLocal);
    setTitle(title);
    showWaiting();
}

ConnectionWidget::~ConnectionWidget() = default;

void ConnectionWidget::setTitle(const QString &title)
{
    m_ui->labelHeader->setText(title);
}

bool ConnectionWidget::hasSelection() const
{
    const Page &page = currentPage();
    // A tree that gets the focus makes its top row current without showing it. That must not pass
    // for a choice: a Backup would empty the whole of that location.
    if (!page.tree->model() || !page.tree->selectionModel()->isSelected(page.tree->currentIndex()))
        return false;
    // The top row of a network PC is the computer, which is no folder.
    return page.type != ConnectionInfo::NetworkConnection || !currentFolder().isEmpty();
}

bool ConnectionWidget::requireSelection() const
{
    if (hasSelection())
        return true;
    showInformation("Select Folder", "Please select a folder location before continuing.");
    return false;
}

ConnectionInfo ConnectionWidget::connectionInfo() const
{
    const auto type = currentPage().type;
    QString root = currentFolder();
    if (!root.endsWith('/'))
        root.append('/');
    if ((type == ConnectionInfo::FtpConnection || type == ConnectionInfo::SftpConnection)
        && !root.startsWith('/'))
        root.prepend('/');
    return location(type, root);
}

void ConnectionWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void ConnectionWidget::setUpPages()
{
    m_pages = {
        {ConnectionInfo::LocalConnection, m_ui->commandLinkButtonLocal, m_ui->tabLocal,
         m_ui->treeViewLocal, m_ui->treeViewLocal},
        {ConnectionInfo::FtpConnection, m_ui->commandLinkButtonFTP, m_ui->tabFTP,
         m_ui->lineEditServerFTP, m_ui->treeViewFTP},
        {ConnectionInfo::SftpConnection, m_ui->commandLinkButtonSFTP, m_ui->tabSFTP,
         m_ui->lineEditServerSFTP, m_ui->treeViewSFTP},
        {ConnectionInfo::RemovableConnection, m_ui->commandLinkButtonRemovable, m_ui->tabRemovable,
         m_ui->comboBoxDrive, m_ui->treeViewRemovable},
        {ConnectionInfo::NetworkConnection, m_ui->commandLinkButtonNetwork, m_ui->tabNetwork,
         m_ui->lineEditHostNetwork, m_ui->treeViewNetwork},
    };
    for (const Page &page : std::as_const(m_pages)) {
        connect(page.button, &QAbstractButton::clicked, this, [this, page] {
            m_ui->tabWidget->setCurrentWidget(page.tab);
            page.firstInput->setFocus(Qt::OtherFocusReason);
        });
    }
}

void ConnectionWidget::setUpLogin(QAbstractButton *loginButton, QAbstractButton *showButton,
                                  QWidget *details)
{
    connect(loginButton, &QAbstractButton::clicked, this, &ConnectionWidget::logIn);
    connect(showButton, &QAbstractButton::clicked, details,
            [details] { foldFrame(details, details->maximumHeight() == 0, detailsHeight); });
}

void ConnectionWidget::setUpLocalTree()
{
    m_localModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    QTreeView *tree = m_ui->treeViewLocal;
    tree->setModel(m_localModel);
    for (int column = 1; column < m_localModel->columnCount(); ++column)
        tree->hideColumn(column);
    tree->expand(m_localModel->setRootPath(QDir::rootPath()));
}

const ConnectionWidget::Page &ConnectionWidget::currentPage() const
{
    return *std::ranges::find(m_pages, m_ui->tabWidget->currentWidget(), &Page::tab);
}

QString ConnectionWidget::currentFolder() const
{
    const QTreeView *tree = currentPage().tree;
    if (tree == m_ui->treeViewLocal)
        return m_localModel->filePath(tree->currentIndex());
    const FileTreeModel *model = remoteModel(tree);
    return model ? model->filePath(tree->currentIndex()) : QString();
}

ConnectionInfo ConnectionWidget::location(ConnectionInfo::ConnectionType type,
                                          const QString &root) const
{
    const auto onServer = [&](const QLineEdit *host, const QSpinBox *port, const QLineEdit *user,
                              const QLineEdit *password) {
        return ConnectionInfo(type, host->text(), root, port->value(), user->text(),
                              password->text());
    };
    switch (type) {
    case ConnectionInfo::FtpConnection:
        return onServer(m_ui->lineEditServerFTP, m_ui->spinBoxPortFTP, m_ui->lineEditUserFTP,
                        m_ui->lineEditPasswordFTP);
    case ConnectionInfo::SftpConnection:
        return onServer(m_ui->lineEditServerSFTP, m_ui->spinBoxPortSFTP, m_ui->lineEditUserSFTP,
                        m_ui->lineEditPasswordSFTP);
    case ConnectionInfo::RemovableConnection: {
        const auto device = m_ui->comboBoxDrive->currentData().value<Device>();
        return {type, device.getSerial(), root, device.getName(), {}};
    }
    case ConnectionInfo::NetworkConnection:
        return {type,
                m_ui->lineEditHostNetwork->text(),
                root,
                {},
                m_ui->lineEditPasswordNetwork->text()};
    case ConnectionInfo::LocalConnection:
        break;
    }
    return {type, root};
}

// The location answers in the background, and the window goes on meanwhile.
void ConnectionWidget::openLocation(QTreeView *tree, const ConnectionInfo &location,
                                    const QString &label)
{
    closeLocation(tree);
    auto *model = new FileTreeModel(location.getConnection(), label, true, tree);
    tree->setModel(model);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(model, &FileTreeModel::loginFinished, this, [this, tree, model] {
        if (model->loginResult() == IConnection::ConnectOk)
            return tree->expand(model->index(0, 0));
        const QString error = loginErrorText(*model);
        closeLocation(tree);
        showWaiting();
        showInformation("Login Error", error);
    });
    connect(model, &FileTreeModel::busyChanged, this, &ConnectionWidget::showWaiting);
    connect(model, &FileTreeModel::folderCreated, this,
            [this, tree](const QModelIndex &folder) { endNewFolder(tree, folder); });
    showWaiting();
}

// A model can be let go of in the middle of its own signal, so it goes once that has returned.
// It leaves its connection to end in the background, where a silent server holds up nothing.
void ConnectionWidget::closeLocation(QTreeView *tree)
{
    FileTreeModel *model = remoteModel(tree);
    tree->setModel(nullptr);
    if (!model)
        return;
    model->disconnect(this);
    model->deleteLater();
}

void ConnectionWidget::showWaiting()
{
    const FileTreeModel *model = remoteModel(currentPage().tree);
    const bool isWaiting = model && model->isBusy();
    if (isWaiting) {
        const QString text = model->isConnecting() ? "Connecting to %1…" : "Waiting for %1…";
        m_ui->labelWaiting->setText(text.arg(model->rootLabel()));
    }
    m_ui->labelWaiting->setVisible(isWaiting);
    m_ui->pushButtonStop->setVisible(isWaiting);
}

void ConnectionWidget::logIn()
{
    const Page &page = currentPage();
    // Above the "/" of a network PC is the list of its drives, which has the empty path.
    const ConnectionInfo top =
        location(page.type, page.type == ConnectionInfo::NetworkConnection ? "" : "/");
    openLocation(page.tree, top, top.getHost());
}

void ConnectionWidget::refreshDrives()
{
    QComboBox *drives = m_ui->comboBoxDrive;
    {
        const QSignalBlocker blocker(drives);
        const QString previous = drives->currentText();
        drives->clear();
        for (const Device &device : DeviceFinder::getDevices())
            drives->addItem(device.getPath() + ' ' + device.getName(), QVariant::fromValue(device));
        drives->setCurrentText(previous);
    }
    openDrive();
}

void ConnectionWidget::openDrive()
{
    if (m_ui->comboBoxDrive->currentIndex() < 0)
        return closeLocation(m_ui->treeViewRemovable);
    const auto device = m_ui->comboBoxDrive->currentData().value<Device>();
    openLocation(m_ui->treeViewRemovable, location(ConnectionInfo::RemovableConnection, "/"),
                 device.getPath() + " (" + device.getName() + ')');
}

void ConnectionWidget::askForNewFolder()
{
    if (!hasSelection()) {
        showInformation("Select Location", "Please select a location to create the new folder.");
        return;
    }
    const QString name =
        QInputDialog::getText(this, "Folder Name", "Please enter the folder's name.");
    if (name.isEmpty())
        return;
    // The selected folder can vanish while the user types the name.
    if (!hasSelection())
        return showFolderError();
    QTreeView *tree = currentPage().tree;
    if (FileTreeModel *model = remoteModel(tree))
        return model->createFolder(tree->currentIndex(), name);
    endNewFolder(tree, createLocalFolder(name));
}

void ConnectionWidget::endNewFolder(QTreeView *tree, const QModelIndex &folder)
{
    if (!folder.isValid())
        return showFolderError();
    choose(tree, folder);
}

QModelIndex ConnectionWidget::createLocalFolder(const QString &name)
{
    // A name with a separator or one of the dot names would make the folder outside the selected
    // one.
    if (!IConnection::isValidName(name))
        return {};
    const QDir parentFolder(currentFolder());
    if (!parentFolder.mkdir(name))
        return {};
    // Asking for a path gives it a row, also on a file system that reports no changes.
    return m_localModel->index(parentFolder.filePath(name));
}

// The new folder becomes the choice: left on its parent, Next or Apply would take the parent, and
// a Backup into it would remove everything else that it holds.
void ConnectionWidget::choose(QTreeView *tree, const QModelIndex &folder)
{
    tree->expand(folder.parent());
    tree->setCurrentIndex(folder);
    tree->scrollTo(folder);
}
