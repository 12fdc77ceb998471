#pragma once

// Numbers as the writers read them from settings and write them into
// documents. Both are independent of the locale: document syntax (PDF in
// particular) needs "." as the decimal separator whatever the user's
// settings say.

#include <optional>
#include <string>
#include <string_view>

// Reads a decimal number from a settings text: blanks around it are
// ignored, "." or "," may separate the decimals, a sign and an exponent are
// allowed. nullopt when the text is not a finite number.
std::optional<double> TextToNumber(std::string_view text);

// TextToNumber, or `fallback` when the text is not a number.
double TextToNumberDef(std::string_view text, double fallback);

// The shortest plain decimal text (no exponent, "." as separator) that
// reads back as exactly `value`: 10 -> "10", 8.5 -> "8.5", 0.1 -> "0.1".
// Negative zero gives "0"; infinities and NaN give "0".
std::string NumberToText(double value);

// `value` rounded to `decimals` places, so that values built from sums and
// products of decimal steps print without binary noise.
double RoundTo(double value, int decimals);
