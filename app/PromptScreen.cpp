#include "app/PromptScreen.h"
#include "ui_PromptScreen.h"

#include "app/ColumnWidths.h"
#include "engine/task/TaskInfo.h"
#include "models/ActionSelectDelegate.h"
#include "models/ActionTreeModel.h"

#include <QComboBox>

PromptScreen::PromptScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PromptScreen>())
    , m_delegate(new ActionSelectDelegate(this))
{
    m_ui->setupUi(this);
    m_ui->treeViewActionPicker->setItemDelegate(m_delegate);
    connect(m_ui->commandLinkButtonApplyActions, &QAbstractButton::clicked, this,
            &PromptScreen::apply);
    connect(m_ui->commandLinkButtonCancelActions, &QAbstractButton::clicked, this,
            &PromptScreen::cancel);
}

PromptScreen::~PromptScreen()
{
    clearModel();
}

void PromptScreen::setTask(const TaskInfo *task, TaskProcessor *processor)
{
    finishEditing();
    clearModel();
    m_run = decltype(m_run)(processor);
    if (!m_run.get())
        return;

    const bool isRestore = processor->kind() == TaskProcessor::RestoreRun;
    m_delegate->setAllowSourceActions(!isRestore);
    m_ui->labelTaskNamePrompt->setText(task->name());
    m_model = std::make_unique<ActionTreeModel>(*processor->comparer(), isRestore);
    m_ui->treeViewActionPicker->setModel(m_model.get());
    fitColumns();
}

void PromptScreen::clearModel()
{
    m_ui->treeViewActionPicker->setModel(nullptr);
    m_model.reset();
}

void PromptScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void PromptScreen::apply()
{
    finishEditing();
    clearModel();
    m_run.proceed();
}

void PromptScreen::cancel()
{
    clearModel();
    m_run.cancel();
}

// What the user has chosen in a combo box that is still open is written when its cell is left.
void PromptScreen::finishEditing()
{
    if (m_run.get())
        m_ui->treeViewActionPicker->setCurrentIndex({});
}

void PromptScreen::fitColumns()
{
    QTreeView &tree = *m_ui->treeViewActionPicker;
    fitNameColumn(tree);
    fitSideColumns(tree, ActionItem::SourceStateColumn);
    fitSideColumns(tree, ActionItem::TargetStateColumn);

    QComboBox widest(this);
    widest.addItem(actionName(int(FileAction::OverwriteSource)));
    tree.setColumnWidth(ActionItem::ActionColumn, widest.sizeHint().width());
}
