// The planning of an extraction or a test from the model of the archive: what becomes of each
// member before any is read (skipped as a directory, a link, a name with nothing usable left,
// one whose file an earlier member of the same name takes; damaged; or to be read), and the
// forms of the password to try.
#ifndef PLOVER_EXTRACTOR_PLAN_H
#define PLOVER_EXTRACTOR_PLAN_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "extractor/archive_model.h"
#include "extractor/extractor.h"
#include "extractor/report.h"

namespace extractor {

// One member's plan and, for one to read, what its thread reports. Kept small: an archive may
// have a million.
struct PlannedEntry {
    Outcome outcome = Outcome::Extracted;
    bool read = false;  // to be read (and written, unless testing)
    std::atomic<bool> done{false};
};

// The host file name of the member, in the target directory itself ("" when nothing usable is
// left of its name).
std::string HostNameOf(const ArchiveModel& model, const ArchiveMember& member);
// The member's name as its lines show it.
std::string ShownNameOf(const ArchiveModel& model, const ArchiveMember& member);

// Plans every member of the model. In a test every member's data is tested whatever would
// become of its file; otherwise the files are read, and a second member of the same host name
// finds the first one's file there.
std::vector<PlannedEntry> PlanEntries(const ArchiveModel& model, Mode mode);

// The forms of a typed password to try, in order: as typed (UTF-8), then in code page 437
// when that differs (as DOS and Windows tools store it).
std::vector<std::string> PasswordForms(const std::string& typed);

}  // namespace extractor

#endif
