#include "app/HistoryScreen.h"
#include "ui_HistoryScreen.h"

#include "app/ColumnWidths.h"
#include "engine/history/FileNode.h"
#include "engine/task/TaskInfo.h"
#include "models/HistoryItem.h"
#include "models/HistoryModel.h"

HistoryScreen::HistoryScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::HistoryScreen>())
{
    m_ui->setupUi(this);
    connect(m_ui->widgetTimeSlider, &TimeSlider::valueChanged, this,
            &HistoryScreen::selectedHistoryChanged);
    connect(m_ui->radioButtonRestoreMaster, &QAbstractButton::clicked, this,
            [this] { selectSide(true); });
    connect(m_ui->radioButtonRestoreTarget, &QAbstractButton::clicked, this,
            [this] { selectSide(false); });
    connect(m_ui->commandLinkButtonApplySelectHistory, &QAbstractButton::clicked, this, [this] {
        clearModel();
        m_run.proceed();
    });
    connect(m_ui->commandLinkButtonCancelSelectHistory, &QAbstractButton::clicked, this, [this] {
        clearModel();
        m_run.cancel();
    });
}

HistoryScreen::~HistoryScreen()
{
    clearModel();
}

void HistoryScreen::setTask(const TaskInfo *task, RestoreProcessor *processor)
{
    clearModel();
    m_run = decltype(m_run)(processor);
    if (!m_run.get())
        return;

    m_ui->labelTaskNameSelectHistory->setText(task->name());
    showSides(*processor);
    const FileNode *root =
        processor->restoreFromSource() ? processor->sourceHistory() : processor->targetHistory();
    showHistory(*root, processor->historyIndex());
}

void HistoryScreen::clearModel()
{
    m_ui->treeViewSelectHistory->setModel(nullptr);
    m_model.reset();
}

void HistoryScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void HistoryScreen::showSides(const RestoreProcessor &processor)
{
    QRadioButton *source = m_ui->radioButtonRestoreMaster;
    QRadioButton *target = m_ui->radioButtonRestoreTarget;
    (processor.restoreFromSource() ? source : target)->setChecked(true);
    source->setEnabled(processor.sourceHistory()->snapshotCount() > 0);
    target->setEnabled(processor.targetHistory()->snapshotCount() > 0);
}

void HistoryScreen::showHistory(const FileNode &root, int index)
{
    QList<QDateTime> dates;
    for (int step = 0; step < root.snapshotCount(); ++step)
        dates << root.snapshot(step).date();
    m_ui->widgetTimeSlider->setVersions(dates);
    m_ui->widgetTimeSlider->setIndex(index);

    m_model = std::make_unique<HistoryModel>(root, index);
    m_ui->labelHistoryDate->setText(m_ui->widgetTimeSlider->name(index));
    m_ui->treeViewSelectHistory->setModel(m_model.get());
    fitNameColumn(*m_ui->treeViewSelectHistory);
    fitSideColumns(*m_ui->treeViewSelectHistory, HistoryItem::StateColumn);
}

void HistoryScreen::selectedHistoryChanged(int index)
{
    if (RestoreProcessor *processor = m_run.get())
        processor->setHistoryIndex(index);
}

void HistoryScreen::selectSide(bool isSource)
{
    if (RestoreProcessor *processor = m_run.get())
        processor->setRestoreFromSource(isSource);
}
