#pragma once
#include "CheckedFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace calyra::service {

// The name an uploaded file is stored under, from the name its sender gave:
// only its last path component ('/' and '\' both separate), without control
// or invisible formatting characters (white space among them becomes a
// space), with the characters other systems refuse in names (< > : " | ? *)
// as '_', no leading dots, dashes or spaces, no trailing dots or spaces, and
// at most maxUploadStemBytes before the extension. A name that comes out
// empty before its extension becomes "Upload". Empty when the extension is
// not one the library indexes.
constexpr size_t maxUploadStemBytes = 200;
std::string uploadFileName(std::string_view given);

// The answer to a file over the limit.
std::string tooLargeMessage(std::uint64_t maxBytes);

// Removes upload temporaries (see LibraryUpload) older than an hour from the
// folder: what an upload cut short by the service's end left behind.
void removeStaleUploads(const std::filesystem::path& folder);

// One file coming into the library folder. Its bytes go to a hidden
// temporary file there (".upload-RANDOM.part.EXT", which the index skips);
// finish() syncs it, checks that the library reads it as audio, and moves
// it to its name, or the first free "Name (N).ext", never replacing a file.
// Anything short of that removes the temporary file: nothing is left behind.
class LibraryUpload {
public:
  enum class Failure {
    None,
    TooLarge, // more than maxBytes came
    Disk,     // the folder or the file could not be written (a full disk)
    NotAudio, // the finished file is nothing the library reads as audio
  };

  // fileName as uploadFileName() gives it.
  LibraryUpload(std::filesystem::path folder, std::string fileName, std::uint64_t maxBytes);
  ~LibraryUpload();
  LibraryUpload(const LibraryUpload&) = delete;
  LibraryUpload& operator=(const LibraryUpload&) = delete;

  bool start();                               // makes the temporary file
  bool append(const char* data, size_t size); // false once failed
  bool finish();

  Failure failure() const { return failure_; }
  const std::string& message() const { return message_; } // a sentence for the user
  const std::string& detail() const { return detail_; }   // for the log
  // Once finished: the name the file has in the folder.
  const std::string& placedName() const { return placedName_; }

private:
  bool fail(Failure failure, std::string message, std::string detail = {});
  bool failDisk(const std::string& what, int error);
  bool flush();
  bool place();

  std::filesystem::path folder_;
  std::string fileName_;
  std::uint64_t maxBytes_;
  std::uint64_t received_ = 0;
  std::filesystem::path temporary_;
  std::unique_ptr<CheckedFile> file_;
  std::string pending_; // written in large blocks
  Failure failure_ = Failure::None;
  std::string message_, detail_;
  std::string placedName_;
};

} // namespace calyra::service
