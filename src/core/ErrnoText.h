#pragma once
// The one place an errno becomes words.
#include "core/SysError.h"

#include <QString>

namespace bw {

// The system's words for an errno ("Address already in use"); empty for 0.
QString ErrnoText(int code);
// The failed call and its errno ("bind: Address already in use"); empty when
// nothing failed.
QString SysErrorText(const SysError &error);

} // namespace bw
