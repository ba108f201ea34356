#pragma once
// Windows only, inside the seam: how readableByOthers() weighs a file's security descriptor,
// apart from reading it, so it can be tried on descriptors of any kind.

namespace platform {

// True when the descriptor's DACL allows reading to anyone but its owner, the current user,
// the system account and the administrators; a missing DACL allows everyone.
// `securityDescriptor` is a PSECURITY_DESCRIPTOR.
bool othersMayRead(void* securityDescriptor);

}  // namespace platform
