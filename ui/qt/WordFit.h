#pragma once
// Text that has to fit a width: broken into lines between words, and, where there are more lines
// than room, cut after a whole word with an ellipsis. A reader who sees "Unplug the logger" on a
// failed tile reads advice, not the first words of it; "Unplug the logger …" says there is more
// (in the tile's tool tip). Only a word wider than the whole line is broken within itself, after
// a "/" or "-" where it has one (a port's path).

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace klx {

// The text in lines of at most width pixels, breaking at spaces and at the text's own line
// breaks.
QStringList WrapWords(const QString& text, const QFontMetrics& metrics, int width);

// At most maxLines of lines; when some are left out, the last one kept ends with a whole word and
// " …". Empty when not even one line has room (maxLines < 1).
QStringList KeepLines(QStringList lines, int maxLines, const QFontMetrics& metrics, int width);

// The text on one line of at most width pixels: whole, else its start up to a word (or path
// component) followed by "…". A path ("/home/op/klx56/runs.log") keeps its end, the file's name,
// and leaves out components from its middle.
QString ElideWords(const QString& text, const QFontMetrics& metrics, int width);
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

} // namespace klx
