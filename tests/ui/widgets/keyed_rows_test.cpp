// Rows kept by key across rebuilds: reused rows keep their widget, the order follows the keys,
// rows of keys no longer listed leave the layout, and whatever follows the rows stays last.

#include "ui/widgets/keyed_rows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Member order matters: the layout is built on box and the rows on the layout, and destruction
// runs the other way round.
struct Rows {
    QWidget box;
    QVBoxLayout* layout = new QVBoxLayout(&box);
    KeyedRows<QLabel> rows{layout};
    int made = 0;

    Rows() { layout->addStretch(1); }

    void rebuild(const QStringList& keys)
    {
        for (const QString& key : keys) {
            // The factory runs only for a key that has no row yet, so made counts new labels, not
            // calls to place.
            QLabel* label = rows.place(key, [&] {
                ++made;
                return new QLabel(&box);
            });
            label->setText(key);
        }
        // Must follow the last place call: keys not placed in this pass lose their rows here.
        rows.finish();
    }

    QStringList layoutOrder() const
    {
        QStringList texts;
        for (int i = 0; i < layout->count(); ++i) {
            // The trailing stretch is an item without a widget, so the cast gives null and it is
            // listed as "|".
            auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
            texts.append(label ? label->text() : QStringLiteral("|"));
        }
        return texts;
    }
};

TEST(KeyedRowsTest, RebuildsReuseMoveAndRemoveRowsByKey)
{
    Rows list;
    list.rebuild({"a", "b", "c"});
    QPointer<QLabel> a = list.rows.row("a");
    QPointer<QLabel> b = list.rows.row("b");
    EXPECT_EQ(list.layoutOrder(), (QStringList{"a", "b", "c", "|"}));

    list.rebuild({"c", "a", "d"});
    EXPECT_EQ(list.rows.keys(), (QStringList{"c", "a", "d"}));
    EXPECT_EQ(list.layoutOrder(), (QStringList{"c", "a", "d", "|"}));
    EXPECT_EQ(list.rows.row("a"), a.data());
    // Three labels from the first build plus one for "d".
    EXPECT_EQ(list.made, 4);
    EXPECT_EQ(list.rows.row("b"), nullptr);
    // No event loop runs here, so the deferred deletion of the dropped row is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());

    list.rows.clear();
    EXPECT_TRUE(list.rows.keys().isEmpty());
    EXPECT_EQ(list.layoutOrder(), QStringList{"|"});
}

} // namespace
