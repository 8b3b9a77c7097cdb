#pragma once

#include <QListView>
#include <QString>
#include <QStringList>

class QStandardItemModel;

namespace velorin {

// A long list of change cards (an import preview's course, rule and session changes) over a
// model, so thousands of entries cost one view. Each entry has a bold title and plain lines,
// all plain text. The view grows with its entries up to maxHeight, then scrolls itself.
class ChangeList : public QListView {
    Q_OBJECT
public:
    struct Entry {
        QString title;
        QStringList lines;
    };

    explicit ChangeList(QWidget* parent = nullptr);

    void setEntries(const QList<Entry>& entries);
    int count() const;
    // The entry's text as one block: title and lines joined by line feeds.
    QString entryText(int row) const;
    void setMaxHeight(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    QStandardItemModel* model_;
    int maxHeight_ = 560;
};

} // namespace velorin
