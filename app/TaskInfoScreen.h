#pragma once

#include <QWidget>

#include <memory>

class TaskInfo;

namespace Ui {
class TaskInfoScreen;
}

/// The page that sums up an idle task and offers its commands, which it only passes on.
class TaskInfoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit TaskInfoScreen(QWidget *parent = nullptr);
    ~TaskInfoScreen() override;

    void setTask(const TaskInfo *task);

signals:
    void editTask();
    void removeTask();
    void restoreTask();
    void startTask();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateRunTimes(const TaskInfo &task);

    std::unique_ptr<Ui::TaskInfoScreen> m_ui;
    QString m_logFilePath;
};
