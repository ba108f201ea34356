/*
 * Decides by stage whether a cancel is still heeded: not in the commit or the reload, but in each
 * stage before them.
 */
#include "transfer/Progress.h"

namespace transfer {

bool cancellable(Stage stage) {
    switch (stage) {
        case Stage::Exporting:
        case Stage::Checking:
        case Stage::Waiting:
        case Stage::Comparing:
        case Stage::Deleting:
        case Stage::Loading:
            return true;
        case Stage::Saving:
        case Stage::Reloading:
            return false;
    }
    return false;
}

}  // namespace transfer
