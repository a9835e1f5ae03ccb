// The journal of held MQTT log messages read back from arbitrary bytes, as
// a kill or a damaged disk may leave it: what is read comes in the order of
// its numbers, no more than the bound, the file is written anew with exactly
// that, and reading it again gives the same, with nothing skipped. A file
// that is not a journal is left as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "publish/Journal.h"

namespace {
// Small, so that inputs reach it.
constexpr size_t Bound = 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses whether the journal's first line is put in
  // front, so that most inputs reach the records behind it.
  std::string bytes = (data[0] & 1) ? "OSTRELLE-MQTT-JOURNAL-1\n" : "";
  bytes.append(reinterpret_cast<const char *>(data + 1), size - 1);
  WriteScratch(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());

  std::vector<TPublishJournal::TEntry> first;
  {
    TPublishJournal journal;
    if (!journal.Open(ScratchPath(), first, Bound)) {
      FUZZ_CHECK(ReadScratch() == bytes);
      return 0;
    }
    FUZZ_CHECK(first.size() <= Bound);
    for (size_t i = 0; i < first.size(); ++i) {
      FUZZ_CHECK(i == 0 || first[i - 1].Seq < first[i].Seq);
      FUZZ_CHECK(first[i].Seq < journal.NextSeq());
    }
  }
  std::vector<TPublishJournal::TEntry> second;
  TPublishJournal again;
  FUZZ_CHECK(again.Open(ScratchPath(), second, Bound));
  FUZZ_CHECK(again.SkippedAtOpen() == 0 && again.DroppedAtOpen() == 0);
  FUZZ_CHECK(second.size() == first.size());
  for (size_t i = 0; i < first.size(); ++i)
    FUZZ_CHECK(second[i].Seq == first[i].Seq && second[i].Payload == first[i].Payload);
  again.Close();
  return 0;
}
