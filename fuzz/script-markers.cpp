// The marker lines of a script (ParseRunquillMarkers) against a model: a
// line that starts with ":SPLINPUT=" or ":SPLOUTPUT=" (in any case) names
// the input or the output, the last such line counting; the name is the
// rest of the line without the blanks and control bytes around it, so it
// never holds a line end or starts or ends with a blank, whatever the
// script's line ends (LF, CR LF or CR, as in every text file the programs
// read).
//
// A marker line written from a name reads back as that name.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/Runquill.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}

bool StartsCaseless(std::string_view Line, std::string_view Marker) {
  if (Line.size() < Marker.size()) return false;
  for (std::size_t i = 0; i < Marker.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Line[i])) != Marker[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  static const char* const kStarts[] = {":SPLINPUT=", ":SPLOUTPUT=", ":splinput=", ":SplOutput=", " :SPLINPUT=",
                                        ":SPLINPUT",  "#!/bin/sh",   "echo ",      ":SPLOUTPUT ="};
  std::string script;
  for (unsigned n = in.Number(12); n > 0 && !in.Empty(); --n) {
    const std::string start = kStarts[in.Byte() % (sizeof kStarts / sizeof *kStarts)];
    static const char* const kEnds[] = {"\n", "\r\n", "\r", ""};
    const std::string rest = in.TextOf("ab/. \t\r\x01\xe9=", 12);
    script += start + rest + kEnds[in.Byte() % (n == 1 ? 4 : 3)];
  }
  // The model: a line ends at LF, CR or CR LF, as in every text file the
  // programs read.
  TRunquillMarkers model;
  for (std::size_t from = 0; from < script.size();) {
    std::size_t end = script.find_first_of("\r\n", from);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(from, end - from);
    if (StartsCaseless(line, ":SPLINPUT=")) model.Input = Trimmed(line.substr(10));
    else if (StartsCaseless(line, ":SPLOUTPUT=")) model.Output = Trimmed(line.substr(11));
    from = end + (script.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const TRunquillMarkers markers = ParseRunquillMarkers(script);
  Require(markers == model, "the markers are the last marker lines' names: in '" + markers.Input + "' out '" +
                                markers.Output + "'");
  for (const std::string& name : {markers.Input, markers.Output}) {
    Require(name.find_first_of("\r\n") == std::string::npos, "a name holds no line end");
    Require(name.empty() || (static_cast<unsigned char>(name.front()) > ' ' &&
                             static_cast<unsigned char>(name.back()) > ' '),
            "a name has no blank at either end");
  }
  // Written and read back.
  const std::string name = Trimmed(in.TextOf("ab/. \t\xe9=", 20));
  const bool output = in.Flag();
  const TRunquillMarkers back = ParseRunquillMarkers(std::string(output ? ":SPLOUTPUT=" : ":SPLINPUT=") + name + "\r\n");
  Require((output ? back.Output : back.Input) == name, "a marker line reads back as its name");
  return 0;
}
