#include "FixtureLibrary.h"

#include <sndfile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace calyra::service::test {
namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

void writeTone(const fs::path& file, int format, double seconds, int rate, int channels,
               double hz) {
  fs::create_directories(file.parent_path());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out)
    throw std::runtime_error("cannot write " + file.string() + ": " + sf_strerror(nullptr));
  const auto frames = static_cast<size_t>(std::lround(seconds * rate));
  std::vector<float> samples(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[f * channels + c] =
          0.25f * static_cast<float>(std::sin(2 * M_PI * hz * (c + 1) * static_cast<double>(f) / rate));
  sf_writef_float(out, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(out);
}

void tagFile(const fs::path& file, const std::string& title, const std::string& artist,
             const std::string& album) {
  TagLib::FileRef ref(file.c_str());
  if (ref.isNull() || !ref.tag())
    throw std::runtime_error("cannot tag " + file.string());
  ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  ref.tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
  ref.tag()->setAlbum(TagLib::String(album, TagLib::String::UTF8));
  ref.save();
}

std::string makeJpeg(int r, int g, int b, const fs::path& scratchDir) {
  const fs::path ppm = scratchDir / "cover.ppm", jpg = scratchDir / "cover-out.jpg";
  std::string image = "P6\n16 16\n255\n";
  for (int i = 0; i < 16 * 16; ++i)
    image += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  writeFile(ppm, image);
  const std::string command = "cjpeg -quality 90 '" + ppm.string() + "' > '" + jpg.string() + "'";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("cjpeg failed (package libjpeg-turbo-progs)");
  std::string bytes = readFile(jpg);
  fs::remove(ppm);
  fs::remove(jpg);
  return bytes;
}

FixtureLibrary makeFixtureLibrary(const fs::path& dir) {
  FixtureLibrary lib;
  lib.dir = dir;
  fs::create_directories(dir);
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const int flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  const auto bytesOf = [](const std::string& s) {
    return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
  };

  // Untagged: title and artist come from the file name.
  writeTone(dir / "Plain Artist - Plain Song.wav", wav16, 1.0, 44100, 2, 440);

  writeTone(dir / "Night" / "night.flac", flac16, 1.2, 44100, 2, 330);
  tagFile(dir / "Night" / "night.flac", "Été à Paris", "Zoë Ünïcode", "Night");
  lib.nightCoverJpeg = makeJpeg(20, 40, 200, dir);
  writeFile(dir / "Night" / "cover.jpg", lib.nightCoverJpeg);

  writeTone(dir / "embedded.flac", flac16, 1.0, 44100, 2, 550);
  tagFile(dir / "embedded.flac", "Embedded Cover", "Pic Artist", "Pictures");
  lib.embeddedJpeg = makeJpeg(200, 30, 30, dir);
  {
    TagLib::FLAC::File f((dir / "embedded.flac").c_str());
    auto* pic = new TagLib::FLAC::Picture;
    pic->setType(TagLib::FLAC::Picture::FrontCover);
    pic->setMimeType("image/jpeg");
    pic->setData(bytesOf(lib.embeddedJpeg));
    f.addPicture(pic);
    f.save();
  }

  writeTone(dir / "tone.mp3", mp3, 1.0, 44100, 2, 660);
  tagFile(dir / "tone.mp3", "Mp3 Original", "Lame Artist", "Lossy");
  lib.mp3CoverJpeg = makeJpeg(30, 200, 30, dir);
  {
    TagLib::MPEG::File f((dir / "tone.mp3").c_str());
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType("image/jpeg");
    frame->setPicture(bytesOf(lib.mp3CoverJpeg));
    f.ID3v2Tag(true)->addFrame(frame);
    f.save();
  }

  writeTone(dir / "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.0, 44100, 2, 770);
  tagFile(dir / "vorbis.ogg", "Vorbis Track", "Ogg Artist", "");

  writeTone(dir / "aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2.5, 48000, 2, 880);
  tagFile(dir / "aiff.aiff", "Aiff Track", "Aiff Artist", "");

  // 96 kHz, 24 bit, mono: the MP3 has to be resampled.
  writeTone(dir / "hires.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.5, 96000, 1, 990);
  tagFile(dir / "hires.wav", "Hi Res", "Studio", "");

  // The same song twice: the lossless file is the better answer.
  writeTone(dir / "dup" / "Dup Artist - Dup Song.mp3", mp3, 1.0, 44100, 2, 220);
  writeTone(dir / "dup" / "Dup Artist - Dup Song.flac", flac16, 1.0, 44100, 2, 220);
  return lib;
}

} // namespace calyra::service::test
