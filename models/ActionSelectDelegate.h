#pragma once

#include <QStyledItemDelegate>

class QComboBox;

/// The text for a FileAction code; "Unknown" for any other number.
QString actionName(int action);

/// A combo box with the actions that make sense for such a row, each with its code as user data.
/// A restore offers none that changes the Source side.
[[nodiscard]] QComboBox *createActionCombo(QWidget *parent, bool sourceExists, bool targetExists,
                                           bool inSync, bool multiple, bool sizesEqual,
                                           bool restore);

/// Shows and edits the action column of an ActionTreeModel as combo boxes. An editor in which the
/// user has chosen nothing writes nothing.
class ActionSelectDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setAllowSourceActions(bool allow) { m_allowSourceActions = allow; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    bool m_allowSourceActions = false;
};
