// How the picture verbs read their STEP file and write their output: one
// read for the model and the shapes, by a child process whose crash is one
// line, and outputs written whole or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MatvisuRun.h"
#include "sample/PictureFiles.h"

namespace {

using namespace matvisutest;

// The output files the picture verbs write here, each with the partial
// file its writer names by its extension.
struct PictureOutput {
  const char *verb;
  const char *output;
  const char *partial;
};
const std::vector<PictureOutput> kOutputs = {
    {"export", "out.glb", "out.partial.glb"},
    {"export", "out.gltf", "out.partial.gltf"},
#ifdef MATVISU_HAVE_VIEW
    {"view", "out.html", "out.html.partial"},
#endif
};

class MatvisuPictureFiles : public MatvisuCommand {
protected:
  void SetUp() override {
    MatvisuCommand::SetUp();
    XcafBuilder builder;
    BuildTrolley(builder);
    _Step = _Directory + "/trolley.step";
    ASSERT_TRUE(builder.Write(_Step));
  }

  // How often the STEP file is opened while matvisu runs `arguments`. Opens
  // and closes are watched both, so that no two events in a row are alike,
  // which inotify would count once.
  int OpensOfStepFile(const std::vector<std::string> &arguments,
                      const std::vector<std::string> &env = {}) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(watch, _Step.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    const Outcome run = RunMatvisu(arguments, env);
    EXPECT_EQ(run.status, 0) << run.err;
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        opens += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    close(watch);
    return opens;
  }

  std::string _Step;
};

// The picture verbs open the STEP file as often as `show` does when it reads
// it fully: once for the model and the shapes both.
TEST_F(MatvisuPictureFiles, PictureVerbsReadTheStepFileOnce) {
  const int show = OpensOfStepFile({"show", _Step}, {"MATVISU_STEP_READER=full"});
  ASSERT_GT(show, 0);
  for (const PictureOutput &picture : kOutputs)
    EXPECT_EQ(
        OpensOfStepFile({picture.verb, _Step, "-o", _Directory + "/" + picture.output}),
        show)
        << picture.verb << " " << picture.output;
}

// A signal that ends the command while it writes leaves nothing behind: not
// the output, nor its partial files (a glTF file's buffer beside it, or the
// binary one's while it is written).
TEST_F(MatvisuPictureFiles, KilledPictureWritesLeaveNoFile) {
  for (const PictureOutput &picture : kOutputs) {
    const std::string output = _Directory + "/" + picture.output;
    ExpectKilledWritesLeaveNoFile({{picture.verb, _Step, "-o", output}}, output,
                                  _Directory + "/" + picture.partial);
  }
}

// A crash of the child that reads the file and draws it is one line and
// status 2, and leaves no file behind. (The page is written by the command
// once the child has drawn.)
TEST_F(MatvisuPictureFiles, ACrashWhileDrawingIsOneLine) {
  const std::set<std::string> before = FilesIn(_Directory);
  for (const PictureOutput &picture : kOutputs) {
    if (std::string(picture.verb) == "view")
      continue;
    SCOPED_TRACE(picture.output);
    const Outcome run =
        SignalWritingChild({picture.verb, _Step, "-o", _Directory + "/" + picture.output},
                           _Directory + "/" + picture.partial, SIGSEGV);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, _Step + ": while drawing, the STEP reader crashed (signal " +
                           std::to_string(SIGSEGV) + ", " + strsignal(SIGSEGV) + ")\n");
    EXPECT_EQ(FilesIn(_Directory), before);
  }
}

} // namespace
