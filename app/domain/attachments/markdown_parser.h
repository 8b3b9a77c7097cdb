#pragma once

#include <QList>
#include <QString>

#include <memory>

struct cmark_node;
struct cmark_syntax_extension;

namespace velorin {

struct MarkdownNodeDeleter {
    void operator()(cmark_node* node) const;
};
using MarkdownDocument = std::unique_ptr<cmark_node, MarkdownNodeDeleter>;

// The one Markdown configuration of course pages: CommonMark with footnotes and the GitHub
// extensions (tables, strikethrough, autolinks, task lists). Extensions in `first` are attached
// ahead of those, so at their characters they are tried before the built-in ones. One thread
// only (the UI thread): the parser library keeps the extensions' characters in a process-wide
// table while a parse runs.
MarkdownDocument parseCoursePage(const QString& markdown, const QList<cmark_syntax_extension*>& first = {});

} // namespace velorin
