/*
 * Turns the media helper's inventory of plugins, elements and codes into a catalogue of video
 * codecs, ACM drivers, filters and media objects. Installed fetches the inventory, has
 * BuildCatalogue shape it and keeps the result as one shared, constant catalogue until a newly
 * known code is not covered or UseInventory replaces the source. SetKnownFourccs only widens the
 * set of codes to ask about, so it must run before the Installed call that is to cover them. One
 * mutex guards this state and stays held while the helper is asked.
 */
#include "platform/media/installed.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/media/mediahost.h"

namespace platform::codecs {
namespace {

// The '/'-separated words of a klass, trimmed and in upper case.
std::vector<std::string> KlassWords(const std::string& klass) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // The <= lets a trailing '/' give one last empty word, which is dropped. "Codec/Decoder" gives
  // CODEC and DECODER; the last step sets start to 14, past the size of 13, and ends the loop.
  while (start <= klass.size()) {
    std::size_t end = klass.find('/', start);
    if (end == std::string::npos) end = klass.size();
    std::string_view w(klass.data() + start, end - start);
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.front()))) w.remove_prefix(1);
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.back()))) w.remove_suffix(1);
    if (!w.empty()) words.push_back(Upper(w));
    start = end + 1;
  }
  return words;
}

// Compares whole words, not parts of them; the wanted words must be given in upper case.
bool HasWord(const std::string& klass, std::initializer_list<const char*> wanted) {
  for (const std::string& w : KlassWords(klass))
    for (const char* x : wanted)
      if (w == x) return true;
  return false;
}

std::mutex g_mutex;
std::set<uint32_t> g_known;   // codes the program names
std::set<uint32_t> g_asked;   // codes the cached catalogue was asked with
std::shared_ptr<const Catalogue> g_catalogue;
// While set, it stands in for the helper's answer, and the known codes no longer decide whether
// the catalogue is current.
std::shared_ptr<const media::InventoryAnswer> g_override;

struct Fetched {
  std::shared_ptr<const media::InventoryAnswer> inventory;  // null on failure
  media::StatusCode status = media::StatusCode::Ok;
};

// Runs with g_mutex held by Installed. A reply that does not decode is reported as HostProtocol,
// so a null inventory comes with a failure status.
Fetched Fetch(const std::set<uint32_t>& codes) {
  media::Writer w;
  w.U8(static_cast<uint8_t>(media::Request::Inventory));
  w.U32(static_cast<uint32_t>(codes.size()));
  for (uint32_t c : codes) w.U32(c);
  std::vector<uint8_t> bytes;
  const media::StatusCode sent = media::Call(w.bytes(), &bytes);
  if (media::IsFailure(sent)) return {nullptr, sent};
  auto answer = std::make_shared<media::InventoryAnswer>();
  media::Reader r(bytes);
  if (!media::Decode(r, answer.get())) return {nullptr, media::StatusCode::HostProtocol};
  return {std::move(answer), media::StatusCode::Ok};
}

}  // namespace

// The lowest byte comes first: 0x34363248 gives "H264". The text is four characters long even when
// some bytes are zero.
std::string CodeText(uint32_t code) {
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>(code >> (8 * i));
  return text;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsPlaybackElement(const std::string& klass) {
  return HasWord(klass, {"SOURCE", "DEMUXER", "DEMUX", "PARSER", "DECODER", "SINK"});
}

// Playback words win, so a klass such as "Codec/Parser/Converter" is a filter only and no element
// lands in both lists.
bool IsTransformElement(const std::string& klass) {
  return !IsPlaybackElement(klass) && HasWord(klass, {"EFFECT", "CONVERTER", "CONVERT", "ENCODER"});
}

std::array<uint32_t, 4> VersionNumbers(const std::string& version) {
  std::array<uint32_t, 4> parts{};
  std::size_t i = 0;
  for (uint32_t& part : parts) {
    while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
      // Capping at every digit keeps the product within 32 bits: at most 65535 * 10 + 9. "1.22.5"
      // gives 1, 22, 5, 0; parts not reached stay 0.
      part = std::min<uint32_t>(part * 10 + static_cast<uint32_t>(version[i] - '0'), 0xFFFF);
      ++i;
    }
    if (i >= version.size() || version[i] != '.') break;
    ++i;
  }
  return parts;
}

uint32_t PackAcmVersion(const std::string& version) {
  const std::array<uint32_t, 4> parts = VersionNumbers(version);
  // "1.22.5" packs to 0x01160005. The third part is already capped at 16 bits; the fourth is
  // dropped.
  return std::min<uint32_t>(parts[0], 0xFF) << 24 | std::min<uint32_t>(parts[1], 0xFF) << 16 | parts[2];
}

Catalogue BuildCatalogue(std::shared_ptr<const media::InventoryAnswer> inventory) {
  Catalogue cat;
  cat.inventory = inventory;
  if (!inventory) return cat;
  const media::InventoryAnswer& inv = *inventory;
  auto moduleOf = [&](uint32_t element) { return inv.plugins[inv.elements[element].plugin].filename; };

  for (uint32_t p = 0; p < inv.plugins.size(); ++p) cat.modules.emplace(inv.plugins[p].filename, p);

  // Video: one entry per code without regard to case.
  std::map<std::string, const media::CodeDecoders*> byUpper;
  for (const media::CodeDecoders& c : inv.videoCodes) {
    // The first decoder is read below with front(), which needs a list that is not empty.
    if (c.elements.empty()) continue;
    const std::string text = CodeText(c.code);
    const std::string upper = Upper(text);
    auto [it, added] = byUpper.emplace(upper, &c);
    if (!added) {
      const std::string have = CodeText(it->second->code);
      // The all-upper-case spelling wins whatever the order; without one, the smallest text does.
      // After "divx", "DivX" replaces it, and "DIVX" then replaces that for good.
      if (have != upper && (text == upper || text < have)) it->second = &c;
    }
  }
  std::vector<const media::CodeDecoders*> chosen;
  for (const auto& [upper, c] : byUpper) chosen.push_back(c);
  std::sort(chosen.begin(), chosen.end(),
            [](const media::CodeDecoders* a, const media::CodeDecoders* b) { return CodeText(a->code) < CodeText(b->code); });
  for (const media::CodeDecoders* c : chosen) {
    const media::ElementDesc& e = inv.elements[c->elements.front()];
    VideoCodec v{c->code, e.name, e.longName, moduleOf(c->elements.front()), {}};
    for (uint32_t d : c->elements) v.decoders.push_back(inv.elements[d].name);
    cat.video.push_back(std::move(v));
  }

  // Audio: a driver per decoder element, its tags those the element
  // decodes, each named by its format.
  std::map<uint32_t, AcmDriver> drivers;  // by element index
  for (const media::CodeDecoders& c : inv.audioTags) {
    // Tags are stored in 16 bits, so a larger code would be cut down to another format's tag.
    if (c.code == 0 || c.code > 0xFFFF) continue;
    for (uint32_t e : c.elements) {
      auto [it, added] = drivers.try_emplace(e);
      AcmDriver& d = it->second;
      if (added) {
        const media::ElementDesc& element = inv.elements[e];
        const media::PluginDesc& plugin = inv.plugins[element.plugin];
        d.element = element.name;
        d.alias = "msacm." + element.name;
        d.shortName = plugin.name;
        d.longName = element.longName;
        d.copyright = plugin.package;
        d.licensing = plugin.license;
        d.features = plugin.origin;
        d.module = plugin.filename;
        d.version = PackAcmVersion(plugin.version);
        // Starts true and is cleared by the first tag that is not a conversion, so only an element
        // whose every tag is one stays a converter.
        d.converter = true;
      }
      if (!c.converter) d.converter = false;
      d.tags.push_back(AcmFormatTag{static_cast<uint16_t>(c.code), c.formatName});
    }
  }
  for (auto& [p, d] : drivers) {
    std::sort(d.tags.begin(), d.tags.end(), [](const AcmFormatTag& a, const AcmFormatTag& b) { return a.tag < b.tag; });
    cat.drivers.push_back(std::move(d));
  }
  // The map was ordered by element index; this puts the drivers in alias order without regard to
  // case.
  std::sort(cat.drivers.begin(), cat.drivers.end(),
            [](const AcmDriver& a, const AcmDriver& b) { return Upper(a.alias) < Upper(b.alias); });

  // Filters and media objects.
  std::vector<uint32_t> order(inv.elements.size());
  // Indexes are sorted instead of elements, because the inventory is shared and constant and its
  // lists refer to elements by position.
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return inv.elements[a].name < inv.elements[b].name; });
  for (uint32_t i : order) {
    const media::ElementDesc& e = inv.elements[i];
    const bool filter = IsPlaybackElement(e.klass);
    if (!filter && !IsTransformElement(e.klass)) continue;
    ClassEntry entry;
    entry.clsid = ElementClassId(e.name);
    entry.clsidText = StringFromCLSID(entry.clsid);
    entry.element = e.name;
    entry.name = e.longName;
    entry.module = moduleOf(i);
    (filter ? cat.filters : cat.dmos).push_back(std::move(entry));
  }
  // Filters that share a long-name are told apart by their element names.
  for (std::vector<ClassEntry>* list : {&cat.filters, &cat.dmos}) {
    // All names are counted before any is changed, so every entry of a shared name gets its
    // suffix, the first included. The counts are per list: a filter and a media object may still
    // share a name.
    std::map<std::string, int> uses;
    for (const ClassEntry& e : *list) ++uses[e.name];
    for (ClassEntry& e : *list)
      if (uses[e.name] > 1) e.name += " (" + e.element + ")";
  }
  return cat;
}

void SetKnownFourccs(const std::vector<uint32_t>& codes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_known.insert(codes.begin(), codes.end());
}

CatalogueAnswer Installed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Both sets are sorted, as std::includes requires. With A asked and A and B known, the inventory
  // is fetched again.
  const bool covered = std::includes(g_asked.begin(), g_asked.end(), g_known.begin(), g_known.end());
  if (g_catalogue && (g_override || covered)) return {g_catalogue};
  std::shared_ptr<const media::InventoryAnswer> inventory = g_override;
  if (!inventory) {
    Fetched fetched = Fetch(g_known);
    // A failure leaves the cached catalogue and g_asked as they were, so the next call asks again.
    if (!fetched.inventory) return {nullptr, fetched.status};
    inventory = std::move(fetched.inventory);
    g_asked = g_known;
  }
  g_catalogue = std::make_shared<const Catalogue>(BuildCatalogue(inventory));
  return {g_catalogue};
}

// A null inventory goes back to asking the helper. Callers that hold the earlier catalogue keep it
// alive through their own pointer.
void UseInventory(std::shared_ptr<const media::InventoryAnswer> inventory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = std::move(inventory);
  g_catalogue.reset();
  g_asked.clear();
}

}  // namespace platform::codecs
