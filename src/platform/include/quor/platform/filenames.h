#pragma once

#include <QString>

// File names as the suite meets them: names that come from outside (job documents, templates,
// listings) and look-ups that must ignore case, since the files were named on systems that do.
// Needs Qt Core only, so the engines use it as well as the programs.
namespace sys {

// The entry of `folder` whose name equals `name` without regard to case: the exact name when it
// exists, otherwise the first entry (in name order) that matches ignoring case. Returns the full
// path, or an empty string when none matches. Names with a path separator or ".." are refused.
QString findFileNoCase(const QString &folder, const QString &name);
// The one rule for a file name that comes from outside (a job document, a template list, an FTP
// listing, a catalogue): true when it names an entry inside a folder and nothing else. It is not
// blank, holds no path separator ('/' or '\\') and no control character, and is not made of dots
// alone (".", "..", or a longer run that some systems read as a way up).
bool isPlainFileName(const QString &name);

} // namespace sys
