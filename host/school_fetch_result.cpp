/*
 * Judges the fetch script's answer and builds either the result map or a status line for the
 * window. Rows are strict: a missing, malformed or oversized list gives no result. Exams are
 * lenient: trouble with them empties the exam list but keeps the rows, and examState goes along
 * beside it.
 */
#include "school_fetch_result.h"

#include <QVariantList>

namespace velorin::host {

namespace {

const QString kUnreadable = QStringLiteral("课表返回格式无法识别，请取消后使用手动导入。");
const QString kCaptcha = QStringLiteral("请在网页上方输入学校验证码，再点「获取课程与考试」。");
const QString kLogin = QStringLiteral("登录已失效或尚未完成，请点「重新登录」。");
const QString kTimeout = QStringLiteral("未能读取课表（连接超时）。可重试或取消后手动导入。");
const QString kChanged = QStringLiteral("未能读取课表（学校返回格式变化）。可重试或取消后手动导入。");

bool isText(const QVariant& value) { return value.metaType().id() == QMetaType::QString; }

// A list of maps whose values are all texts; one number, boolean or null spoils the whole list.
std::optional<QVariantList> textRows(const QVariantMap& answer, const QString& key)
{
    const auto found = answer.constFind(key);
    if (found == answer.constEnd() || found->metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList rows = found->toList();
    // An empty list passes, and so does a row without fields.
    for (const QVariant& row : rows) {
        if (row.metaType().id() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap fields = row.toMap();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (!isText(it.value()))
                return std::nullopt;
        }
    }
    return rows;
}

} // namespace

SchoolScriptVerdict readFetchScriptResult(const QVariant& answer, qint64 year, qint64 term)
{
    if (answer.metaType().id() != QMetaType::QVariantMap)
        return {std::nullopt, kUnreadable};
    const QVariantMap map = answer.toMap();
    // A missing key gives an invalid QVariant, which isText refuses just like a number or boolean.
    const QVariant state = map.value(QStringLiteral("state"));
    if (!isText(state))
        return {std::nullopt, kUnreadable};
    const QString word = state.toString();
    if (word == QLatin1String("ok")) {
        const std::optional<QVariantList> rows = textRows(map, QStringLiteral("rows"));
        if (rows && rows->size() <= kMaxSchoolRows) {
            // A missing or malformed exam list becomes an empty one, while the script's examState
            // is kept if it is text.
            QVariantList exams = textRows(map, QStringLiteral("exams")).value_or(QVariantList());
            const QVariant examWord = map.value(QStringLiteral("examState"));
            QString examState = isText(examWord) ? examWord.toString() : QStringLiteral("format");
            // With 4999 exams the list is kept; with 5000 it is dropped whole, not cut short, and
            // "size" replaces the script's word.
            if (exams.size() > kMaxSchoolExams) {
                exams.clear();
                examState = QStringLiteral("size");
            }
            QVariantMap result;
            result.insert(QStringLiteral("year"), year);
            result.insert(QStringLiteral("term"), term);
            result.insert(QStringLiteral("rows"), *rows);
            result.insert(QStringLiteral("exams"), exams);
            result.insert(QStringLiteral("examState"), examState);
            return {result, QString()};
        }
        // State "ok" with unusable rows, such as 1001 of them, ends here with the same status as
        // an unknown state word.
        return {std::nullopt, kChanged};
    }
    if (word == QLatin1String("captcha"))
        return {std::nullopt, kCaptcha};
    if (word == QLatin1String("login"))
        return {std::nullopt, kLogin};
    if (word == QLatin1String("timeout"))
        return {std::nullopt, kTimeout};
    return {std::nullopt, kChanged};
}

} // namespace velorin::host
