#include "TagReader.h"

#include "ImageType.h"
#include "TextKey.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

std::string fromTagString(const TagLib::String& s) {
  std::string text = repairUtf8(s.to8Bit(true));
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

struct PictureCandidate {
  bool frontCover;
  TagLib::ByteVector data;
};

// The front cover when there is one, else the first picture; only pictures
// whose bytes are an image type we serve count, whatever the tag declares.
std::optional<CoverImage> chooseCover(const std::vector<PictureCandidate>& pictures) {
  std::optional<CoverImage> chosen;
  bool chosenIsFront = false;
  for (const auto& pic : pictures) {
    if (chosen && (chosenIsFront || !pic.frontCover))
      continue;
    std::string type = coverImageType(std::string_view(pic.data.data(), pic.data.size()));
    if (type.empty())
      continue;
    chosen = CoverImage{std::string(pic.data.data(), pic.data.size()), std::move(type)};
    chosenIsFront = pic.frontCover;
  }
  return chosen;
}

std::optional<CoverImage> fromId3v2(TagLib::ID3v2::Tag* tag) {
  if (!tag)
    return std::nullopt;
  std::vector<PictureCandidate> pictures;
  for (auto* frame : tag->frameListMap()["APIC"]) {
    if (auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
      pictures.push_back({pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                          pic->picture()});
  }
  return chooseCover(pictures);
}

std::optional<CoverImage> fromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list) {
  std::vector<PictureCandidate> pictures;
  for (auto* pic : list) {
    if (pic)
      pictures.push_back(
          {pic->type() == TagLib::FLAC::Picture::FrontCover, pic->data()});
  }
  return chooseCover(pictures);
}

bool plausibleStream(const TrackTags& tags) {
  constexpr int maxRate = 1536000, maxChannels = 256;
  return tags.sampleRate > 0 && tags.sampleRate <= maxRate && tags.channels > 0 &&
         tags.channels <= maxChannels && std::isfinite(tags.durationSec) && tags.durationSec > 0;
}

void titleFromFileName(const fs::path& file, TrackTags& tags) {
  const std::string stem = repairUtf8(file.stem().string());
  const auto dash = stem.find(" - ");
  if (dash != std::string::npos) {
    if (tags.artist.empty())
      tags.artist = stem.substr(0, dash);
    if (tags.title.empty())
      tags.title = stem.substr(dash + 3);
  }
  if (tags.title.empty())
    tags.title = stem;
}

} // namespace

std::string audioFormatForExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".wav" || ext == ".wave")
    return "wav";
  if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
    return "aiff";
  if (ext == ".flac")
    return "flac";
  if (ext == ".ogg" || ext == ".oga")
    return "ogg";
  if (ext == ".mp3")
    return "mp3";
  return {};
}

std::optional<TrackTags> readTrackTags(const fs::path& file) {
  TrackTags tags;
  tags.format = audioFormatForExtension(file);
  if (tags.format.empty())
    return std::nullopt;

  TagLib::FileStream stream(file.c_str(), true);
  TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.audioProperties())
    return std::nullopt;
  const auto* props = ref.audioProperties();
  tags.durationSec = props->lengthInMilliseconds() / 1000.0;
  tags.sampleRate = props->sampleRate();
  tags.channels = props->channels();
  // Empty files, noise with an audio name and headers with absurd rates
  // (an AIFF's rate is a float and may be NaN or negative) are no tracks.
  if (!plausibleStream(tags))
    return std::nullopt;
  if (const auto* tag = ref.tag()) {
    tags.title = fromTagString(tag->title());
    tags.artist = fromTagString(tag->artist());
    tags.album = fromTagString(tag->album());
  }
  titleFromFileName(file, tags);
  tags.hasEmbeddedCover = readEmbeddedCover(file).has_value();
  return tags;
}

std::optional<CoverImage> readEmbeddedCover(const fs::path& file) {
  // Read-only: a file opened for writing reports a write when it is closed,
  // which the folder watcher would take for a change.
  TagLib::FileStream stream(file.c_str(), true);
  if (!stream.isOpen())
    return std::nullopt;
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  const std::string format = audioFormatForExtension(file);
  std::optional<CoverImage> cover;
  if (format == "flac") {
    TagLib::FLAC::File f(&stream, frames, false);
    if (f.isValid()) {
      cover = fromFlacPictures(f.pictureList());
      if (!cover && f.hasID3v2Tag())
        cover = fromId3v2(f.ID3v2Tag());
    }
  } else if (format == "mp3") {
    TagLib::MPEG::File f(&stream, frames, false);
    if (f.isValid() && f.hasID3v2Tag())
      cover = fromId3v2(f.ID3v2Tag());
  } else if (format == "ogg") {
    TagLib::Ogg::Vorbis::File f(&stream, false);
    if (f.isValid() && f.tag())
      cover = fromFlacPictures(f.tag()->pictureList());
  } else if (format == "wav") {
    TagLib::RIFF::WAV::File f(&stream, false);
    if (f.isValid() && f.hasID3v2Tag())
      cover = fromId3v2(f.ID3v2Tag());
  } else if (format == "aiff") {
    TagLib::RIFF::AIFF::File f(&stream, false);
    if (f.isValid() && f.hasID3v2Tag())
      cover = fromId3v2(f.tag());
  }
  return cover;
}

} // namespace calyra::service
