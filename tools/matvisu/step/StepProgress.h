// The progress of the STEP reader's child process, sent to the parent on a
// pipe of its own, as lines: "b\tWHAT\tUNITS\n" when a step begins (WHAT
// without tabs or newlines), "c\tCOUNT\n" with the count of the step so far,
// at most every 100 ms. Nothing is sent until SendTo names the pipe, and
// counting then costs a test and an addition.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <Message_ProgressIndicator.hxx>

namespace matvisu {

/// The step of Open CASCADE's transfer.
constexpr const char *kTransferStep = "transferring";

class StepProgress {
public:
  /// Sends the progress of this process to `fd` from now on.
  static void SendTo(int fd);

  /// Starts step `what` ("parsing model.step"), counting `units`.
  static void Begin(const std::string &what, const char *units);

  /// Counts `units` of the current step.
  static void Advance(std::size_t units = 1) {
    if (s_Fd >= 0 && (s_Count += units) >= s_NextCheck)
      Check();
  }

  /// The count of the current step so far.
  static void Set(std::size_t count) {
    if (s_Fd >= 0 && count > s_Count)
      Advance(count - s_Count);
  }

private:
  static void Check();
  static void Send(const std::string &line);

  static int s_Fd;
  static std::size_t s_Count;
  static std::size_t s_NextCheck;
};

/// Open CASCADE's progress of a transfer, as a count of `entities`: its
/// share of the work done times the entities of the file.
class TransferProgress : public Message_ProgressIndicator {
public:
  explicit TransferProgress(std::size_t entities) : _Entities(entities) {}

  void Show(const Message_ProgressScope &, const Standard_Boolean) override {
    StepProgress::Set(static_cast<std::size_t>(GetPosition() * double(_Entities)));
  }

private:
  std::size_t _Entities;
};

/// A step's progress read back: Read takes what the child sent and tells
/// the step it is at and its count, line by line.
class StepProgressReader {
public:
  struct Step {
    std::string what;
    std::string units;
    std::size_t count = 0;
  };

  /// Takes `bytes` from the pipe, calling `line` after each line: several
  /// steps that come in one read are each seen.
  void Read(const char *bytes, std::size_t size, const std::function<void()> &line);
  const Step &Current() const { return _Current; }
  /// How many steps began.
  std::size_t Steps() const { return _Steps; }

private:
  void Line(const std::string &line);

  std::string _Pending;
  Step _Current;
  std::size_t _Steps = 0;
};

} // namespace matvisu
