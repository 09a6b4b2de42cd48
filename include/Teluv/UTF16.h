#pragma once

#include <kestova/UTF16OutputStream.h>
#include <kestova/UTF16String.h>

namespace Teluv
{

using kestova::UTF16OutputStream;
using kestova::UTF16String;

} // namespace Teluv
