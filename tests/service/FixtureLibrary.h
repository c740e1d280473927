#pragma once
#include <filesystem>
#include <string>

namespace calyra::service::test {

// A small reference library in every format the service reads, made with
// libsndfile and TagLib. Names are relative to the library folder.
struct FixtureLibrary {
  std::filesystem::path dir;
  std::string nightCoverJpeg;    // Night/cover.jpg, beside night.flac
  std::string embeddedJpeg;      // the picture inside embedded.flac
  std::string mp3CoverJpeg;      // the picture inside tone.mp3
  static constexpr int trackCount = 9;
};

FixtureLibrary makeFixtureLibrary(const std::filesystem::path& dir);

// A tone file written by libsndfile; format is an SF_FORMAT_* combination.
void writeTone(const std::filesystem::path& file, int format, double seconds, int rate,
               int channels, double hz);

// Sets title, artist and album with TagLib (any format it can write).
void tagFile(const std::filesystem::path& file, const std::string& title,
             const std::string& artist, const std::string& album);

// A real JPEG of one colour (PPM piped through cjpeg).
std::string makeJpeg(int r, int g, int b, const std::filesystem::path& scratchDir);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

} // namespace calyra::service::test
