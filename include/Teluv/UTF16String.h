#pragma once

#include <kestova/UTF16String.h>

namespace Teluv
{

using kestova::UTF16String;

} // namespace Teluv
