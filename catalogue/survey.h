#pragma once
// The survey of installed codecs: video codecs, audio codecs (one entry per
// format tag a driver handles), filters and media objects, taken from the
// installed catalogue (platform/media/installed.h) in its order, each completed from
// the registry (the disabling marks, module paths, the audio driver cache)
// and from what its module file says about itself. It runs once per program
// run, the first time a SystemInfo is made; its lists then stay as they are.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace catalogue {

#pragma pack(push, 1)
struct CodecInfo {
  char id[40];  // code, "0x%04X" tag (and ".suffix"), or class identifier
  char name[50];
  char version[20];
  char company[50];
  char filename[260];
  uint8_t disabled;   // 1 when the entry carries the disabling mark
  int32_t formatTag;  // audio entries only
};
#pragma pack(pop)
static_assert(sizeof(CodecInfo) == 425);

// The four lists, in the order the page numbers them (0 to 3).
extern std::vector<CodecInfo> InstalledVideoCodecs;
extern std::vector<CodecInfo> InstalledAudioCodecs;
extern std::vector<CodecInfo> InstalledFilters;
extern std::vector<CodecInfo> InstalledDmos;

// The working record: the survey builds each entry in it, the page copies an
// entry back into it to show it.
extern CodecInfo CurrentCodecInfo;

// Set once the filters are listed; never cleared.
extern bool surveyDone;
// Cleared at the start of the audio step; set by the first PCM entry.
extern bool pcmListed;

// Access to the four lists; constructing one runs the survey unless it has
// run already. A fetch copies entry i into CurrentCodecInfo and returns 0, or
// returns -1 (copying nothing) when i is not below the count.
class SystemInfo {
 public:
  SystemInfo();

  int VideoCodecCount() const;
  int GetVideoCodec(int i) const;
  int AudioCodecCount() const;
  int GetAudioCodec(int i) const;
  int FilterCount() const;
  int GetFilter(int i) const;
  int DmoCount() const;
  int GetDmo(int i) const;
};

// The option "Disable DMO search" (ChDisableDMO), read when the survey
// reaches the DMO step; without a source the search is on.
void SetDmoSearchDisabledSource(std::function<bool()> source);

// Works on CurrentCodecInfo: version, company and, for a video codec, name
// from what the module file at filename says about itself. 0 when the file was looked at, -1
// when filename is empty.
int ReadVersionInfo();

// Completes the audio entries from the ACM driver cache in the registry:
// identifier suffix and module path.
void MatchAcmDriverCache();

// The entries of a list (video, filter or media object) that is installed,
// by identifier, each with whether the marks now in the registry store
// disable it: marked itself, or its decoder taken away by a mark (a marked
// video code disables the decoders it shares with other codes). Empty for
// the audio list and when the framework cannot be asked.
std::map<std::string, bool> DisabledStates(int list);

// The installed video codes that a disabling mark on code (a video code's
// identifier, "3IV1") would take away with it: those not disabled yet whose
// decoders would all be gone once code's are. Sorted; empty when the code is
// unknown or shares no decoder.
std::vector<std::string> CodesDisabledAlong(const std::string& code);

// Test support: forgets the survey (empty lists, surveyDone clear), so that
// the next SystemInfo runs it again. Nothing in the program calls this.
void ForgetSurvey();

}  // namespace catalogue
