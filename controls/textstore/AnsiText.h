#pragma once

// Report text is bytes in Windows-1252; these convert it at the boundary to
// Qt's text (the clipboard, the find dialog). Every byte has a character:
// NUL and the bytes the code page leaves undefined become the Unicode
// character of the same number, so that bytes survive a round trip.

#include <QString>
#include <string>
#include <string_view>

QString AnsiToQString(std::string_view Bytes);

// The bytes of Text; false when a character has no byte, and then
// *Missing (when given) is the first such character.
bool QStringToAnsi(const QString& Text, std::string& Bytes, QString* Missing = nullptr);
