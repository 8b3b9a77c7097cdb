#pragma once

#include "models/sync/sync_tables.h"

#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velorin {

class CollapsibleSection;
class DeviceZone;

// One dataset of a sync shown as readable records: a collapsed section that, once opened, lists
// the records 20 at a time, each a nested section with its fields. Nothing is presented while
// closed. Keys: the panel's own name (given), "snapshot-records", "snapshot-more".
class SnapshotPanel : public QWidget {
    Q_OBJECT
public:
    SnapshotPanel(const QString& title, const DeviceZone& zone, QWidget* parent = nullptr);

    void setData(const SyncTables& tables, const std::optional<SyncTables>& reference);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    int shownCount() const { return shown_; }
    CollapsibleSection* section() const { return section_; }

private:
    void render();

    const DeviceZone& zone_;
    CollapsibleSection* section_;
    QWidget* records_ = nullptr;
    SyncTables tables_;
    std::optional<SyncTables> reference_;
    int shown_ = 20;
};

} // namespace velorin
