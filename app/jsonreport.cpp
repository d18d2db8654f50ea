#include "app/jsonreport.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

#include "analysis/report.h"
#include "app/language.h"
#include "app/missingdecoders.h"
#include "app/options.h"
#include "app/program.h"
#include "app/scan.h"
#include "app/settings.h"
#include "catalogue/codecnames.h"
#include "catalogue/survey.h"
#include "platform/media/decoders.h"
#include "platform/media/mediahost.h"
#include "platform/system/locale.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"
#include "texts/texts.h"

namespace app {
namespace {

// Builds one JSON object: members in the order they are added.
class Object {
 public:
  Object& Text(std::string_view name, std::string_view value) { return Raw(name, JsonString(value)); }
  Object& Number(std::string_view name, uint64_t value) { return Raw(name, std::to_string(value)); }
  Object& Signed(std::string_view name, int64_t value) { return Raw(name, std::to_string(value)); }
  // Up to three decimals, trailing zeros dropped ("25", "23.976").
  Object& Real(std::string_view name, double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
    while (end > text && end[-1] == '0') --end;
    if (end > text && end[-1] == '.') --end;
    return Raw(name, std::string(text, end));
  }
  Object& Bool(std::string_view name, bool value) { return Raw(name, value ? "true" : "false"); }
  Object& Null(std::string_view name) { return Raw(name, "null"); }
  Object& Raw(std::string_view name, std::string_view json) {
    out_ += out_.empty() ? "{" : ", ";
    out_ += JsonString(name);
    out_ += ": ";
    out_ += json;
    return *this;
  }
  std::string Take() { return out_.empty() ? "{}" : std::move(out_) + "}"; }

 private:
  std::string out_;
};

// true, false, or null for a stream that was not tested.
void Decodable(Object& o, uint16_t state) {
  if (state == analysis::kNotTested) o.Null("decodable");
  else o.Bool("decodable", state == analysis::kDecodable);
}

// The decoder autoplugging picks, where one was found.
void Decoder(Object& o, bool decodable, const platform::DecoderFor& d, std::string_view module) {
  if (!decodable || (!d.found && module.empty())) {
    o.Null("decoder");
    return;
  }
  Object decoder;
  if (d.found) decoder.Text("element", d.element);
  else decoder.Null("element");
  decoder.Text("module", module.empty() ? std::string_view(d.module) : module);
  o.Raw("decoder", decoder.Take());
}

// Seconds of a stream: frames over the frame rate where both are known (the
// precision the readers have), else the record's whole seconds.
double VideoSeconds(const analysis::MediaInfo& mi) {
  if (mi.frameCount != 0 && mi.frameRate != 0) return mi.frameCount * 1000.0 / mi.frameRate;
  return mi.videoDuration;
}

double FileSeconds(const analysis::MediaInfo& mi) {
  // The finer video length stands for the file's when both round alike.
  const double video = VideoSeconds(mi);
  if (mi.videoFourcc[0] != 0 && static_cast<uint32_t>(video) == mi.fileDuration) return video;
  return mi.fileDuration;
}

// The decoder of each code, asked once per document: the layer's answers
// hold while a run lasts, and its own check of the disabling marks costs a
// look at the store each time.
platform::DecoderFor DecoderOf(JsonDecoderCache* cache, bool audio, uint32_t code) {
  if (!cache) return audio ? platform::AudioDecoderFor(static_cast<uint16_t>(code)) : platform::VideoDecoderFor(code);
  std::map<std::pair<bool, uint32_t>, platform::DecoderFor>& known = cache->known;
  const auto key = std::make_pair(audio, code);
  auto it = known.find(key);
  if (it == known.end())
    it = known.emplace(key, audio ? platform::AudioDecoderFor(static_cast<uint16_t>(code))
                                  : platform::VideoDecoderFor(code)).first;
  return it->second;
}

std::string VideoObject(const analysis::MediaInfo& mi, JsonDecoderCache* cache) {
  Object v;
  v.Text("fourcc", platform::GetText(mi.videoFourcc));
  v.Text("codec", platform::GetText(mi.videoCodecName));
  v.Text("codecPage", platform::GetText(mi.videoCodecUrl));
  v.Signed("width", mi.width).Signed("height", mi.height);
  v.Text("aspect", platform::GetText(mi.aspectRatio));
  v.Number("frames", mi.frameCount);
  v.Real("frameRate", mi.frameRate / 1000.0);
  v.Number("kbitps", mi.videoByteRate * 8ull / 1000u);
  v.Real("duration", VideoSeconds(mi));
  v.Number("size", mi.videoSize);
  Decodable(v, mi.videoSupported);
  const bool decodable = mi.videoSupported == analysis::kDecodable;
  platform::DecoderFor d;
  if (decodable && mi.videoFourcc[0] != 0) d = DecoderOf(cache, false, analysis::FourccValue(mi));
  Decoder(v, decodable, d, platform::GetText(mi.videoDriver));
  return v.Take();
}

std::string AudioObject(const analysis::AudioTrackInfo& a, JsonDecoderCache* cache) {
  Object o;
  o.Number("tag", a.formatTag);
  o.Text("codec", platform::GetText(a.codecName));
  o.Text("codecPage", platform::GetText(a.codecUrl));
  o.Number("channels", a.channels);
  o.Number("sampleRate", a.sampleRate);
  o.Number("kbitps", a.byteRate * 8ull / 1000u);
  o.Number("duration", a.duration);
  o.Number("size", a.size);
  Decodable(o, a.supported);
  const bool decodable = a.supported == analysis::kDecodable;
  platform::DecoderFor d;
  if (decodable && a.formatTag != 0) d = DecoderOf(cache, true, a.formatTag);
  Decoder(o, decodable, d, {});
  return o.Take();
}

template <typename Items, typename Format>
std::string Array(const Items& items, Format format) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ", ";
    out += format(item);
  }
  return out + "]";
}

std::string MissingObject(const MissingStream& m) {
  Object o;
  o.Text("stream", m.audio ? "audio" : "video");
  if (m.audio) o.Number("track", m.track);
  o.Text("description", m.decoder.description);
  o.Text("installerDetail", m.decoder.installerDetail);
  o.Text("caps", m.decoder.caps);
  if (m.decoder.package.empty()) o.Null("package");
  else o.Text("package", m.decoder.package);
  o.Raw("packages", Array(m.decoder.packages, [](const std::string& p) { return JsonString(p); }));
  return o.Take();
}

// The record keeps the size's low 32 bits; a file of 4 GiB or more is
// asked for the rest.
uint64_t SizeOf(const std::string& path, const analysis::MediaInfo& mi) {
  if (mi.fileSizeKiB < (1u << 22)) return mi.fileSize;
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : mi.fileSize;
}

}  // namespace

bool ParseJsonArguments(const std::vector<std::string>& args, JsonRunOptions* options, std::string* error) {
  *options = {};
  bool pathsOnly = false;  // after "--": every argument is a path
  for (const std::string& a : args) {
    if (pathsOnly || a.empty() || a[0] != '-' || a == "-") options->paths.push_back(a);
    else if (a == "--") pathsOnly = true;
    else if (a == "--recursive" || a == "-r") options->recursive = true;
    else if (a == "--fast") options->fast = true;
    else if (a == "--full") options->fast = false;
    else {
      *error = "unknown option \"" + a + "\"";
      return false;
    }
  }
  if (options->paths.empty()) {
    *error = "no file or folder to analyse";
    return false;
  }
  return true;
}

void JsonCollector::AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) {
  JsonEntry e;
  e.path = fileName;
  e.record = std::move(record);
  e.readerError = std::exchange(pendingReaderError_, {});
  if (e.record) e.size = SizeOf(fileName, *e.record);
  Take(std::move(e));
}

void JsonCollector::Take(JsonEntry&& entry) {
  if (sink_) sink_(std::move(entry));
  else entries_.push_back(std::move(entry));
}

void JsonCollector::AnalysisFailed(const std::string& fileName, const std::string& text, bool handedOn) {
  if (handedOn) {
    pendingReaderError_ = text;
    return;
  }
  JsonEntry e;
  e.path = fileName;
  e.error = text;
  Take(std::move(e));
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII that needs no escape goes in as it is.
    std::size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    char32_t cp;
    const std::size_t n = platform::DecodeUtf8(text, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      ++i;
      continue;
    }
    i += n;
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(cp));
      out += u;
    } else {
      platform::AppendUtf8(out, cp);
    }
  }
  return out + "\"";
}

std::string JsonEntryObject(const JsonEntry& entry, JsonDecoderCache* cache) {
  Object o;
  o.Text("path", entry.path);
  if (!entry.record) return o.Text("error", entry.error).Take();
  const analysis::MediaInfo& mi = *entry.record;
  o.Text("container", platform::GetText(mi.containerLabel));
  o.Text("modified", platform::GetText(mi.fileDate));
  o.Number("fileSize", entry.size);
  o.Number("declaredSize", mi.containerSize);
  o.Real("duration", FileSeconds(mi));
  o.Number("quality", mi.qualityPercent);
  if (!entry.readerError.empty()) o.Text("readerError", entry.readerError);
  if (mi.videoFourcc[0] != 0 || mi.videoCodecName[0] != 0) o.Raw("video", VideoObject(mi, cache));
  else o.Null("video");
  std::vector<const analysis::AudioTrackInfo*> tracks;
  if (mi.audio[0].codecName[0] != 0 || mi.audio[0].formatTag != 0)
    for (unsigned k = 0; k < analysis::TrackCount(mi); ++k) tracks.push_back(&mi.audio[k]);
  o.Raw("audio", Array(tracks, [&](const analysis::AudioTrackInfo* a) { return AudioObject(*a, cache); }));
  o.Number("audioStreams", mi.audioStreamCount);
  const std::vector<MissingStream> missing = MissingStreams(mi);
  if (!missing.empty()) o.Raw("missing", Array(missing, MissingObject));
  return o.Take();
}

std::string JsonDocumentStart(const std::string& version) {
  return "{\"program\": \"Kelvidor\", \"version\": " + JsonString(version) + ", \"files\": [";
}

std::string JsonDocumentEntry(const JsonEntry& entry, bool first, JsonDecoderCache* cache) {
  return (first ? "\n  " : ",\n  ") + JsonEntryObject(entry, cache);
}

std::string JsonDocumentEnd(bool empty) { return empty ? "]}\n" : "\n]}\n"; }

std::string JsonDocument(const std::vector<JsonEntry>& entries, const std::string& version) {
  JsonDecoderCache cache;
  std::string out = JsonDocumentStart(version);
  for (std::size_t i = 0; i < entries.size(); ++i) out += JsonDocumentEntry(entries[i], i == 0, &cache);
  return out + JsonDocumentEnd(entries.empty());
}

int RunJsonReport(const std::vector<std::string>& args, const std::string& version) {
  JsonRunOptions options;
  std::string error;
  if (!ParseJsonArguments(args, &options, &error)) {
    std::fprintf(stderr, "kelvidor: %s\nUsage: kelvidor --json [--recursive] [--fast|--full] PATH...\n",
                 error.c_str());
    return 2;
  }
  // The settings are read, never written: a first run stays a first run,
  // and nothing is registered on the desktop.
  LoadSettings();
  if (settings.szLang.empty()) settings.szLang = LanguageForLocale(platform::GetUserDefaultLCID());
  platform::media::SetHelperLanguage(LocaleOfLanguage(settings.szLang));
  StartHelperAhead(options.fast ? *options.fast : settings.ChFastScan != 0);
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "kelvidor: %s\n", why.c_str());
    return 2;
  };
  if (LoadLanguageTexts(settings.programFolder, settings.szLang) != 0) return fail(texts::LastErrorText);
  const std::string& filter = texts::LangStrings[texts::kTextOpenFilter];
  if (filter.empty() || filter[0] != '-') settings.szFilter = filter;
  if (catalogue::LoadCodecNames(settings.programFolder) != 0) return fail(texts::LastErrorText);
  catalogue::SetDmoSearchDisabledSource([] { return settings.ChDisableDMO != 0; });

  ApplyAnalysisOptions();
  if (options.fast) analysis::FastAnalyze = *options.fast;
  analysis::SilentMode = true;  // every box's text goes into the report instead

  // Each path in turn: a folder as the folder scan takes it, anything else
  // as a file (one that does not exist is rejected with the reason).
  std::vector<std::string> files;
  for (const std::string& path : options.paths) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (std::string& f : FolderScanFiles(path, options.recursive)) files.push_back(std::move(f));
    } else {
      files.push_back(path);
    }
  }
  // Each entry is written as its file is done; the record goes with it.
  JsonDecoderCache cache;
  std::size_t written = 0;
  bool rejected = false;
  const auto put = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  put(JsonDocumentStart(version));
  JsonCollector collector([&](JsonEntry&& e) {
    rejected = rejected || !e.record;
    put(JsonDocumentEntry(e, written++ == 0, &cache));
  });
  RunAnalysis(collector, files, 0);
  put(JsonDocumentEnd(written == 0));
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail("the report cannot be written");
  return rejected ? 1 : 0;
}

}  // namespace app
