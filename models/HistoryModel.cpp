#include "models/HistoryModel.h"

#include "engine/history/FileNode.h"
#include "models/HistoryItem.h"

HistoryModel::HistoryModel(const FileNode &root, int version, QObject *parent)
    : NodeTreeModel(std::make_unique<HistoryItem>(root, version),
                    {tr("Name"), tr("State"), tr("Size"), tr("Date")}, parent)
{}

QDateTime HistoryModel::versionDate() const
{
    const auto &root = itemAt<HistoryItem>({});
    return root.node().snapshot(root.version()).date();
}

void HistoryModel::setVersion(int version)
{
    emit layoutAboutToBeChanged();
    itemAt<HistoryItem>({}).setVersion(version);
    emit layoutChanged();
}
