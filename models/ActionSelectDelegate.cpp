#include "models/ActionSelectDelegate.h"

#include "models/ActionTreeModel.h"

#include <QApplication>
#include <QComboBox>

namespace {

// The property of an editor that says that the user has picked an entry. Picking the one that was
// current counts too: on a folder it hands the action down again.
constexpr char pickedProperty[] = "picked";

} // namespace

QString actionName(int action)
{
    static const QStringList names{
        "Equal",          "Delete Source",    "Delete Target",    "Delete Both", "Copy to Source",
        "Copy to Target", "Overwrite Source", "Overwrite Target", "Conflict",    "Skip",
        "Multiple",       "Processed",        "Processing",       "Failed"};
    return names.value(action, "Unknown");
}

QComboBox *createActionCombo(QWidget *parent, bool sourceExists, bool targetExists, bool inSync,
                             bool multiple, bool sizesEqual, bool restore)
{
    using enum FileAction;
    const std::pair<FileAction, bool> offers[] = {
        {DeleteSource, sourceExists && !restore},
        {DeleteTarget, targetExists},
        {DeleteBoth, sourceExists && targetExists && !restore},
        {CopyToSource, targetExists && !sourceExists && !restore},
        {CopyToTarget, sourceExists && !targetExists},
        {OverwriteSource, targetExists && !restore},
        {OverwriteTarget, sourceExists},
        {Equal, inSync || (sizesEqual && sourceExists == targetExists)},
        {Skip, !inSync},
        {Multiple, multiple},
    };
    auto *combo = new QComboBox(parent);
    for (const auto &[action, isOffered] : offers) {
        if (isOffered)
            combo->addItem(actionName(int(action)), int(action));
    }
    return combo;
}

void ActionSelectDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != ActionItem::ActionColumn)
        return;

    QStyleOptionComboBox combo;
    combo.rect = option.rect;
    combo.state = QStyle::State_Enabled;
    combo.currentText = actionName(index.data().toInt());
    QApplication::style()->drawComplexControl(QStyle::CC_ComboBox, &combo, painter);
    QApplication::style()->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter);
}

QWidget *ActionSelectDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    using enum ActionTreeModel::Role;
    const auto is = [&](ActionTreeModel::Role role) { return index.data(role).toBool(); };
    QComboBox *combo =
        createActionCombo(parent, is(SourceExistsRole), is(TargetExistsRole), is(InSyncRole),
                          is(MultipleRole), is(SizesEqualRole), !m_allowSourceActions);
    connect(combo, &QComboBox::activated, combo,
            [combo] { combo->setProperty(pickedProperty, true); });
    return combo;
}

// An action that is not on offer, as a conflict is, shows as the placeholder of a combo that has no
// current entry.
void ActionSelectDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const int action = index.data(Qt::EditRole).toInt();
    combo->setPlaceholderText(actionName(action));
    combo->setCurrentIndex(combo->findData(action));
    combo->setProperty(pickedProperty, false);
}

void ActionSelectDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                        const QModelIndex &index) const
{
    const QVariant action = static_cast<QComboBox *>(editor)->currentData();
    const bool isChosen =
        editor->property(pickedProperty).toBool() || action != index.data(Qt::EditRole);
    if (action.isValid() && isChosen)
        model->setData(index, action, Qt::EditRole);
}

void ActionSelectDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
