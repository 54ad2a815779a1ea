// Whether an installed font can show the program's Chinese texts and marks.
#pragma once

#include <QString>
#include <QStringList>

namespace tessaro {

// Every character of the designed texts that a Latin font lacks: the print options window, the
// tooltips, the table's mark and the full-width question mark.
QString designed_cjk_characters();

// The installed font families that hold every character of text, as fontconfig's cache lists them:
// no font file is opened, so asking costs a few milliseconds and no memory however many fonts there are.
QStringList families_covering(const QString& text);

// Maps the designed face names ("新宋体", "宋体", "Song typeface") to installed faces of the same kind.
void substitute_designed_fonts();

// The warning for standard error when no installed font shows the designed texts; empty when one does.
QString missing_cjk_font_warning();

} // namespace tessaro
