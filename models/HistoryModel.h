#pragma once

#include "models/NodeTreeModel.h"

#include <QDateTime>

/// The files and folders that existed at one step of a location's history. It only shows.
class HistoryModel : public NodeTreeModel
{
    Q_OBJECT

public:
    HistoryModel(const FileNode &root, int version, QObject *parent = nullptr);

    /// When the shown step was taken.
    QDateTime versionDate() const;
    /// Shows another step in the rows that are there, without adding or removing any.
    void setVersion(int version);
};
