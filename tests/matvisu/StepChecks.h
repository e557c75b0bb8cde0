// What the STEP tests check a file against: what `show` says of it, what
// Open CASCADE's own explorer finds in it, and files written as text.
#pragma once

#include <map>
#include <regex>
#include <string>

#include "sample/StepFiles.h"

namespace matvisutest {

/// What `show --format json` of `model` tells of each occurrence: its
/// colour ("-" for none), and "hidden" when it is.
std::map<std::string, std::string> ShownColours(const std::string &model);

/// What Open CASCADE's own tools give each part occurrence of the STEP file
/// `fileName`, under the paths matvisu names them by: the explorer's style,
/// propagated down the assembly, unless the colour tool finds a colour or
/// an invisibility in context for the placed shape. The colours of faces
/// are not their business.
std::map<std::string, std::string> ExploredColours(const std::string &fileName);

/// The entries of `all` whose keys `some` has.
std::map<std::string, std::string> Among(const std::map<std::string, std::string> &all,
                                         const std::map<std::string, std::string> &some);

/// A file as other CAD systems write it, not through Open CASCADE's writer:
/// its colours are what the text holds, on a part, a face, a component and
/// an occurrence in context, none of them a primary colour.
const StepText::Rgb kPlateColour{0.25098, 0.74902, 0.85098}; // #40bfd9
const StepText::Rgb kFaceColour{0.148, 0.145, 0.145};        // #262525
const StepText::Rgb kSpareColour{0.6, 0.2, 0.4};
// None ends in half a byte, where a float's rounding would decide.
const StepText::Rgb kPinColour{0.8, 0.65, 0.35};
const StepText::Rgb kPinInContext{0.12, 0.55, 0.33};
/// rig ── plate (its face 2 coloured), spare plate (its own colour), frame ──
/// pin, coloured in context.
std::string RigText();

/// `text` with the first match of `pattern` (or each, with
/// format_default) replaced by `replacement` ($1, ... for its groups); the
/// test fails when nothing matches.
std::string Edited(const std::string &text, const std::string &pattern,
                   const std::string &replacement,
                   std::regex_constants::match_flag_type matches =
                       std::regex_constants::format_first_only);

} // namespace matvisutest
