// The words for what the seam reports that are alike on every system.
#include "platform/Platform.h"

#include "text/messages.h"

namespace platform {

// Words a FileKind, such as the one openForReading leaves behind when it returns null with errno
// 0: a folder gets its own message, other kinds fill their word into a shared one.
std::string notAFileText(FileKind kind) {
    switch (kind) {
        case FileKind::Folder:
            return std::string(msg::kIsAFolder);
        case FileKind::Fifo:
            return msg::fill(msg::kNotARegularFile, {msg::kKindFifo});
        case FileKind::CharacterDevice:
            return msg::fill(msg::kNotARegularFile, {msg::kKindCharacterDevice});
        case FileKind::BlockDevice:
            return msg::fill(msg::kNotARegularFile, {msg::kKindBlockDevice});
        case FileKind::Socket:
            return msg::fill(msg::kNotARegularFile, {msg::kKindSocket});
        // With no default label, compilers that check enum switches can warn of a kind added
        // later; these two fall to the general wording below.
        case FileKind::Regular:
        case FileKind::Other:
            break;
    }
    return msg::fill(msg::kNotARegularFile, {msg::kKindOther});
}

}  // namespace platform
