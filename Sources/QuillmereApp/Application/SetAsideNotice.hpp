// The alert that tells the person, once, of a -wal file set aside beside the project they open: it
// held changes of another copy of the project (or of another project), so they were kept out of
// the file; where it lies now, and the node titles it holds, so that they can be typed again.
#pragma once

#include "Store/Companions/SetAsideLog.hpp"
#include "System/Dialogs.hpp"

namespace quillmere {

/// The alert for `log`, set aside beside the project file named `fileName`.
Dialogs::Alert setAsideLogAlert(const SetAsideLog& log, const std::string& fileName);
/// The alert for `log`, set aside beside where the project file named `fileName` was when it was
/// deleted or moved away on the disk (to another disk, say) without the commits only its -wal held.
Dialogs::Alert goneFileLogAlert(const SetAsideLog& log, const std::string& fileName);

}  // namespace quillmere
