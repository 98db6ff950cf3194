// libzip's view of an archive the model has read: a handle over the model's own descriptor
// (a source of ours, zip_source_function_create, reading with pread from where the archive
// begins), with the model's patches applied. libzip reads the members the model chose; it does
// not judge the archive.
#ifndef PLOVER_EXTRACTOR_LIBZIP_ARCHIVE_H
#define PLOVER_EXTRACTOR_LIBZIP_ARCHIVE_H

#include <zip.h>

#include <string>

#include "extractor/archive_model.h"

namespace extractor {

// A libzip handle on the archive of the model, which must outlive it; nullptr with libzip's
// words in `detail` when libzip cannot open it.
zip_t* OpenLibzip(const ArchiveModel& model, std::string& detail);

}  // namespace extractor

#endif
