#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace velorin {

// One node of a rendered course page: a text (empty tag) or an element with attributes and
// children. Tags: p, h1-h6 (id), blockquote, alert (kind: note, tip, important, warning,
// caution), ul, ol (start), li (checked: true/false for task items), pre > code (class),
// code (color when it holds a colour), em, strong, del, a (href), img (src, alt, title), br,
// hr, table > tr (header) > th/td (align), sup (footnote: its number), footnotes > footnote
// (number), html (raw HTML, shown as text).
struct MarkdownElement {
    QString tag;
    QString text;
    QList<std::pair<QString, QString>> attributes;
    QList<MarkdownElement> children;

    bool isText() const { return tag.isEmpty(); }
    QString attribute(const QString& name) const;
    // The texts below, concatenated.
    QString plainText() const;
    // A compact form for tests: text as "…" in quotes, elements as tag[k=v]{children}.
    QString debugString() const;
};

// The course page renderer's reading of a body: the GitHub-web set plus bare web addresses
// (tried first at every "h" and "w", through WebUrlLinkifier) and emoji short codes; soft line
// breaks become br.
QList<MarkdownElement> courseMarkdownTree(const QString& markdown);
QString debugString(const QList<MarkdownElement>& nodes);

} // namespace velorin
