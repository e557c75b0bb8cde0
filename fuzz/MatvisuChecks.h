// What the matvisu fuzz targets check of a model once it is loaded, and of
// an error when it is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client/Model.h"

namespace matvisufuzz {

/// Aborts, naming `what`, unless `holds`.
void Expect(bool holds, const char *what);

/// A loader's answer: every report of `model` (see ExpectEveryReport), or,
/// when it refused, its `error` in one line (`refusal` names the check).
void ExpectReportsOrOneLine(const std::shared_ptr<const matvisu::Model> &model,
                            const std::string &error, const char *refusal);

/// `model` builds into a tree and gives every report: show, bare, and the
/// stack of the root, of a few covered occurrences, of a chain down to a part
/// and of paths naming nothing, as text, coloured text, JSON and TSV; JSON
/// reports parse back. Models of more than a few thousand occurrences are
/// skipped: they add time, not behaviour.
void ExpectEveryReport(const std::shared_ptr<const matvisu::Model> &model);

/// Writes `bytes` to the one input file of this fuzzing process, made in a
/// new scratch directory named after `directoryPrefix` on first use and
/// removed at exit, and returns the file's name.
const std::string &WrittenInputFile(const std::string &bytes,
                                    const char *directoryPrefix);

/// Runs `run` on the input bytes and checks that it released every component
/// it made; returns 0, as a fuzz target's entry does.
int RunReleasingEverything(const std::uint8_t *data, std::size_t size,
                           void (*run)(const std::string &bytes));

} // namespace matvisufuzz
