// Reading a course page of the full 20,000 characters: plain notes, and the worst case of
// nested emphasis, brackets, links and bare addresses that a parser can go quadratic on.
#include "domain/attachments/attachment_references.h"
#include "domain/attachments/course_markdown_tree.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace velorin;

namespace {

QString page(const QString& unit)
{
    QString body;
    while (body.size() < 20000)
        body += unit;
    body.truncate(20000);
    return body;
}

void BM_TreeOfNotes(benchmark::State& state)
{
    const QString body = page(QStringLiteral("## 第一章\n\n- [ ] 复习 **极限** 与 *连续*，见 www.example.edu.cn/a 。\n\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(courseMarkdownTree(body));
}
BENCHMARK(BM_TreeOfNotes)->Unit(benchmark::kMillisecond);

void BM_TreeOfNestedEmphasisAndBrackets(benchmark::State& state)
{
    const QString body = page(QStringLiteral("*[_**[`x` ![a](b) [c](https://d.example/(e)) www.f.example "));
    for (auto _ : state)
        benchmark::DoNotOptimize(courseMarkdownTree(body));
}
BENCHMARK(BM_TreeOfNestedEmphasisAndBrackets)->Unit(benchmark::kMillisecond);

void BM_ReferenceIdsOfNestedBrackets(benchmark::State& state)
{
    const QString body = page(QStringLiteral("[[[![a](attachment:x)](attachment:y) "));
    for (auto _ : state)
        benchmark::DoNotOptimize(attachmentReferenceIds(body));
}
BENCHMARK(BM_ReferenceIdsOfNestedBrackets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
