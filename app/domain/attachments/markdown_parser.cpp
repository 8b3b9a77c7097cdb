/*
 * Turns a Markdown body into a cmark node tree that the caller owns. Each call makes its own
 * parser, attaches the extensions, feeds it the body as UTF-8 and finishes it.
 */
#include "domain/attachments/markdown_parser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <mutex>

namespace velorin {

void MarkdownNodeDeleter::operator()(cmark_node* node) const { cmark_node_free(node); }

MarkdownDocument parseCoursePage(const QString& markdown, const QList<cmark_syntax_extension*>& first)
{
    static std::once_flag registered;
    // Has to come before the lookups by name below: an extension that is not registered is not
    // found and is skipped without an error.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8);
    const std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parserGuard(parser, cmark_parser_free);
    for (cmark_syntax_extension* extension : first)
        cmark_parser_attach_syntax_extension(parser, extension);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    // The tree does not belong to the parser, so it outlives the guard that frees the parser here.
    return MarkdownDocument(cmark_parser_finish(parser));
}

} // namespace velorin
