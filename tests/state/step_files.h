// The system's file operations with a step counter in front: the store's
// tests fail one operation, or end the process at one, and look at what a
// later run finds.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/state/platform.h"
#include "state/process.h"

namespace zqp::test {

namespace platform = sim::state::platform;

class StepFiles final : public platform::Files {
 public:
  enum class Action {
    None,  // count only
    Fail,  // the operation fails (doing nothing); the later ones are done
    Stop,  // the process ends there, emulated: nothing of it or of any later
           // operation reaches the disk, but a file being written is there
           // with half of its bytes
    Kill,  // the process ends there for real (in a child process)
  };
  // `at`: the operation (from 1) the action hits.
  StepFiles(Action action, int at) : action_(action), at_(at) {}

  // The operations seen so far.
  int Count() const { return count_; }
  bool Hit() const { return hit_; }
  // Names of the operations seen, in order ("WriteNew sim-hd.state", ...).
  const std::vector<std::string>& Steps() const { return steps_; }

  platform::FileResult FindFolder(const std::filesystem::path& path,
                                  std::string& why) const override {
    if (Stopping("FindFolder", path)) return Refused(why);
    return real_.FindFolder(path, why);
  }
  platform::FileResult MakeFolder(const std::filesystem::path& path,
                                  std::string& why) const override {
    if (Stopping("MakeFolder", path)) return Refused(why);
    return real_.MakeFolder(path, why);
  }
  std::unique_ptr<platform::FileLock> Lock(const std::filesystem::path& path,
                                           std::string& why) const override {
    if (Stopping("Lock", path)) {
      Refused(why);
      return nullptr;
    }
    return real_.Lock(path, why);
  }
  platform::FileResult Read(const std::filesystem::path& path, std::size_t limit,
                            std::vector<std::uint8_t>& bytes, std::string& why) const override {
    if (Stopping("Read", path)) return Refused(why);
    return real_.Read(path, limit, bytes, why);
  }
  platform::FileResult WriteNew(const std::filesystem::path& path,
                                const std::vector<std::uint8_t>& bytes,
                                std::string& why) const override {
    if (Stopping("WriteNew", path, &bytes)) return Refused(why);
    return real_.WriteNew(path, bytes, why);
  }
  platform::FileResult Move(const std::filesystem::path& from, const std::filesystem::path& to,
                            bool replace, std::string& why) const override {
    if (Stopping(replace ? "Move" : "MoveNoReplace", to)) return Refused(why);
    return real_.Move(from, to, replace, why);
  }
  platform::FileResult Remove(const std::filesystem::path& path, std::string& why) const override {
    if (Stopping("Remove", path)) return Refused(why);
    return real_.Remove(path, why);
  }
  platform::FileResult SyncFolder(const std::filesystem::path& path,
                                  std::string& why) const override {
    if (Stopping("SyncFolder", path)) return Refused(why);
    return real_.SyncFolder(path, why);
  }
  platform::FileResult List(const std::filesystem::path& folder, const std::string& prefix,
                            std::vector<platform::Listed>& names, std::string& why) const override {
    if (Stopping("List", folder)) return Refused(why);
    return real_.List(folder, prefix, names, why);
  }

 private:
  static platform::FileResult Refused(std::string& why) {
    why = "injected failure";
    return platform::FileResult::Failed;
  }

  // Counts the operation; true when it is not to be done.
  bool Stopping(const char* name, const std::filesystem::path& path,
                const std::vector<std::uint8_t>* bytes = nullptr) const {
    steps_.push_back(std::string(name) + " " + path.filename().u8string());
    ++count_;
    if (hit_) return action_ == Action::Stop;
    if (action_ == Action::None || count_ != at_) return false;
    hit_ = true;
    if (action_ == Action::Fail) return true;
    if (bytes != nullptr) {
      // Cut off halfway through the write.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()),
                 static_cast<std::streamsize>(bytes->size() / 2));
    }
    if (action_ == Action::Kill) KillThisProcess();
    return true;
  }

  const platform::Files& real_ = platform::SystemFiles();
  Action action_;
  int at_;
  // The store's operations are const; a test's counter is its own (one
  // thread uses a StepFiles).
  mutable int count_ = 0;
  mutable bool hit_ = false;
  mutable std::vector<std::string> steps_;
};

}  // namespace zqp::test
