#pragma once

#include "engine/task/TaskInfo.h"
#include "setup/SharedFolders.h"

#include <QButtonGroup>
#include <QWizard>

#include <memory>

struct OptionControls;

namespace Ui {
class TaskWizard;
}

/// Leads the user through the choices for a new task.
class TaskWizard : public QWizard
{
    Q_OBJECT

public:
    explicit TaskWizard(QWidget *parent = nullptr);
    ~TaskWizard() override;

    /// The tasks that are there already, which the chosen folders are checked against.
    void setOtherTasks(OtherTasks tasks) { m_otherTasks = std::move(tasks); }
    /// A new task from the choices on the pages, once the wizard has been accepted.
    [[nodiscard]] std::unique_ptr<TaskInfo> createTask() const;

    bool validateCurrentPage() override;
    int nextId() const override;
    void initializePage(int id) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void offerCommonFolders();
    bool validateType();
    bool validateCommonSource();
    bool validateCustomSource();
    bool acceptsSharing(const ConnectionInfo &chosen, Side side) const;
    bool validateTarget();
    ConnectionInfo source() const;
    bool targetIsSeparate() const;

    std::unique_ptr<Ui::TaskWizard> m_ui;
    std::unique_ptr<OptionControls> m_options;
    QButtonGroup m_sourceFolders; ///< The ids of the common folders are their standard locations.
    Schedule m_schedule;
    OtherTasks m_otherTasks;

    // What passed the check of its page. A chooser moves on to another folder when the selected one
    // disappears, as on a drive that is unplugged, and a run would then overwrite that one.
    ConnectionInfo m_customSource;
    ConnectionInfo m_target;
};
