#pragma once
// Which autosave numbers are taken in the autosave folder, without reading the whole folder for
// every frame: the folder is read once when it is first used (or was replaced), and what is saved
// or found there afterwards is added. A name that differs only in case ("img12.fit") takes its
// number too, as the stored names ignore case.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qdm {

class AutosaveNumbers {
  public:
    // Makes the record describe `folder`, reading it when it is not the folder last read.
    void Use(const std::string& folder);
    // Reads the folder again: files removed since the last reading free their numbers.
    void Reread();
    // True when `number` is taken: so at the last reading, or anything at its name now.
    bool Taken(uint16_t number);
    void MarkTaken(uint16_t number);
    // The path a frame numbered `number` is saved under.
    std::string PathOf(uint16_t number) const;

  private:
    std::string folder_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool read_ = false;
    std::vector<uint64_t> taken_;  // a bit for every number 0..65535
};

}  // namespace qdm
