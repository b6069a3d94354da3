/*
 * Measures every candidate with the given font metrics and builds lines greedily: WrapWords adds
 * words while the joined line fits and hands a word too wide for any line to BreakWord. KeepLines
 * trims a list of lines to a count and marks the cut with an ellipsis, and ElideWords chains the
 * two to get a single line. ElidePath instead drops middle path components and falls back to Qt's
 * left elision.
 */
#include "ui/qt/WordFit.h"

namespace klx {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

bool Fits(const QString& text, const QFontMetrics& metrics, int width) {
    return metrics.horizontalAdvance(text) <= width;
}

// A word wider than a line, in pieces that fit: the longest start that fits, ended after its
// last "/" or "-" where it has one.
QStringList BreakWord(QString word, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    while (!word.isEmpty() && !Fits(word, metrics, width)) {
        // Starting at one character means each piece has at least one, even when that character
        // alone is wider than width, so the loop always shortens word.
        qsizetype fitting = 1;
        while (fitting < word.size() && Fits(word.left(fitting + 1), metrics, width))
            ++fitting;
        const qsizetype slash = word.left(fitting).lastIndexOf(QLatin1Char('/'));
        const qsizetype dash = word.left(fitting).lastIndexOf(QLatin1Char('-'));
        const qsizetype mark = std::max(slash, dash);
        // A mark at index 0 is ignored so a leading "/" never becomes a piece by itself. Example:
        // if "/dev/serial/by" is the longest start that fits, the last "/" is at 11 and the piece
        // is "/dev/serial/".
        if (mark > 0)
            fitting = mark + 1;
        pieces << word.left(fitting);
        word = word.mid(fitting);
    }
    if (!word.isEmpty())
        pieces << word;
    return pieces;
}

} // namespace

QStringList WrapWords(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    // An empty paragraph appends nothing, since only a non-empty line is ever added; blank lines
    // vanish from the result.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (Fits(longer, metrics, width)) {
                line = longer;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            QStringList pieces = BreakWord(word, metrics, width);
            // BreakWord returns at least one piece for a non-empty word; its last piece stays open
            // as the current line, so the following words may join it.
            line = pieces.takeLast();
            lines << pieces;
        }
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QStringList KeepLines(QStringList lines, int maxLines, const QFontMetrics& metrics, int width) {
    if (lines.size() <= maxLines)
        return lines;
    // Reached only with more lines than maxLines, so an empty list with maxLines 0 has already
    // been returned unchanged.
    if (maxLines < 1)
        return {};
    lines = lines.mid(0, maxLines);
    QString& last = lines.last();
    // Whole words are dropped from the end until the ellipsis fits; if no space is left and it
    // still does not fit, the line becomes the ellipsis alone.
    while (!Fits(last + kEllipsis, metrics, width) && last.contains(QLatin1Char(' ')))
        last.truncate(last.lastIndexOf(QLatin1Char(' ')));
    last = Fits(last + kEllipsis, metrics, width) ? last + kEllipsis : kEllipsis;
    return lines;
}

QString ElideWords(const QString& text, const QFontMetrics& metrics, int width) {
    if (Fits(text, metrics, width))
        return text;
    const QStringList kept = KeepLines(WrapWords(text, metrics, width), 1, metrics, width);
    // Empty only when the text wraps to no lines at all, as text of nothing but spaces does.
    return kept.isEmpty() ? QString() : kept.first();
}

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
    if (Fits(path, metrics, width))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    // The first component (empty for an absolute path), "…", and as many of the last ones as fit.
    for (qsizetype tail = parts.size() - 2; tail >= 1; --tail) {
        const QString shorter = parts.first() + QLatin1Char('/') + kEllipsis + QLatin1Char('/') +
                                parts.mid(parts.size() - tail).join(QLatin1Char('/'));
        if (Fits(shorter, metrics, width))
            return shorter;
    }
    // Reached when not even the last component fits beside the ellipsis, or when the path has
    // fewer than three parts.
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

} // namespace klx
