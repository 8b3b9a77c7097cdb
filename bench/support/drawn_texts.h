#pragma once

// The texts a window draws, read off one painting of it: what a yardstick that draws "the same
// texts in the same fonts" copies, and what checks that it did. Only Qt Widgets: the yardsticks
// link nothing of the planner.
#include <QByteArray>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

class QWidget;

namespace velorin::bench {

// One run of text as it went to the window: the text, the font it was drawn in, and the left end
// of its baseline in the window's coordinates.
struct DrawnText {
    QString text;
    QFont font;
    QPointF baseline;
    qreal width = 0;
};

// Paints the window once into a recorder and returns the texts it drew within what is visible of
// each widget, in the order drawn. Runs of one font that continue each other on one baseline (one
// line split where its script changes) are one text.
QList<DrawnText> drawnTexts(QWidget& window);

// Names a font completely (its description and its fallback families): two texts are in the same
// font when their keys are equal.
QString fontKey(const QFont& font);
QFont fontFromKey(const QString& key);

// The number of different fonts among the texts.
int distinctFonts(const QList<DrawnText>& texts);

// The first difference between what was wanted and what was drawn, counted as texts in fonts (the
// order and the places apart), or an empty string when they are the same.
QString textsDiffer(const QList<DrawnText>& wanted, const QList<DrawnText>& drawn);

// A survey of a window: its size and its texts, as a file the yardsticks read.
struct TextSurvey {
    QSize window;
    QList<DrawnText> texts;
};

QByteArray surveyToJson(const TextSurvey& survey);
// False on a file that is not a survey.
bool surveyFromJson(const QByteArray& json, TextSurvey& survey);

} // namespace velorin::bench
